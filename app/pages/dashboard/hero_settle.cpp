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

NetworkProps withSystemProxyOn(const NetworkProps &props)
{
    NetworkProps next = props;
    next.systemProxy = true;
    return next;
}

std::optional<BlockReason> HeroNeighbours::accountUnavailableReason() const
{
    return controllerNeighbours().accountUnavailableReason();
}

void HeroNeighbours::showCoreRecoveryDialog()
{
    (void)bw::showCoreRecoveryDialog(globalState().navigator());
}

void HeroNeighbours::showAccountBlockedDialog(BlockReason reason)
{
    (void)bw::showAccountBlockedDialog(globalState().navigator(), reason);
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
    static HeroNeighbours defaults;
    return installedHeroNeighbours().currentOr(defaults);
}

} // namespace bw
