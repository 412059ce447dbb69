#include "shell/start_gate_error.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/paths.h"

#include <QCoreApplication>

namespace bw {

namespace {

const QString kRetry = QStringLiteral("重试");
const QString kCloseApp = QStringLiteral("关闭应用(稍后请手动重新打开)");
const QString kCoreFailed = QStringLiteral(
    "核心服务没能启动。常见原因是安全软件(杀毒 / 安全卫士)拦截了核心程序 —— 点「查看解决办法」按步骤把本应用设为信任;"
    "也可以重启应用重试。");
const QString kResetIncomplete = QStringLiteral(
    "本地数据未能完整重置。请先重新启动应用；若仍无法进入，可再次使用「重置本地数据」或查看帮助。");

} // namespace

QString coreStartFailedText()
{
    return kCoreFailed;
}

StartGateErrorContent startGateErrorContent(const StartGateState &state)
{
    StartGateErrorContent content;
    switch (state.retryKind) {
    case priv::ErrorRetryMode::initRedo:
    case priv::ErrorRetryMode::loginFirstRetry:
        content.message = state.errorMessage.value_or(QStringLiteral("未知错误"));
        content.primaryLabel = kRetry;
        content.primaryAction = state.retryKind == priv::ErrorRetryMode::initRedo
                                    ? StartGatePrimaryAction::retryInit
                                    : StartGatePrimaryAction::retryLoginFirst;
        content.resetAction = state.offerLocalReset;
        if (state.offerLocalReset)
            content.helpAction = state.errorKind;
        return content;
    case priv::ErrorRetryMode::startupRelaunch:
        content.message = state.errorMessage.value_or(kCoreFailed);
        content.primaryLabel = kCloseApp;
        content.primaryAction = StartGatePrimaryAction::closeApp;
        content.helpAction = LocalRescueHelpReason::startupCoreFailure;
        content.closeMode = true;
        return content;
    }
    return content;
}

CoreStartFailureNotice coreStartFailureText()
{
    return {kCoreFailed + QStringLiteral("如反复出现请联系客服。"), LocalRescueHelpReason::startupCoreFailure};
}

QString homePreparingText(std::optional<int> attempt)
{
    if (attempt && *attempt >= 2)
        return QStringLiteral("首次升级后准备时间可能稍长,请稍候");
    return QStringLiteral("正在准备线路...");
}

StartGateErrorContent coreStartFailedContent()
{
    const CoreStartFailureNotice notice = coreStartFailureText();
    StartGateErrorContent content;
    content.message = notice.text;
    content.primaryLabel = kCloseApp;
    content.primaryAction = StartGatePrimaryAction::closeApp;
    content.helpAction = notice.kind;
    content.closeMode = true;
    return content;
}

HomePhase buildHomePhase(const StartupState &coordinator)
{
    switch (coordinator.kind) {
    case StartupStateKind::Ready:
        return {HomePhaseView::home, std::nullopt};
    case StartupStateKind::Failed:
        return {HomePhaseView::coreStartFailed, std::nullopt};
    case StartupStateKind::Connecting:
        return {HomePhaseView::preparing, coordinator.attempt};
    case StartupStateKind::Idle:
        break;
    }
    return {HomePhaseView::preparing, std::nullopt};
}

QString installDirectoryOf(const QString &executablePath)
{
    const qsizetype slash = executablePath.lastIndexOf(u'/');
    if (slash < 1)
        return QString();
    return executablePath.left(slash);
}

QCoro::Task<StartupTroubleshootData> collectStartupTroubleshootData(LocalRescueHelpReason kind)
{
    StartupTroubleshootData data;
    data.kind = kind;
    try {
        data.installDirectory = installDirectoryOf(QCoreApplication::applicationFilePath());
    } catch (...) {
    }
    try {
        const std::optional<QString> dir =
            co_await runInBackground([] { return Paths::appSupportDir(); }, kTroubleshootDataDirBoundMs);
        data.dataDirectory = dir.value_or(QString());
    } catch (...) {
    }
    co_return data;
}

QCoro::Task<> showStartupTroubleshootDialog(LocalRescueHelpReason kind)
{
    const StartupTroubleshootData data = co_await collectStartupTroubleshootData(kind);
    co_await startGateHooks().showTroubleshootDialog(data);
}

QCoro::Task<> openTroubleshootFromGate(QPointer<StartGate> gate, LocalRescueHelpReason kind)
{
    if (!gateMounted(gate) || gate->state().helpDialogInProgress)
        co_return;
    gate->update([](StartGateState &s) { s.helpDialogInProgress = true; });
    try {
        co_await showStartupTroubleshootDialog(kind);
    } catch (...) {
        appLog(QStringLiteral("[auth-gate] troubleshoot dialog failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    if (gate)
        gate->update([](StartGateState &s) { s.helpDialogInProgress = false; });
}

QCoro::Task<> resetLocalDataFromErrorScreen(QPointer<StartGate> gate)
{
    if (!gateMounted(gate) || gate->state().localResetInProgress)
        co_return;
    gate->update([](StartGateState &s) { s.localResetInProgress = true; });
    StartGateHooks &hooks = startGateHooks();
    try {
        const bool confirmed = co_await hooks.confirmLocalReset();
        if (confirmed && gateMounted(gate)) {
            appLog(QStringLiteral("[local-rescue] manual reset confirmed from error screen (attempt=0)"));
            const bool done = co_await hooks.runLocalRescue(0);
            if (!done && gateMounted(gate)) {
                appLog(QStringLiteral("[local-rescue] manual reset did not complete critical destruction; keeping an "
                                      "actionable error screen"),
                       LogLevel::warning);
                gate->update([](StartGateState &s) {
                    s.phase = priv::Screen::error;
                    s.retryKind = priv::ErrorRetryMode::initRedo;
                    s.offerLocalReset = true;
                    s.errorMessage = kResetIncomplete;
                });
            }
        }
    } catch (...) {
        appLog(QStringLiteral("[local-rescue] manual reset failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    if (gate)
        gate->update([](StartGateState &s) { s.localResetInProgress = false; });
}

AvGuidanceTier securitySoftwareLikelihood(bool anyDetected, const SecuritySoftwareSignals &signs)
{
    if (!anyDetected)
        return AvGuidanceTier::none;
    if (signs.strongSignA || signs.strongSignB)
        return AvGuidanceTier::high;
    if (signs.weakSign)
        return AvGuidanceTier::medium;
    return AvGuidanceTier::low;
}

std::optional<QString> appBundlePathFromExecutable(const QString &path)
{
    const QString marker = QStringLiteral(".app/Contents/MacOS/");
    const qsizetype at = path.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    return path.left(at + 4);
}

} // namespace bw
