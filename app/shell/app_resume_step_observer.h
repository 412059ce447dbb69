#pragma once

// The one place that follows the application's lifecycle for the background
// services: leaving the foreground (paused, hidden, detached) pauses the LAN
// client tracker, the LAN quota enforcer and the proxy-conflict detector, in
// that order; resumed resumes them in the same order and lets frames come
// again. A resume (the window back from the tray or from being minimised,
// AppLifecycle::cameBack) also runs the resume step once after the next
// frame; a focus that only went to another window and came back does not.
// A merely inactive application changes nothing. Every state is logged.
//
// The services keep their own started, paused and timer state, so a return
// to resumed without a pause in between starts nothing twice.

#include "platform/app_lifecycle.h"

#include <QMetaObject>

#include <functional>
#include <memory>

namespace bw {

// What the observer drives. An empty member is skipped; a throwing one is
// logged and the later ones still run.
struct AppLifecycleTargets
{
    std::function<void()> pauseLanClients;
    std::function<void()> resumeLanClients;
    std::function<void()> pauseLanQuota;
    std::function<void()> resumeLanQuota;
    std::function<void()> pauseConflictScans;
    std::function<void()> resumeConflictScans;
    std::function<void()> resumeRendering;
    // The resume step.
    std::function<void()> runFollowUps;
    // Runs a call once just after the next frame is drawn, without asking
    // for that frame; empty means on the next turn of the event loop.
    std::function<void(std::function<void()>)> afterNextFrame;
};

// "resumed", "inactive", "hidden", "paused" or "detached".
QString lifecycleStateName(AppLifecycleState state);

class AppLifecycleObserver final
{
public:
    // Follows lifecycle from now on, until destroyed.
    AppLifecycleObserver(AppLifecycle &lifecycle, AppLifecycleTargets targets);
    ~AppLifecycleObserver();
    AppLifecycleObserver(const AppLifecycleObserver &) = delete;
    AppLifecycleObserver &operator=(const AppLifecycleObserver &) = delete;

    void handleAppLifecycleChange(AppLifecycleState state);
    // A resume: the resume step after the next frame.
    void handleReturn();

private:
    struct State;
    std::shared_ptr<State> m_state;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_returnConnection;
};

} // namespace bw
