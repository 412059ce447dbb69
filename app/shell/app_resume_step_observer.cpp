#include "shell/app_resume_step_observer.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"

#include <exception>
#include <vector>

namespace bw {

namespace {

void guardedCall(const char *what, const std::function<void()> &call)
{
    if (!call)
        return;
    try {
        call();
    } catch (...) {
        appLog(QStringLiteral("[lifecycle] ") + QString::fromUtf8(what) + QStringLiteral(" failed: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

} // namespace

QString lifecycleStateName(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::resumed:
        return QStringLiteral("resumed");
    case AppLifecycleState::inactive:
        return QStringLiteral("inactive");
    case AppLifecycleState::hidden:
        return QStringLiteral("hidden");
    case AppLifecycleState::paused:
        return QStringLiteral("paused");
    case AppLifecycleState::detached:
        return QStringLiteral("detached");
    }
    return QStringLiteral("unknown");
}

struct AppLifecycleObserver::State
{
    AppLifecycleTargets targets;
    // Next-turn runs of the resume step not yet due; one per resume.
    std::vector<std::unique_ptr<Timer>> nextTurns;
};

AppLifecycleObserver::AppLifecycleObserver(AppLifecycle &lifecycle, AppLifecycleTargets targets)
    : m_state(std::make_shared<State>())
{
    m_state->targets = std::move(targets);
    m_connection = QObject::connect(&lifecycle, &AppLifecycle::stateChanged,
                                    [this](AppLifecycleState state) { handleAppLifecycleChange(state); });
    m_returnConnection = QObject::connect(&lifecycle, &AppLifecycle::cameBack, [this] { handleReturn(); });
}

AppLifecycleObserver::~AppLifecycleObserver()
{
    QObject::disconnect(m_connection);
    QObject::disconnect(m_returnConnection);
}

void AppLifecycleObserver::handleAppLifecycleChange(AppLifecycleState state)
{
    appLog(QStringLiteral("[lifecycle] ") + lifecycleStateName(state));
    const AppLifecycleTargets &t = m_state->targets;
    switch (state) {
    case AppLifecycleState::resumed: {
        guardedCall("LAN client tracker resume", t.resumeLanClients);
        guardedCall("LAN quota resume", t.resumeLanQuota);
        guardedCall("conflict detector resume", t.resumeConflictScans);
        guardedCall("rendering resume", t.resumeRendering);
        break;
    }
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
    case AppLifecycleState::detached:
        guardedCall("LAN client tracker pause", t.pauseLanClients);
        guardedCall("LAN quota pause", t.pauseLanQuota);
        guardedCall("conflict detector pause", t.pauseConflictScans);
        break;
    case AppLifecycleState::inactive:
        break;
    }
}

void AppLifecycleObserver::handleReturn()
{
    const AppLifecycleTargets &t = m_state->targets;
    // The observer may be gone by the time the frame is drawn.
    std::weak_ptr<State> weak = m_state;
    auto run = [weak] {
        if (auto alive = weak.lock())
            guardedCall("resume step", alive->targets.runFollowUps);
    };
    if (t.afterNextFrame) {
        guardedCall("resume step registration", [&] { t.afterNextFrame(run); });
        return;
    }
    std::erase_if(m_state->nextTurns, [](const std::unique_ptr<Timer> &timer) { return !timer->isActive(); });
    m_state->nextTurns.push_back(clock().singleShot(0, run));
}

} // namespace bw
