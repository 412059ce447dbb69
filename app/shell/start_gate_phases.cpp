/*
 * Moves the start gate to its login, disabled or error screen by updating the gate's state. Login
 * and disabled go through setOnly, which changes the phase alone. The failure setters pair a fixed
 * text with a reset choice and an optional help reason, and hand them to
 * showStartGateInitRedoError. Both routes check gateMounted first, so an outcome for an unmounted
 * gate is dropped.
 */
#include "shell/start_gate_phases.h"

#include <optional>

namespace bw {

namespace {

void setOnly(const QPointer<StartGate> &gate, priv::Screen phase)
{
    if (gateMounted(gate))
        gate->update([phase](StartGateState &s) { s.phase = phase; });
}

} // namespace

void showStartGateInitRedoError(const QPointer<StartGate> &gate, const QString &text, bool offerReset,
                                std::optional<LocalRescueHelpReason> kind)
{
    if (!gateMounted(gate))
        return;
    gate->update([&](StartGateState &s) {
        s.phase = priv::Screen::error;
        s.retryKind = priv::ErrorRetryMode::initRedo;
        // Assigned on every error, so false withdraws a reset that an earlier error offered.
        s.offerLocalReset = offerReset;
        // With nullopt, errorKind is not cleared and keeps whatever an earlier error set.
        if (kind)
            s.errorKind = *kind;
        s.errorMessage = text;
    });
}

QString startGateNetworkFailureText()
{
    return QStringLiteral("无法连接服务器，请检查网络后重试");
}

QString startGateLocalConfigUnreadableText()
{
    return QStringLiteral(
        "Brindlewave暂时无法读取本地配置。请先确认网络后重试；如果反复出现，可点下方「遇到问题？查看帮助」按指引处理，"
        "或用「重置本地数据」恢复到全新状态重新登录（不影响账号和套餐）。");
}

QString startGateLocalDataNotWritableText()
{
    return QStringLiteral("Brindlewave暂时无法保存本地数据。请点下方「遇到问题？查看帮助」按指引处理（可一键打开目录、"
                          "查看信任设置建议），再用「重置本地数据」重试。");
}

QString startGateRescueExhaustedText()
{
    return QStringLiteral("本地数据自动恢复多次未成功。请点击重试重新进入;若仍无法使用,请重新登录或联系客服。");
}

void showStartGateLogin(const QPointer<StartGate> &gate)
{
    setOnly(gate, priv::Screen::login);
}

void showStartGateDisabled(const QPointer<StartGate> &gate)
{
    setOnly(gate, priv::Screen::disabled);
}

void showStartGateNetworkFailure(const QPointer<StartGate> &gate)
{
    showStartGateInitRedoError(gate, startGateNetworkFailureText(), false, std::nullopt);
}

void showStartGateLocalConfigUnreadable(const QPointer<StartGate> &gate)
{
    // The text sends the user to the local data reset, so offerReset must stay true with it.
    showStartGateInitRedoError(gate, startGateLocalConfigUnreadableText(), true, LocalRescueHelpReason::localConfigUnknown);
}

void showStartGateLocalDataNotWritable(const QPointer<StartGate> &gate)
{
    showStartGateInitRedoError(gate, startGateLocalDataNotWritableText(), true, LocalRescueHelpReason::localDataWriteFailure);
}

void showStartGateRescueExhausted(const QPointer<StartGate> &gate)
{
    // This text names retry, a new login or support but no reset, hence false.
    showStartGateInitRedoError(gate, startGateRescueExhaustedText(), false, std::nullopt);
}

} // namespace bw
