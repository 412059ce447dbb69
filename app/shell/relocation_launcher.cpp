/*
 * Runs the move from the card's button to its end. launchRelocation() gathers the inputs, takes
 * the install lease, sets the gate to moving, awaits the relocation and maps its outcome to an
 * exit, a dismissed card or a failed gate. Every step goes through a hook, and fillDefaults()
 * fills the empty ones. The lease is released on each way out that leaves the process running.
 */
#include "shell/relocation_launcher.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/state/install_gate.h"
#include "models/state/install_lease.h"
#include "models/values/enum_text.h"
#include "shell/app_controller_actions.h"

namespace bw {

namespace {

void log(const QString &text, LogLevel level = LogLevel::info)
{
    appLog(QStringLiteral("[relocate-launcher] ") + text, level);
}

void showNotice(const QString &text)
{
    // Without the card or a navigator context there is nothing to show the notice on, so it is
    // dropped.
    if (!shouldShowInstallGateCard() || !globalState().hasNavigatorContext())
        return;
    // Kept inside because launchRelocation() notifies just before it exits: a throw there would
    // turn a finished move into a failed one.
    try {
        globalState().showNotifier(text, std::nullopt, false, kRelocationNoticeMs);
    } catch (...) {
        log(QStringLiteral("toast 失败(忽略,不影响交接/降级): ") + exceptionText(std::current_exception()),
            LogLevel::warning);
    }
}

void fillDefaults(RelocationLauncherHooks &hooks)
{
    if (!hooks.inputs)
        hooks.inputs = defaultInputsProvider;
    if (!hooks.relocate)
        hooks.relocate = [](RelocateInputs inputs) -> QCoro::Task<RelocateResult> {
            // The Relocator lives in this coroutine's frame, so it lasts until the awaited
            // relocation is done.
            Relocator relocator;
            co_return co_await relocator.relocate(std::move(inputs));
        };
    if (!hooks.exitApp)
        hooks.exitApp = []() -> QCoro::Task<void> {
            appControllerActions().exitApp();
            co_return;
        };
    if (!hooks.notify)
        hooks.notify = showNotice;
}

} // namespace

QCoro::Task<void> launchRelocation(RelocationLauncherHooks hooks)
{
    fillDefaults(hooks);
    std::optional<RelocateInputs> inputs;
    try {
        inputs = hooks.inputs();
    } catch (...) {
        log(QStringLiteral("inputsProvider 抛异常 → failed(手动引导): ") + exceptionText(std::current_exception()),
            LogLevel::warning);
        inputs.reset();
    }
    if (!inputs) {
        log(QStringLiteral("组装 relocate 输入失败(packageInfo/bundle 路径缺失) → failed(手动引导)"));
        markInstallGateFailed(RelocateOutcome::failed);
        co_return;
    }

    InstallLeaseRegistry &leases = installLeaseRegistry();
    const std::shared_ptr<InstallLease> lease =
        leases.acquireInstallLease(std::nullopt, QStringLiteral("mover"), inputs->build);
    // Someone else is installing. The gate has not been touched yet, so the user can simply try
    // again.
    if (!lease) {
        const auto holder = leases.current();
        log(QStringLiteral("install lease 被占(holder=%1) → 提示稍候(phase 留 idle)")
                .arg(holder ? holder->owner : QStringLiteral("null")));
        hooks.notify(QStringLiteral("更新正在进行中,请稍候再试"));
        co_return;
    }

    bool exiting = false;
    QString failure;
    try {
        markInstallGateMoving();
        const RelocateResult result = co_await hooks.relocate(*inputs);
        log(QStringLiteral("outcome=%1 target=%2 detail=%3")
                .arg(memberNameText(result.outcome), result.target.value_or(QStringLiteral("null")),
                     result.detail.value_or(QStringLiteral("null"))));
        switch (result.outcome) {
        case RelocateOutcome::switchedToExisting:
        case RelocateOutcome::relocatedRestarting:
            hooks.notify(result.outcome == RelocateOutcome::switchedToExisting
                             ? QStringLiteral("正在切换到已安装版本…")
                             : QStringLiteral("已复制到「应用程序」,正在切换…"));
            // Set before the exit is awaited, so the lease is still held if control comes back
            // from exitApp().
            exiting = true;
            // The lease goes with the process; releasing it first would let an
            // installation start on the way out.
            co_await hooks.exitApp();
            break;
        case RelocateOutcome::otherInstanceRunning:
            resetInstallGate();
            dismissInstallGateCard();
            break;
        // The installed copy could not be switched to or needs the user, so the card stays and the
        // gate carries the exact outcome.
        case RelocateOutcome::installedNeedsLaunch:
        case RelocateOutcome::needsUpdate:
        case RelocateOutcome::hazard:
        case RelocateOutcome::failed:
            markInstallGateFailed(result.outcome);
            break;
        }
    } catch (...) {
        failure = exceptionText(std::current_exception());
        // exitApp() may have thrown after the flag was set. The process then lives on, and a lease
        // kept by it would block later installs.
        exiting = false;
        log(QStringLiteral("relocate/exit 抛异常 → failed(fail-open,不退出): ") + failure, LogLevel::error);
        markInstallGateFailed(RelocateOutcome::failed);
    }
    if (!exiting)
        leases.releaseInstallLease(lease);
}

} // namespace bw
