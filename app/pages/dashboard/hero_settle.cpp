/*
 * Turns the outcome of a tap on the connect button into what the user sees: a notice text, or a
 * dialog with copy and buttons chosen by the block reason. The builders are plain functions
 * without state. HeroNeighbours carries the effects outside the page, and its base methods serve
 * as the defaults until another instance is installed.
 */
#include "pages/dashboard/hero_settle.h"

#include "controller/controller_neighbours.h"
#include "core/recovery_link.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/values/enum_support.h"
#include "shell/startup_failure_report.h"

namespace bw {

std::optional<QString> heroStartNotice(StartRequestOutcome result)
{
    // Both account outcomes share one text. Outcomes not listed give no value, so the caller has
    // nothing to show.
    switch (result) {
    case StartRequestOutcome::blockedAccount:
    case StartRequestOutcome::blockedNoSession:
        return QStringLiteral("当前账号状态无法启动,请查看账户页");
    case StartRequestOutcome::notReady:
        return QStringLiteral("核心还没准备好,请稍后重试");
    case StartRequestOutcome::blockedConfigNotApplied:
        return QStringLiteral("线路配置未能应用,请稍后重试");
    case StartRequestOutcome::blockedNoProfileIdentity:
        return QStringLiteral("没有可用的线路配置,请刷新线路或重新登录");
    default:
        return std::nullopt;
    }
}

QString heroThrowNotice()
{
    return QStringLiteral("线路配置未能应用，请稍后重试");
}

// Works on a copy; the props passed in stay as they are.
NetworkProps withSystemProxyOn(const NetworkProps &props)
{
    NetworkProps next = props;
    next.systemProxy = true;
    return next;
}

AccountBlockedCopy accountBlockedCopy(BlockReason reason)
{
    switch (reason) {
    case BlockReason::trialExpired:
        return {QStringLiteral("试用已结束"), QStringLiteral("免费试用线路已停用，购买套餐即可解锁全部线路。"),
                QStringLiteral("立即购买")};
    case BlockReason::planExpired:
        return {QStringLiteral("套餐已到期"), QStringLiteral("套餐已到期，请续费后继续使用。"),
                QStringLiteral("立即续费")};
    case BlockReason::trafficExhausted:
        return {QStringLiteral("本月流量已用完"),
                QStringLiteral("当前套餐流量已用完，升级套餐即可立即解除限制；或等待下个流量周期自动重置。"),
                QStringLiteral("查看套餐")};
    // Leaves the switch for the general text below, which also catches a value outside the enum.
    case BlockReason::disabled:
        break;
    }
    return {QStringLiteral("账户已停用"),
            QStringLiteral("当前账户暂时无法使用客户端服务。如需处理，请前往官网查看账户状态或联系客服。"),
            QStringLiteral("前往官网")};
}

AccountBlockedDialog buildAccountBlockedDialog(BlockReason reason)
{
    AccountBlockedDialog dialog;
    dialog.reason = reason;
    dialog.copy = accountBlockedCopy(reason);
    // A disabled account gets no way to the shop: its buttons close the dialog or open the account
    // page. For trialExpired the text button opens the account page, and the filled one, labelled
    // 立即购买 from the copy, opens the shop.
    if (reason == BlockReason::disabled) {
        dialog.buttons = {{QStringLiteral("稍后"), false, AccountBlockedAction::close},
                          {dialog.copy.primaryLabel, true, AccountBlockedAction::openAccountPage}};
    } else {
        dialog.buttons = {{QStringLiteral("在网页购买"), false, AccountBlockedAction::openAccountPage},
                          {dialog.copy.primaryLabel, true, AccountBlockedAction::openShop}};
    }
    return dialog;
}

std::optional<BlockReason> HeroNeighbours::accountUnavailableReason() const
{
    return controllerNeighbours().accountUnavailableReason();
}

// The default only logs, so a tap that lands here changes nothing on screen.
void HeroNeighbours::showCoreRecoveryDialog()
{
    appLog(QStringLiteral("[start-gate] recovery dialog not attached; tap ignored"), LogLevel::warning);
}

void HeroNeighbours::showAccountBlockedDialog(BlockReason reason)
{
    appLog(QStringLiteral("[start-gate] blocked-account dialog not attached (reason=") + enumText(reason) +
               QLatin1Char(')'),
           LogLevel::warning);
}

void HeroNeighbours::markStartupFailed(StartupFailureReason reason)
{
    recoveryLink().markStartupFailed(reason);
}

void HeroNeighbours::showNotice(const QString &text)
{
    globalState().showNotifier(text);
}

HeroNeighbours &heroNeighbours()
{
    // The fallback is built on first use and lives until the process ends, so the returned
    // reference stays valid when nothing is installed.
    static HeroNeighbours defaults;
    return installedHeroNeighbours().currentOr(defaults);
}

} // namespace bw
