#include "system_proxy/connect_button.h"

namespace bw {

QString connectButtonLabel(ConnectButtonState state)
{
    switch (state) {
    case ConnectButtonState::autoRecovering:
        return QStringLiteral("正在尝试恢复连接…");
    case ConnectButtonState::preparing:
        return QStringLiteral("正在准备…");
    case ConnectButtonState::connecting:
        return QStringLiteral("正在连接…");
    case ConnectButtonState::disconnecting:
        return QStringLiteral("正在停止…");
    case ConnectButtonState::failed:
        return QStringLiteral("连接异常，请点击查看");
    case ConnectButtonState::disconnected:
        return QStringLiteral("一键启动");
    case ConnectButtonState::connected:
        return QStringLiteral("已连接");
    case ConnectButtonState::connectedWithProxyDegraded:
        return QStringLiteral("已启动（系统设置受限）");
    }
    return {};
}

namespace {

ConnectButtonStatus status(ConnectButtonState state, std::optional<StartupFailureReason> reason = std::nullopt)
{
    const bool on = state == ConnectButtonState::connected || state == ConnectButtonState::connectedWithProxyDegraded;
    return {state, connectButtonLabel(state), on, reason};
}

} // namespace

ConnectButtonStatus connectButtonState(bool coreConnecting, CoreStatus coreStatus, bool applyingProfile,
                                       bool initialized, bool desiredRunning, bool runningMismatch,
                                       bool systemProxyUnconfirmed, const CoreRecoveryUiSnapshot &recoverySnapshot,
                                       bool tunActive)
{
    const CoreRecoveryUiState recovery = recoverySnapshot.state;
    if (recovery == CoreRecoveryUiState::failed &&
        (recoverySnapshot.reason == StartupFailureReason::startupIpcTimeout || coreStatus == CoreStatus::disconnected))
        return status(ConnectButtonState::failed, recoverySnapshot.reason);
    if (recovery == CoreRecoveryUiState::recovering)
        return status(ConnectButtonState::autoRecovering);
    if ((!initialized || applyingProfile) && coreStatus != CoreStatus::connected)
        return status(ConnectButtonState::preparing);
    if (desiredRunning && (coreConnecting || runningMismatch))
        return status(ConnectButtonState::connecting);
    if (!desiredRunning && runningMismatch)
        return status(ConnectButtonState::disconnecting);
    if (desiredRunning && coreStatus == CoreStatus::disconnected)
        return status(ConnectButtonState::failed);
    if (!desiredRunning)
        return status(ConnectButtonState::disconnected);
    if (systemProxyUnconfirmed && !tunActive)
        return status(ConnectButtonState::connectedWithProxyDegraded);
    return status(ConnectButtonState::connected);
}

HeroTapAction heroTapAction(CoreStatus coreStatus, bool applyingProfile, bool initialized, bool desiredRunning,
                            const CoreRecoveryUiSnapshot &recoverySnapshot)
{
    if ((!initialized || applyingProfile) && coreStatus != CoreStatus::connected)
        return HeroTapAction::suppressed;
    const CoreRecoveryUiState recovery = recoverySnapshot.state;
    const bool failed = recovery == CoreRecoveryUiState::failed;
    if ((failed && recoverySnapshot.reason == StartupFailureReason::startupIpcTimeout) ||
        (failed && coreStatus == CoreStatus::disconnected) ||
        (desiredRunning && coreStatus == CoreStatus::disconnected && recovery != CoreRecoveryUiState::recovering) ||
        recovery == CoreRecoveryUiState::recovering)
        return HeroTapAction::showRecoveryDialog;
    return HeroTapAction::toggle;
}

} // namespace bw
