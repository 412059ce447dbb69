/*
 * Turns the user's switches into provider changes and port calls. The toggles copy a record,
 * change one field and hand the copy to the container, while updateStart and selectProxyFromTray
 * start a coroutine and drop its task, so they return while the work may still run. Those
 * coroutines are static and own copies of the ports, so they do not touch the AppActions object
 * once started. What they throw ends in the log.
 */
#include "controller/app_actions.h"

#include "models/records/app_exception.h"
#include "core/run_intent.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_support.h"

#include <array>
#include <exception>

namespace bw {
namespace {

// Every action replaces the record by a copy with one field changed.
template <class T, class F>
void changeOne(ProviderContainer &container, const StateProvider<T> &provider, F change)
{
    container.update(provider, [&change](const T &current) -> std::optional<T> {
        T next = current;
        change(next);
        return next;
    });
}

} // namespace

StartToggle decideStartToggle(bool started, qint64 startsInFlight, bool desiredRunning)
{
    // A start counts as pending only while the user still wants it. Not started, 1 in flight,
    // desired: request is false and cancelling true. The same with desired false, after a cancel,
    // gives request true, so the next press starts again.
    const bool pending = startsInFlight >= 1 && desiredRunning;
    StartToggle toggle;
    toggle.request = !(started || pending);
    toggle.cancelling = !toggle.request && !started;
    return toggle;
}

std::optional<QString> startRefusalNotice(StartResult result)
{
    switch (result) {
    case StartResult::blockedAccount:
    case StartResult::blockedNoSession:
        return QStringLiteral("当前账号状态无法启动,请查看账户页");
    case StartResult::notReady:
        return QStringLiteral("核心还没准备好,请稍后重试");
    case StartResult::blockedConfigNotApplied:
        return QStringLiteral("线路配置未能应用,请稍后重试");
    case StartResult::blockedNoProfileIdentity:
        return QStringLiteral("没有可用的线路配置,请刷新线路或重新登录");
    // These give no notice. They are named rather than caught by a default label, so the compiler
    // can point out a new StartResult that has no case yet.
    case StartResult::accepted:
    case StartResult::startSkippedConfigApplied:
    case StartResult::stopRequested:
    case StartResult::stopUnconfirmed:
        break;
    }
    return std::nullopt;
}

AppActions::AppActions(ProviderContainer &container, AppActionPorts ports)
    : m_container(container), m_ports(std::move(ports))
{
}

AppActions::~AppActions() = default;

void AppActions::updateStart()
{
    const bool started = m_container.read(isStartProvider);
    // An empty port counts as no start in flight; the toggle then depends on the started state
    // alone.
    const qint64 inFlight = m_ports.startsInFlight ? m_ports.startsInFlight() : 0;
    const StartToggle toggle = decideStartToggle(started, inFlight, DesiredRunState::instance().desired());
    // Dropping the task leaves it running; it reports its own outcome.
    QCoro::Task<void> settling = settleStart(m_ports, toggle.request, toggle.cancelling);
}

// The ports come by value because the caller does not wait: a reference could dangle after the
// first suspension, a copy lives in the coroutine's frame.
QCoro::Task<void> AppActions::settleStart(AppActionPorts ports, bool request, bool cancelling)
{
    if (!ports.updateStatus)
        co_return;
    StartResult result = StartResult::accepted;
    try {
        result = co_await ports.updateStatus(request);
    } catch (...) {
        appLog(QStringLiteral("[start-gate] updateStart threw: ") + exceptionText(std::current_exception()) +
                   QStringLiteral("\n(no stack)"),
               LogLevel::warning);
        // Must leave here: result still holds accepted, and a cancelling stop that threw would
        // otherwise go on to show the cancelled notice.
        co_return;
    }
    // Anything but accepted is logged by name, even results without a notice, such as
    // startSkippedConfigApplied.
    if (request && result != StartResult::accepted) {
        appLog(QStringLiteral("[start-gate] updateStart settled as ") +
                   QString::fromLatin1(memberName(result).data(), qsizetype(memberName(result).size())),
               LogLevel::warning);
        if (const std::optional<QString> notice = startRefusalNotice(result))
            globalState().showNotifier(*notice);
    } else if (!request && cancelling) {
        // Shown whatever result the stop gave, but only if it cut off a pending start; stopping a
        // running proxy shows nothing here.
        globalState().showNotifier(QString::fromUtf8(kStartCancelledNotice));
    }
}

void AppActions::toggleSystemProxy()
{
    changeOne(m_container, networkSettingProvider, [](NetworkProps &n) { n.systemProxy = !n.systemProxy; });
}

void AppActions::toggleTun()
{
    changeOne(m_container, patchClashConfigProvider, [](ClashConfig &c) { c.tun.enable = !c.tun.enable; });
    // Called after the switch in both directions, on and off, and not waited for.
    if (m_ports.clearTunAutoFallback)
        QCoro::Task<void> clearing = m_ports.clearTunAutoFallback();
}

void AppActions::changeMode(Mode mode)
{
    changeOne(m_container, patchClashConfigProvider, [mode](ClashConfig &c) { c.mode = mode; });
    // Only global mode sets the group name; a change to rule or direct leaves the current group as
    // it was. The IP recheck below follows for any mode.
    if (mode == Mode::global && m_ports.updateCurrentGroupName)
        m_ports.updateCurrentGroupName(QStringLiteral("GLOBAL"));
    if (m_ports.requestIpRecheck)
        m_ports.requestIpRecheck();
}

void AppActions::patchCoreConfig()
{
    static constexpr std::array<Mode, 3> cycle{Mode::rule, Mode::global, Mode::direct};
    const Mode current = m_container.read(patchClashConfigProvider).mode;
    for (size_t i = 0; i < cycle.size(); ++i) {
        if (cycle[i] != current)
            continue;
        // The remainder wraps the cycle: direct at index 2 gives (2 + 1) % 3 = 0, which is rule.
        // Only the mode field is written here; the group name and recheck ports used by changeMode
        // are not called.
        const Mode next = cycle[(i + 1) % cycle.size()];
        changeOne(m_container, patchClashConfigProvider, [next](ClashConfig &c) { c.mode = next; });
        return;
    }
}

void AppActions::toggleAutoLaunch()
{
    changeOne(m_container, appSettingProvider, [](AppSettingProps &s) { s.autoLaunch = !s.autoLaunch; });
}

void AppActions::toggleShowTrayTitle()
{
    changeOne(m_container, appSettingProvider, [](AppSettingProps &s) { s.showTrayTitle = !s.showTrayTitle; });
}

void AppActions::selectProxyFromTray(const QString &group, const QString &proxy)
{
    QCoro::Task<void> selecting = selectProxy(m_ports, group, proxy);
}

QCoro::Task<void> AppActions::selectProxy(AppActionPorts ports, QString group, QString proxy)
{
    // Each leg reports its own failures; one that throws all the same must
    // not take the tray down with it.
    try {
        // The legs run one after the other, and a throw in the first skips the second, so the core
        // is not switched after a choice that failed to persist by throwing.
        if (ports.persistProfileSelection)
            co_await ports.persistProfileSelection(group, proxy);
        if (ports.changeProxyByUser)
            co_await ports.changeProxyByUser(group, proxy);
    } catch (...) {
        appLog(QStringLiteral("[tray] selectProxyFromTray failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

} // namespace bw
