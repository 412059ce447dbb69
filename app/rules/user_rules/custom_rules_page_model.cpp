/*
 * Presents the account's rules to the page and starts the rule actions the user picks. The getters
 * read the shared rule service afresh, and its change signals are merged into one. Each action
 * runs as a detached coroutine that holds the shared context. When it needs an answer through the
 * model, a one-shot is stored under a new id, a request signal carries that id to the page, and
 * answer() resumes the action. Closing the page clears the mounted flag, which stops messages and
 * new questions but leaves running actions to finish.
 */
#include "rules/user_rules/custom_rules_page_model.h"

#include "rules/service_load.h"
#include "rules/user_rule_service.h"
#include "rules/user_rules/bulk_rules.h"
#include "rules/user_rules/rule_apply_scheduler.h"
#include "rules/user_rules/rule_dialog_openers.h"
#include "rules/user_rules/rule_editor_actions.h"
#include "rules/user_rules/user_rule_dialog.h"

#include <QPointer>

#include <algorithm>

namespace bw {

namespace {

QString wire(UserRuleTarget t)
{
    const auto n = wireName(t);
    return QString::fromLatin1(n.data(), qsizetype(n.size()));
}

// An undefined answer arrives as an invalid variant and a JavaScript null as a null one; both mean
// that the question was dismissed.
bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

QList<UserRule> sortedByOrder(QList<UserRule> rules)
{
    // The stable sort keeps rules with equal order values in their stored order, so the list does
    // not jump between reads.
    std::stable_sort(rules.begin(), rules.end(), [](const UserRule &a, const UserRule &b) { return a.order < b.order; });
    return rules;
}

template <class Start>
void runAction(const RulesPage &page, Start start)
{
    // The lambda captures nothing and takes both values as parameters, because parameters are
    // moved into the coroutine frame while captures would die with the temporary lambda at the
    // first suspension. Keeping begin in the frame also keeps alive whatever the started action
    // captured. The returned task is dropped, and the coroutine still runs to its end.
    [](RulesPage kept, Start begin) -> QCoro::Task<void> { co_await begin(kept); }(page, std::move(start));
}

} // namespace

// The page as the actions see it. Actions share ownership of it, so it can outlive the model and
// reaches the model only through a guarded pointer. Once the page is unmounted, its questions
// yield none or false without emitting anything.
class CustomRulesPageModel::Context final : public CustomRulesPageContext
{
public:
    explicit Context(CustomRulesPageModel *model) : m_model(model) {}

    // Both tests are needed: the pointer covers a destroyed model, and the flag covers a page that
    // has closed while its model still exists.
    bool mounted() const override { return m_model && m_model->m_mounted; }
    void showSnackBar(const QString &text) override
    {
        if (mounted())
            emit m_model->messageRequested(text);
    }

