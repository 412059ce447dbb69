/*
 * Applies a rule switch twice: first to the profile's list in the provider container, then to the
 * database through the store. Both steps start from the same call, and the write's result is seen
 * only by a logger, so callers get no error back. The container and the store are held by
 * reference and must outlive the notifier.
 */
#include "storage/db/disabled_rule_ids.h"

#include "models/records/app_log.h"
#include "storage/db/database_providers.h"
#include "storage/db/profile_store.h"

namespace bw {
namespace {

// The write is not waited for; the next delivery of the query is what
// corrects the shown list, so a failure is only logged.
template <class T>
void logFailure(QCoro::Task<StoreResult<T>> write, const char *what)
{
    (void)[](QCoro::Task<StoreResult<T>> task, const char *label) -> QCoro::Task<> {
        // The task and label arrive as parameters, not captures, because parameters are kept in
        // the coroutine frame while the lambda object is gone once the statement ends.
        const StoreResult<T> result = co_await std::move(task);
        if (!result)
            appLog(QStringLiteral("[disabled-rules] %1 failed: %2")
                       .arg(QLatin1String(label), result.error()),
                   LogLevel::warning);
    }(std::move(write), what);
}

} // namespace

DisabledRuleIdsNotifier::DisabledRuleIdsNotifier(ProviderContainer &container, ProfileStore &store, qint64 profileId)
    : m_container(container), m_store(store), m_profileId(profileId)
{
}

void DisabledRuleIdsNotifier::setDisabledRuleIds(QList<qint64> ids)
{
    setProfileDisabledRuleIds(m_container, m_profileId, std::move(ids));
}

QList<qint64> DisabledRuleIdsNotifier::currentDisabledRuleIds() const
{
    const AsyncValue<QList<qint64>> state = m_container.read(profileDisabledRuleIdsProvider(m_profileId));
    return state.hasData() ? state.value() : QList<qint64>();
}

void DisabledRuleIdsNotifier::addDisabledRuleId(qint64 ruleId)
{
    // With 5, 7 listed, adding 9 gives 9, 5, 7, and adding 7 sets 5, 7 again.
    QList<qint64> ids = currentDisabledRuleIds();
    if (!ids.contains(ruleId))
        ids.prepend(ruleId);
    setDisabledRuleIds(std::move(ids));
}

void DisabledRuleIdsNotifier::disableRule(qint64 ruleId)
{
    addDisabledRuleId(ruleId);
    logFailure(disableRuleForProfile(m_store, m_profileId, ruleId), "disable");
}

void DisabledRuleIdsNotifier::enableRule(qint64 ruleId)
{
    QList<qint64> ids = currentDisabledRuleIds();
    ids.removeAll(ruleId);
    setDisabledRuleIds(std::move(ids));
    // Deletes the link that disableRule stores, found by the same key.
    logFailure(enableRuleForProfile(m_store, m_profileId, ruleId), "enable");
}

} // namespace bw
