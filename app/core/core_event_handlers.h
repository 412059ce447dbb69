#pragma once

// The application's handlers of core events: logs and requests into their
// lists, delay results into the delay map, a loaded provider into the
// provider list, a crash to recovery.

#include "core/core_event_bus.h"
#include "models/records/enums_pages.h"

#include <functional>
#include <memory>

namespace bw {

class CoreClient;
class Debouncer;
class DelayTestTracker;
class ProviderContainer;

class CoreEventHandlers final : public CoreEventListener
{
public:
    // The debounce before a groups refresh after a delay result or a loaded
    // provider.
    static constexpr qint64 kGroupsRefreshDelayMs = 5000;

    // Shows a notice; quiet notices write no log line of their own.
    using NoticeHook = std::function<void(const QString &text, bool quiet)>;
    using ActionHook = std::function<void()>;
    using CrashHook = std::function<void(const QString &message)>;

    CoreEventHandlers(ProviderContainer &container, CoreClient &client, Debouncer &debouncer,
                      DelayTestTracker &tracker);
    ~CoreEventHandlers() override;
    CoreEventHandlers(const CoreEventHandlers &) = delete;
    CoreEventHandlers &operator=(const CoreEventHandlers &) = delete;

    // Where error log entries are shown as notices: the global state's quiet
    // notices unless a hook is set; an empty hook shows none.
    void setNoticeHook(NoticeHook hook) { m_notice = std::move(hook); }
    // The groups refresh run once delay results or loaded providers have gone
    // quiet for 5 s (itself debounced again by the refresh); unset runs none.
    void setGroupsRefreshHook(ActionHook hook) { m_groupsRefresh = std::move(hook); }
    // What a crash of the core starts; unset does nothing.
    void setCrashHook(CrashHook hook) { m_crash = std::move(hook); }

    void onLog(const Log &log) override;
    void onDelay(const Delay &delay) override;
    void onRequest(const TrackerInfo &info) override;
    void onLoaded(const QString &providerName) override;
    void onCrash(const QString &message) override;

private:
    static NoticeHook defaultNotice();
    void scheduleGroupsRefresh(FunctionTag tag);

    ProviderContainer &m_container;
    CoreClient &m_client;
    Debouncer &m_debouncer;
    DelayTestTracker &m_tracker;
    NoticeHook m_notice = defaultNotice();
    ActionHook m_groupsRefresh;
    CrashHook m_crash;
    // Work started by a handler checks it after each wait: the handlers may
    // be gone by then.
    std::shared_ptr<CoreEventHandlers *> m_self = std::make_shared<CoreEventHandlers *>(this);
};

} // namespace bw