    // The rule dialog and the wizard open above every page through the
    // window's dialog host.
    QCoro::Task<std::optional<UserRule>> openUserRuleDialog(std::optional<UserRule> existing,
                                                            UserRuleTarget defaultTarget,
                                                            std::optional<UserRuleMatch> initialMatch) override
    {
        if (!mounted())
            co_return std::nullopt;
        co_return co_await bw::openUserRuleDialog(std::move(existing), defaultTarget, initialMatch);
    }
    QCoro::Task<std::optional<RejectIntent>> openQuickRuleWizard() override
    {
        if (!mounted())
            co_return std::nullopt;
        co_return co_await bw::openQuickRuleWizard();
    }
    QCoro::Task<bool> confirmRuleRisk(QString warning) override
    {
        // A dismissed question gives an invalid variant, which converts to false, so the risk
        // counts as confirmed only on an explicit yes.
        const QVariant answer = co_await ask([=, this](int id) { emit m_model->riskRequested(id, warning); });
        co_return answer.toBool();
    }
    QCoro::Task<std::optional<priv::BulkRiskAction>> reviewRiskyRules(QList<RiskyBulkEntry> risky) override
    {
        QVariantList items;
        for (const RiskyBulkEntry &entry : risky)
            items.append(QVariantMap{{QStringLiteral("pattern"), entry.line.normalizedPattern},
                                     {QStringLiteral("warning"), entry.warning}});
        const QVariant answer = co_await ask([=, this](int id) { emit m_model->reviewRequested(id, items); });
        if (isAbsent(answer))
            co_return std::nullopt;
        co_return fromWireName<priv::BulkRiskAction>(answer.toString());
    }
    QCoro::Task<bool> confirmDeleteRule(UserRule rule) override
    {
        const QString text = QStringLiteral("确认删除 \"") + rule.pattern + QStringLiteral("\" 吗？");
        co_return co_await confirm(QStringLiteral("删除规则"), text, QStringLiteral("删除"));
    }
    QCoro::Task<bool> confirmClearRules() override
    {
        co_return co_await confirm(QStringLiteral("全部清空"), QStringLiteral("将删除所有自定义规则，此操作不可撤销。"),
                                   QStringLiteral("全部清空"));
    }
    QCoro::Task<std::optional<BulkRuleParseResult>> openBulkRulePage(UserRuleTarget defaultTarget) override
    {
        const QString target = wire(defaultTarget);
        const QVariant answer = co_await ask([=, this](int id) { emit m_model->bulkRequested(id, target); });
        if (isAbsent(answer))
            co_return std::nullopt;
        // The page returns the raw text and a target name, and parsing happens here. If the name
        // is missing or unknown, lines without a prefix get the target the page was opened with.
        const QVariantMap page = answer.toMap();
        const auto chosen = fromWireName<UserRuleTarget>(page.value(QStringLiteral("target")).toString());
        co_return parseBulkRuleLines(page.value(QStringLiteral("text")).toString(),
                                     chosen.value_or(defaultTarget));
    }
    void showRulePreview(QStringList lines) override
    {
        if (mounted())
            emit m_model->previewRequested(lines);
    }

private:
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmText)
    {
        const QVariant answer = co_await ask(
            [=, this](int id) { emit m_model->confirmRequested(id, title, text, confirmText); });
        co_return answer.toBool();
    }
    // None at once when the page is gone.
    QCoro::Task<QVariant> ask(std::function<void(int id)> emitRequest)
    {
        // This check also guards the dereference below; nothing suspends between the two, so the
        // model cannot vanish in between.
        if (!mounted())
            co_return QVariant();
        const QVariant answer = co_await m_model->ask(std::move(emitRequest));
        co_return answer;
    }

    QPointer<CustomRulesPageModel> m_model;
};

CustomRulesPageModel::CustomRulesPageModel(QObject *parent)
    : QObject(parent), m_context(std::make_shared<Context>(this))
{
    // Both signals lead to the one notifier that the properties share, so a change to the rules or
    // to the pause switch makes QML read them all again.
    connect(&userRuleService(), &UserRuleService::rulesChanged, this, &CustomRulesPageModel::changed);
    connect(&userRuleService(), &UserRuleService::pausedChanged, this, &CustomRulesPageModel::changed);
}

CustomRulesPageModel::~CustomRulesPageModel()
{
    // Closing comes first because completing an answer can resume an action that asks its next
    // question at once. The guarded pointer is still set at this point, so only the cleared flag
    // turns that question away. Taking the whole map out before the loop keeps it from changing
    // during the iteration.
    close();
    // Questions nobody can answer any more end their actions.
    const auto open = std::exchange(m_requests, {});
    for (OneShot<QVariant> answer : open)
        answer.complete(QVariant());
}

bool CustomRulesPageModel::loaded() const
{
    return userRuleService().isLoaded();
}

bool CustomRulesPageModel::paused() const
{
    return userRuleService().isPaused();
}

QVariantList CustomRulesPageModel::rulesOf(UserRuleTarget target) const
{
    QVariantList out;
    for (const UserRule &rule : sortedByOrder(userRuleService().rules()))
        if (rule.target == target)
            out.append(userRuleToVariant(rule));
    return out;
}

QVariantList CustomRulesPageModel::failedRules() const
{
    QVariantList out;
    for (const UserRule &rule : userRuleService().rules())
        if (rule.lastError)
            out.append(userRuleToVariant(rule));
    return out;
}

int CustomRulesPageModel::effectiveCount() const
{
    // Counts enabled rules without a last error: of five rules with one disabled and another
    // failed, three count. The pause switch plays no part here.
    const QList<UserRule> rules = userRuleService().rules();
    return int(std::count_if(rules.begin(), rules.end(), [](const UserRule &r) { return r.enabled && !r.lastError; }));
}

int CustomRulesPageModel::totalCount() const
{
    return int(userRuleService().rules().size());
}

std::optional<UserRule> CustomRulesPageModel::ruleById(const QString &id) const
{
    // Ids cross QML as strings. Text that is not a whole number, such as "12x", matches no rule
    // instead of being read as 0.
    bool ok = false;
    const qint64 wanted = id.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    for (const UserRule &rule : userRuleService().rules())
        if (rule.id == wanted)
            return rule;
    return std::nullopt;
}

