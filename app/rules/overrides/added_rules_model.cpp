#include "rules/overrides/added_rules_model.h"

#include "l10n/message_lookup.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "rules/overrides/order_key.h"
#include "storage/db/database_providers.h"
#include "storage/db/profile_id.h"
#include "storage/db/profile_store.h"

#include <algorithm>

namespace bw {

namespace {

QString textWith(const char *key, const QString &argument)
{
    return currentLocalizedTexts().text(QString::fromLatin1(key), QVariant(argument));
}

QVariantMap ruleMap(const Rule &rule)
{
    QVariantMap map{{QStringLiteral("id"), QString::number(rule.id)}, {QStringLiteral("value"), rule.value}};
    if (rule.order)
        map.insert(QStringLiteral("order"), *rule.order);
    return map;
}

std::optional<qint64> idOf(const QVariant &value)
{
    bool ok = false;
    const qint64 id = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

} // namespace

AddedRulesListModel::AddedRulesListModel(ProviderContainer &container, ProfileStore &store,
                                         std::optional<qint64> profileId, QObject *parent)
    : QObject(parent), m_container(container), m_store(store), m_profileId(profileId)
{
    const auto listener = [this](const AsyncValue<QList<Rule>> &, const AsyncValue<QList<Rule>> &next) {
        delivered(next);
    };
    ListenOptions options;
    options.fireImmediately = true;
    m_subscription = m_profileId ? container.listen(profileAddedRulesProvider(*m_profileId), listener, options)
                                 : container.listen(globalRulesProvider, listener, options);
}

AddedRulesListModel::~AddedRulesListModel()
{
    *m_alive = false;
}

std::optional<RuleScene> AddedRulesListModel::scene() const
{
    return m_profileId ? std::optional<RuleScene>(RuleScene::added) : std::nullopt;
}

void AddedRulesListModel::delivered(const AsyncValue<QList<Rule>> &value)
{
    if (!value.hasData())
        return;
    m_stored = value.value();
    setRules(m_stored);
}

void AddedRulesListModel::setRules(QList<Rule> rules)
{
    m_rules = std::move(rules);
    // A selected rule that left the list is no longer selected.
    QSet<qint64> listed;
    for (const Rule &r : m_rules)
        listed.insert(r.id);
    m_selected.intersect(listed);
    emit changed();
}

QVariantList AddedRulesListModel::rules() const
{
    QVariantList out;
    out.reserve(m_rules.size());
    for (const Rule &r : m_rules) {
        QVariantMap map = ruleMap(r);
        map.insert(QStringLiteral("selected"), m_selected.contains(r.id));
        out.append(map);
    }
    return out;
}

QList<Rule> AddedRulesListModel::upsertRuleInList(QList<Rule> list, const Rule &rule)
{
    const auto it = std::find_if(list.begin(), list.end(), [&rule](const Rule &r) { return r.id == rule.id; });
    if (it != list.end())
        *it = rule;
    else
        list.prepend(rule);
    return list;
}

void AddedRulesListModel::settle(QCoro::Task<QString> write)
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<void> settling = [](AddedRulesListModel *self, std::shared_ptr<bool> alive, QCoro::Task<QString> write) -> QCoro::Task<void> {
        QString error;
        try {
            error = co_await std::move(write);
        } catch (...) {
            error = exceptionText(std::current_exception());
        }
        if (!*alive)
            co_return;
        if (!error.isEmpty())
            self->fail(error);
        emit self->writeSettled(error.isEmpty());
    }(this, alive, std::move(write));
}

void AddedRulesListModel::fail(const QString &message)
{
    appLog(QStringLiteral("[rules] added rules not stored: ") + message, LogLevel::warning);
    globalState().showNotifier(message);
    setRules(m_stored);
}

void AddedRulesListModel::upsertRule(Rule rule)
{
    setRules(upsertRuleInList(m_rules, rule));
    // The store writes the link without an order key; the list shows it so.
    rule.order.reset();
    ProfileStore *store = &m_store;
    const std::optional<qint64> profileId = m_profileId;
    const std::optional<RuleScene> linkScene = scene();
    settle([](ProfileStore *store, Rule rule, std::optional<qint64> profileId,
              std::optional<RuleScene> scene) -> QCoro::Task<QString> {
        const StoreResult<qint64> result = co_await putRule(*store, std::move(rule), profileId, scene);
        co_return result ? QString() : result.error();
    }(store, std::move(rule), profileId, linkScene));
}

void AddedRulesListModel::removeRules(const QSet<qint64> &ids)
{
    QList<Rule> kept;
    for (const Rule &r : std::as_const(m_rules))
        if (!ids.contains(r.id))
            kept.append(r);
    setRules(std::move(kept));
    ProfileStore *store = &m_store;
    settle([](ProfileStore *store, QList<qint64> ids) -> QCoro::Task<QString> {
        const StoreResult<int> result = co_await store->deleteRules(std::move(ids));
        co_return result ? QString() : result.error();
    }(store, QList<qint64>(ids.begin(), ids.end())));
}

void AddedRulesListModel::reorderRule(int oldIndex, int newIndex)
{
    const int size = int(m_rules.size());
    if (oldIndex < 0 || oldIndex >= size || newIndex < 0 || newIndex > size)
        return;
    QList<Rule> list = m_rules;
    Rule moved = list.takeAt(oldIndex);
    const int p = oldIndex < newIndex ? newIndex - 1 : newIndex;
    list.insert(p, moved);
    const auto keyAt = [&list](int index) -> std::optional<QString> {
        if (index < 0 || index >= list.size())
            return std::nullopt;
        return list[index].order;
    };
    // The list runs from the largest key down: the row below bounds from
    // below, the row above from above.
    QString key;
    try {
        key = generateOrderKeyBetween(keyAt(p + 1), keyAt(p - 1));
    } catch (const OrderKeyError &error) {
        fail(error.text);
        return;
    }
    // Held at once, so a second drag before the store answers reads it.
    list[p].order = key;
    setRules(std::move(list));
    ProfileStore *store = &m_store;
    settle([](ProfileStore *store, QString key, qint64 ruleId, std::optional<qint64> profileId,
              std::optional<RuleScene> scene) -> QCoro::Task<QString> {
        const StoreResult<int> result = co_await updateRuleOrder(*store, std::move(key), ruleId, profileId, scene);
        co_return result ? QString() : result.error();
    }(store, key, moved.id, m_profileId, scene()));
}

void AddedRulesListModel::editRule(const QString &id)
{
    QVariantMap properties;
    if (!id.isEmpty()) {
        const std::optional<qint64> wanted = idOf(id);
        const auto it = std::find_if(m_rules.cbegin(), m_rules.cend(),
                                     [&wanted](const Rule &r) { return wanted && r.id == *wanted; });
        if (it == m_rules.cend())
            return;
        properties.insert(QStringLiteral("rule"), ruleMap(*it));
    }
    const std::shared_ptr<bool> alive = m_alive;
    globalState().showAppDialog(QStringLiteral("RuleEditorDialog"), properties,
                                [this, alive](std::optional<QVariant> result) {
                                    if (*alive && result)
                                        acceptEditorResult(*result);
                                });
}

void AddedRulesListModel::acceptEditorResult(const QVariant &result)
{
    const QVariantMap map = result.toMap();
    const QString value = map.value(QStringLiteral("value")).toString();
    if (value.isEmpty())
        return;
    Rule rule;
    rule.value = value;
    if (const std::optional<qint64> id = idOf(map.value(QStringLiteral("id")))) {
        rule.id = *id;
        if (map.contains(QStringLiteral("order")) && !map.value(QStringLiteral("order")).isNull())
            rule.order = map.value(QStringLiteral("order")).toString();
    } else {
        const Expected<qint64, QString> fresh = nextProfileId();
        if (!fresh) {
            fail(fresh.error());
            return;
        }
        rule.id = *fresh;
    }
    upsertRule(std::move(rule));
}

void AddedRulesListModel::toggleSelected(const QString &id)
{
    const std::optional<qint64> rule = idOf(id);
    if (!rule)
        return;
    if (!m_selected.remove(*rule))
        m_selected.insert(*rule);
    emit changed();
}

void AddedRulesListModel::toggleAllSelected()
{
    QSet<qint64> all;
    for (const Rule &r : std::as_const(m_rules))
        all.insert(r.id);
    m_selected = m_selected.contains(all) ? QSet<qint64>() : all;
    emit changed();
}

void AddedRulesListModel::deleteSelected()
{
    if (m_selected.isEmpty())
        return;
    const std::shared_ptr<bool> alive = m_alive;
    const QSet<qint64> ids = m_selected;
    globalState().showMessage(textWith("deleteMultipTip", localizedText("rule")),
                              [this, alive, ids](std::optional<bool> answer) {
                                  if (!*alive || answer != true)
                                      return;
                                  m_selected.clear();
                                  removeRules(ids);
                              },
                              localizedText("tip"));
}

bool AddedRulesListModel::handleBack()
{
    if (m_selected.isEmpty())
        return false;
    m_selected.clear();
    emit changed();
    return true;
}

} // namespace bw
