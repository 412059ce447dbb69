#include "failover/failover_boot.h"

#include "account/auth_service.h"
#include "account/user_info.h"
#include "api/device_fingerprint.h"
#include "config/subscription_revision_coordinator.h"
#include "failover/policy_refresh_coordinator.h"
#include "failover/region_failover_manager.h"
#include "failover/smart_selection.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/account_session.h"
#include "models/state/current_proxy_latency.h"

#include <QDebug>

namespace bw {

qint64 failoverBuildCode(const std::optional<QString> &appBuild)
{
    if (!appBuild)
        return 0;
    bool ok = false;
    const qint64 code = appBuild->trimmed().toLongLong(&ok, 10);
    return ok ? code : 0;
}

QCoro::Task<> bootFailoverStack(FailoverBootSteps steps)
{
    const std::optional<UserInfo> user = AuthService::instance().currentUser().value();
    if (!user || user->id < 1) {
        qDebug().noquote() << QStringLiteral("[AuthGate] _bootFailoverStack skipped: currentUser not yet resolved");
        co_return;
    }
    qint64 buildCode = 0;
    try {
        buildCode = failoverBuildCode(apiClientIdentity().appBuild);
    } catch (...) {
        appLog(QStringLiteral("[failover-boot] appBuild read failed; using buildCode=0: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    if (steps.startTrafficRecorder) {
        try {
            co_await steps.startTrafficRecorder(user->id);
        } catch (...) {
            appLog(QStringLiteral("[traffic-sample] start failed (non-fatal): ") +
                       exceptionText(std::current_exception()),
                   LogLevel::warning);
        }
    }
    try {
        const std::shared_ptr<PolicyRefreshCoordinator> coordinator = policyRefreshCoordinator();
        coordinator->setUserId(user->id);
        coordinator->setBuildCode(buildCode);
        co_await coordinator->startPolicyRefresh();
        appLog(QStringLiteral("[failover-boot] policy refresh started (buildCode=%1)").arg(buildCode));

        if (RegionFailoverManager *manager = installedRegionFailoverManager().current()) {
            manager->loadFailoverUserToggle();
            manager->setBuildCode(buildCode);
            manager->start();
            appLog(QStringLiteral("[failover-boot] failover manager started"));
        } else {
            appLog(QStringLiteral("[failover-boot] no failover manager installed"), LogLevel::warning);
        }

        smartSelectionManager().startSmartSelection();
        appLog(QStringLiteral("[failover-boot] smart selection started"));
    } catch (...) {
        appLog(QStringLiteral("[failover-boot] boot failed; failover/latency degraded: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
        co_return;
    }
    try {
        currentProxyLatencyMonitor().startMonitor();
    } catch (...) {
        appLog(QStringLiteral("[latency-monitor] start failed (non-fatal; latency state may be unavailable): ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

std::optional<AccountGate> accountGateFromStatus(const std::optional<QString> &status)
{
    if (!status)
        return std::nullopt;
    if (*status == QLatin1String("disabled"))
        return AccountGate{false, AccountUnavailableReason::disabled, QStringLiteral("账户状态暂不可用"),
                           QStringLiteral("当前账户已停用，请联系客服处理后再检测。")};
    if (*status == QLatin1String("expired"))
        return AccountGate{false, AccountUnavailableReason::expired, QStringLiteral("套餐状态暂不可用"),
                           QStringLiteral("当前套餐已到期，请续费后再检测线路。")};
    if (*status == QLatin1String("traffic_exhausted"))
        return AccountGate{false, AccountUnavailableReason::trafficExhausted, QStringLiteral("流量状态暂不可用"),
                           QStringLiteral("当前流量已用完，请升级套餐或等待重置后再检测线路。")};
    return std::nullopt;
}

AccountGate accountGateForProbe()
{
    const QString status = subscriptionRevisionCoordinator().heartbeatAccountStatus().value();
    const std::optional<QString> statusOrNone = status.isEmpty() ? std::nullopt : std::optional<QString>(status);
    AccountSession &session = accountSession();
    if (const std::optional<UserInfo> user = session.currentUser()) {
        const PlanSummary summary = planSummaryOf(*user, statusOrNone);
        std::optional<AccountUnavailableReason> reason;
        switch (summary.issue) {
        case AccountDisplayIssue::expired:
            reason = AccountUnavailableReason::expired;
            break;
        case AccountDisplayIssue::trafficDepleted:
            reason = AccountUnavailableReason::trafficExhausted;
            break;
        case AccountDisplayIssue::suspended:
            reason = AccountUnavailableReason::suspended;
            break;
        case AccountDisplayIssue::none:
            break;
        }
        if (reason)
            return AccountGate{false, reason, summary.statusTitle,
                               summary.statusHint.value_or(QStringLiteral("当前账户状态可能影响代理连接，请联系客服处理。"))};
    }
    return accountGateFromStatus(statusOrNone).value_or(AccountGate{});
}

} // namespace bw