void CustomRulesPageModel::open()
{
    QPointer<CustomRulesPageModel> self(this);
    // Loading may outlast the page, so the coroutine holds a guarded pointer and tests it again
    // after the wait. The signal is sent even if the rules were loaded already.
    [](QPointer<CustomRulesPageModel> self) -> QCoro::Task<void> {
        co_await ensureUserRulesLoaded(userRuleService());
        if (self)
            emit self->changed();
    }(self);
}

void CustomRulesPageModel::close()
{
    // The destructor calls this too, so a page that has already closed does not flush the
    // scheduler a second time.
    if (!m_mounted)
        return;
    m_mounted = false;
    // A dialog still open may yet be answered: its change is stored and
    // reaches the scheduler like any other, only without a message.
    flushPendingRuleApply();
}

void CustomRulesPageModel::menuSelected(const QString &id)
{
    // The first two entries are handled without an action: advanced mode lives in this model and
    // the intranet page is opened by QML. An unknown identifier does nothing.
    if (id == QLatin1String("advanced")) {
        m_advanced = !m_advanced;
        emit changed();
    } else if (id == QLatin1String("internal_network")) {
        emit intranetRequested();
    } else if (id == QLatin1String("bulk")) {
        runAction(m_context, [](RulesPage p) { return bulkAddUserRules(std::move(p), UserRuleTarget::direct); });
    } else if (id == QLatin1String("preview")) {
        runAction(m_context, [](RulesPage p) { return previewGeneratedRules(std::move(p)); });
    } else if (id == QLatin1String("copy")) {
        runAction(m_context, [](RulesPage p) { return copyUserRulesToClipboard(std::move(p)); });
    } else if (id == QLatin1String("clear")) {
        runAction(m_context, [](RulesPage p) { return clearUserRulesWithConfirm(std::move(p)); });
    }
}

void CustomRulesPageModel::addRule(const QString &target)
{
    const auto t = fromWireName<UserRuleTarget>(target);
    if (!t)
        return;
    runAction(m_context, [t = *t](RulesPage p) { return addUserRuleInSection(std::move(p), t); });
}

void CustomRulesPageModel::editRule(const QString &id)
{
    // The action gets a copy of the rule as it stands now, so later changes to the service's list
    // do not reach it. An id that is no longer present is ignored.
    if (const auto rule = ruleById(id))
        runAction(m_context, [r = *rule](RulesPage p) { return editUserRule(std::move(p), r); });
}

void CustomRulesPageModel::toggleRule(const QString &id, bool enabled)
{
    if (const auto rule = ruleById(id))
        runAction(m_context, [r = *rule, enabled](RulesPage p) { return toggleUserRule(std::move(p), r, enabled); });
}

void CustomRulesPageModel::deleteRule(const QString &id)
{
    if (const auto rule = ruleById(id))
        runAction(m_context, [r = *rule](RulesPage p) { return deleteUserRuleWithConfirm(std::move(p), r); });
}

void CustomRulesPageModel::reorderRules(const QString &target, const QStringList &ids)
{
    const auto t = fromWireName<UserRuleTarget>(target);
    if (!t)
        return;
    QList<qint64> order;
    for (const QString &id : ids) {
        bool ok = false;
        const qint64 n = id.toLongLong(&ok);
        // Ids that are not numbers are left out and the rest keep their sequence: "7", "x", "9"
        // passes on 7 and 9.
        if (ok)
            order.append(n);
    }
    runAction(m_context, [t = *t, order](RulesPage p) { return reorderSection(std::move(p), t, order); });
}

void CustomRulesPageModel::setPaused(bool paused)
{
    runAction(m_context, [paused](RulesPage p) { return setRulesPausedFromPage(std::move(p), paused); });
}

QCoro::Task<QVariant> CustomRulesPageModel::ask(std::function<void(int id)> emitRequest)
{
    const int id = m_nextId++;
    OneShot<QVariant> answer;
    // The answer must be registered before the signal goes out, because a directly connected
    // handler may call answer() while emitRequest is still running, and an id not yet in the map
    // would be ignored.
    m_requests.insert(id, answer);
    emitRequest(id);
    // The model may be destroyed during this wait, since its destructor completes open answers.
    // Nothing after it may touch a member.
    const QVariant value = co_await answer;
    co_return value;
}

void CustomRulesPageModel::answer(int id, const QVariant &value)
{
    if (!m_requests.contains(id))
        return;
    // The entry leaves the map before the action resumes, so a second answer to the same id is
    // ignored and the resumed action can safely add its next question.
    OneShot<QVariant> waiting = m_requests.take(id);
    waiting.complete(value);
}

} // namespace bw
