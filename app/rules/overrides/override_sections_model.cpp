/*
 * Presents a profile's mode, scripts and global rules to QML and passes the user's choices on to
 * the store. Getters read the providers afresh on each call, and a change in any of the five
 * providers listened to ends in one shared changed signal. Mode and script choices run through
 * settle, which reports how the write ended; rule switches go through DisabledRuleIdsNotifier and
 * send no settled signal.
 */
#include "rules/overrides/override_sections_model.h"

#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "rules/overrides/override_sections.h"
#include "storage/db/database_providers.h"
#include "storage/db/disabled_rule_ids.h"

#include <QTimer>

namespace bw {

namespace {

// None for text that is not a whole decimal number in the qint64 range, including empty text; the
// callers then do nothing.
std::optional<qint64> idOf(const QString &text)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

template <class T>
QList<T> listOrEmpty(const AsyncValue<QList<T>> &value)
{
    return value.hasData() ? value.value() : QList<T>();
}

} // namespace

OverrideSectionsModel::OverrideSectionsModel(ProviderContainer &container, ProfileStore &store, qint64 profileId,
                                             QObject *parent)
    : QObject(parent), m_container(container), m_store(store), m_profileId(profileId)
{
    // Reading a derived value may recompute it and tell the listeners while
    // a binding is still reading: the change is told once, from the loop.
    const auto changedNow = [this](const auto &, const auto &) {
        // Several providers may fire for one edit, for example the profile and its overwrite type;
        // the flag folds them into a single signal.
        if (m_changePending)
            return;
        m_changePending = true;
        // With this as context object, the timer does not fire once the model is destroyed.
        QTimer::singleShot(0, this, [this] {
            // Lowered before the signal, so that a change caused by a changed handler schedules a
            // new one instead of being lost.
            m_changePending = false;
            emit changed();
        });
    };
    m_subscriptions.push_back(container.listen(overwriteTypeProvider(profileId), changedNow));
    m_subscriptions.push_back(container.listen(profileProvider(profileId), changedNow));
    m_subscriptions.push_back(container.listen(scriptsProvider, changedNow));
    m_subscriptions.push_back(container.listen(globalRulesProvider, changedNow));
    m_subscriptions.push_back(container.listen(profileDisabledRuleIdsProvider(profileId), changedNow));
}

OverrideSectionsModel::~OverrideSectionsModel()
{
    *m_alive = false;
}

QString OverrideSectionsModel::mode() const
{
    return m_container.read(overwriteTypeProvider(m_profileId)) == OverwriteType::script ? QStringLiteral("script")
                                                                                        : QStringLiteral("standard");
}

QVariantList OverrideSectionsModel::scripts() const
{
    QVariantList out;
    // Ids travel as text because a JavaScript number holds integers exactly only up to 2^53, while
    // these have 64 bits.
    for (const Script &script : listOrEmpty(m_container.read(scriptsProvider)))
        out.append(QVariantMap{{QStringLiteral("id"), QString::number(script.id)},
                               {QStringLiteral("label"), script.label}});
    return out;
}

QString OverrideSectionsModel::scriptId() const
{
    const std::optional<Profile> profile = m_container.read(profileProvider(m_profileId));
    return profile && profile->scriptId ? QString::number(*profile->scriptId) : QString();
}

QVariantList OverrideSectionsModel::globalRules() const
{
    // While this list is still loading it is empty, so every rule reads as enabled until it
    // arrives.
    const QList<qint64> disabled = listOrEmpty(m_container.read(profileDisabledRuleIdsProvider(m_profileId)));
    QVariantList out;
    for (const Rule &rule : listOrEmpty(m_container.read(globalRulesProvider)))
        out.append(QVariantMap{{QStringLiteral("id"), QString::number(rule.id)},
                               {QStringLiteral("value"), rule.value},
                               {QStringLiteral("enabled"), !disabled.contains(rule.id)}});
    return out;
}

// Waits for a store task and reports its end. The coroutine gets the pointer, the flag and the
// task as parameters, which live in its frame after settle has returned.
template <class Task>
void OverrideSectionsModel::settle(Task task)
{
    QCoro::Task<void> running = [](OverrideSectionsModel *self, std::shared_ptr<bool> alive,
                                   Task task) -> QCoro::Task<void> {
        const StoreResult<bool> stored = co_await std::move(task);
        // The notice comes before the alive test, so a failed write is shown even when the model
        // is already gone.
        if (!stored)
            globalState().showNotifier(stored.error());
        // Tells only whether the store accepted the write: a profile missing from the list still
        // settles as true, since the result then holds false but no error.
        if (*alive)
            emit self->settled(stored.hasValue());
    }(this, m_alive, std::move(task));
}

void OverrideSectionsModel::chooseMode(const QString &mode)
{
    const OverwriteType type = mode == QLatin1String("script") ? OverwriteType::script : OverwriteType::standard;
    settle(setProfileOverwriteType(m_container, m_store, m_profileId, type));
}

void OverrideSectionsModel::chooseScript(const QString &id)
{
    // The same call also clears the choice, when id is the script already selected.
    if (const std::optional<qint64> script = idOf(id))
        settle(setProfileScript(m_container, m_store, m_profileId, *script));
}

void OverrideSectionsModel::setRuleEnabled(const QString &id, bool enabled)
{
    const std::optional<qint64> rule = idOf(id);
    if (!rule)
        return;
    // The switch shows its new state at once; the stored list takes over when
    // the query delivers it.
    DisabledRuleIdsNotifier disabled(m_container, m_store, m_profileId);
    if (enabled)
        disabled.enableRule(*rule);
    else
        disabled.disableRule(*rule);
}

} // namespace bw
