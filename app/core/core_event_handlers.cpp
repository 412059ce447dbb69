/*
 * Applies core events to the application's state and starts what follows from them. Delay results
 * and loaded providers both lead to a debounced groups refresh, the latter after a coroutine has
 * fetched the provider from the core. Work that may end after the handlers are gone reaches them
 * through a weak pointer to m_self and does nothing once that has expired.
 */
#include "core/core_event_handlers.h"

#include "core/core_client.h"
#include "core/delay_records.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/global_state.h"
#include "models/records/runtime_log_file.h"

namespace bw {

namespace {

// The weak pointer and the name are taken by value because the coroutine outlives the onLoaded
// call that starts it.
QCoro::Task<> loadProvider(std::weak_ptr<CoreEventHandlers *> self, CoreClient &client, ProviderContainer &container,
                           QString name, std::function<void()> thenRefresh)
{
    const auto provider = co_await client.getExternalProvider(name);
    // The container and the refresh are touched only while the handlers still exist.
    if (self.expired())
        co_return;
    // A provider that could not be read leaves the list as it was and starts no refresh.
    if (!provider) {
        appLog(QStringLiteral("[core-event] provider ") + name + QStringLiteral(" could not be read: ")
                   + provider.error(),
               LogLevel::error);
        co_return;
    }
    replaceExternalProvider(container, *provider);
    thenRefresh();
}

} // namespace

CoreEventHandlers::CoreEventHandlers(ProviderContainer &container, CoreClient &client, Debouncer &debouncer,
                                     DelayTestTracker &tracker)
    : m_container(container), m_client(client), m_debouncer(debouncer), m_tracker(tracker)
{
}

CoreEventHandlers::NoticeHook CoreEventHandlers::defaultNotice()
{
    return [](const QString &text, bool quiet) { globalState().showNotifier(text, std::nullopt, quiet); };
}

CoreEventHandlers::~CoreEventHandlers()
{
    // Both tags that scheduleGroupsRefresh is called with are cancelled, so no refresh stays
    // scheduled for handlers that are gone.
    m_debouncer.cancel(FunctionTag::updateDelay);
    m_debouncer.cancel(FunctionTag::loadedProvider);
}

void CoreEventHandlers::onLog(const Log &log)
{
    appendAnnounced(m_container, logsProvider, log);
    runtimeLogFile().appendRuntimeLog(log);
    // Passed as quiet because the entry has just been written to the log itself.
    if (log.logLevel == LogLevel::error && m_notice && !log.payload.isEmpty())
        m_notice(log.payload, true);
}

void CoreEventHandlers::onDelay(const Delay &delay)
{
    setDelay(m_container, delay, DelayTestSource::passive, m_tracker);
    scheduleGroupsRefresh(FunctionTag::updateDelay);
}

void CoreEventHandlers::onRequest(const TrackerInfo &info)
{
    appendAnnounced(m_container, requestsProvider, info);
}

void CoreEventHandlers::onLoaded(const QString &providerName)
{
    std::weak_ptr<CoreEventHandlers *> self = m_self;
    (void)loadProvider(self, m_client, m_container, providerName, [self] {
        if (auto alive = self.lock())
            (*alive)->scheduleGroupsRefresh(FunctionTag::loadedProvider);
    });
}

void CoreEventHandlers::onCrash(const QString &message)
{
    if (m_crash)
        m_crash(message);
}

void CoreEventHandlers::scheduleGroupsRefresh(FunctionTag tag)
{
    // The tag keeps the two causes apart in the debouncer.
    std::weak_ptr<CoreEventHandlers *> self = m_self;
    m_debouncer.call(
        tag,
        [self] {
            // The hook is read when the delay ends, so one set or cleared during the wait counts.
            if (auto alive = self.lock(); alive && (*alive)->m_groupsRefresh)
                (*alive)->m_groupsRefresh();
        },
        kGroupsRefreshDelayMs);
}

} // namespace bw
