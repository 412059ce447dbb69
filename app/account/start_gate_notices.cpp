/*
 * Keeps the start gate in step with three notifiers: the refresh notice becomes a short message,
 * the heartbeat's account status may open the blocked dialog, and the login-first state becomes
 * the gate's phase. The login-first path runs from applyLoginFirstState, which checks that the
 * gate is on screen, to setPhaseIfDifferent or applyFinished, which use the gate without checking
 * it again. The listeners are installed once per gate and removed in its dispose step.
 */
#include "account/start_gate_notices.h"

#include "account/user_info.h"
#include "config/subscription_revision_coordinator.h"
#include "models/state/global_state.h"
#include "shell/account_blocked_dialog.h"
#include "shell/start_gate_error.h"

#include <QMetaObject>

namespace bw {

namespace {

bool onScreen(const QPointer<StartGate> &gate) { return gate && gate->isOnScreen(); }

void setPhaseIfDifferent(const QPointer<StartGate> &gate, priv::Screen phase)
{
    if (gate->state().phase != phase)
        gate->update([phase](StartGateState &s) { s.phase = phase; });
}

void applyFinished(const QPointer<StartGate> &gate, const SubscriptionFetchResult &result)
{
    // A result without a message counts as success. Codes 2001 and 2002 take the same way even
    // when a message came with them, so this test has to stay ahead of the error branches.
    if (!result.message || result.code == 2001 || result.code == 2002) {
        attachStartGateListeners(gate);
        return;
    }
    if (result.code == 1005) {
        setPhaseIfDifferent(gate, priv::Screen::disabled);
        return;
    }
    // A start-up that failed, slow or with a failing core, is not retried
    // from here: only a new start of the app helps.
    const bool startupFailed =
        result.detail.contains(QStringLiteral("应用启动较慢")) || result.detail == coreStartFailedText();
    // offerLocalReset is written too, so that an offer left by an earlier error does not stay
    // beside this one.
    gate->update([&](StartGateState &s) {
        s.phase = priv::Screen::error;
        s.offerLocalReset = false;
        s.retryKind = startupFailed ? priv::ErrorRetryMode::startupRelaunch : priv::ErrorRetryMode::loginFirstRetry;
        s.errorMessage = startupFailed ? result.detail : loginFirstFailureText(result.detail);
    });
}

} // namespace

QString loginFirstFailureText(const QString &detail)
{
    return QStringLiteral("账号已登录成功,但加载节点配置失败:") + detail
           + QStringLiteral("\n请点击下方「重试」,无需重新登录。");
}

void applyLoginFirstState(const QPointer<StartGate> &gate, const LoginFirstState &state)
{
    if (!onScreen(gate))
        return;
    switch (state.phase) {
    case LoginFirstPhase::idle:
        return;
    case LoginFirstPhase::attempting:
        setPhaseIfDifferent(gate, priv::Screen::configLoading);
        return;
    case LoginFirstPhase::preparing:
        setPhaseIfDifferent(gate, priv::Screen::preparing);
        return;
    case LoginFirstPhase::hardCapWaiting:
        setPhaseIfDifferent(gate, priv::Screen::hardCapWaiting);
        return;
    case LoginFirstPhase::finished:
        applyFinished(gate, state.outcome.value_or(SubscriptionFetchResult{}));
        return;
    }
}

void installStartGateNotices(const QPointer<StartGate> &gate)
{
    // A second call on the same gate would register the listeners twice, so the flag ends it here.
    if (!gateMounted(gate) || gate->noticesInstalled)
        return;
    SubscriptionRevisionCoordinator &revision = subscriptionRevisionCoordinator();
    ValueNotifier<std::optional<QString>> &notice = revision.refreshNotice();
    const int noticeId = notice.listen([gate, &notice](const std::optional<QString> &text) {
        if (!onScreen(gate) || !text)
            return;
        globalState().showNotifier(*text, std::nullopt, false, kGateRefreshNoticeMs);
        // Cleared so that the same text, announced again, is shown again; on
        // the next turn, so that listeners after this one still hear the text,
        // and only when no newer text came meanwhile.
        QMetaObject::invokeMethod(
            &globalState(),
            [&notice, shown = *text] {
                // If "A" was shown and "B" arrives before this queued call runs, the value is "B",
                // the comparison fails and "B" is kept.
                if (notice.value() == shown)
                    notice.set(std::nullopt);
            },
            Qt::QueuedConnection);
    });
    ValueNotifier<QString> &status = revision.heartbeatAccountStatus();
    const int statusId = status.listen([gate](const QString &value) {
        if (!onScreen(gate) || value.isEmpty() || value == QLatin1String(kHeartbeatActiveStatus))
            return;
        // The dialog takes its reason from AccountStatusGate, not from the status text; a status
        // without a recorded reason opens nothing.
        const std::optional<BlockReason> reason = AccountStatusGate::instance().reason();
        if (reason)
            (void)showAccountBlockedDialog(globalState().navigator(), *reason);
    });
    LoginFirstOrchestrator &orchestrator = LoginFirstOrchestrator::instance();
    const int loginFirstId =
        orchestrator.state().listen([gate](const LoginFirstState &state) { applyLoginFirstState(gate, state); });
    // StartGateSession::followLoginFirst reads this flag as well and then adds no listener of its
    // own.
    gate->noticesInstalled = true;
    // The notifiers and the orchestrator are captured by reference, so they must outlive the gate.
    gate->onDispose([&notice, noticeId, &status, statusId, &orchestrator, loginFirstId] {
        notice.unlisten(noticeId);
        status.unlisten(statusId);
        orchestrator.state().unlisten(loginFirstId);
    });
}

} // namespace bw
