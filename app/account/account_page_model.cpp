#include "account/account_page_model.h"

#include "account/manual_update_check.h"
#include "core/page_feedback.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/account_session.h"
#include "models/values/format_bytes.h"
#include "platform/clock.h"
#include "platform/one_shot.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

namespace bw {

namespace {

const QString kSignOutText =
    QStringLiteral("确定要退出当前账户吗？\n\n退出后连接将断开；重新登录时订阅和设置会自动恢复。");

QCoro::Task<> logoutAfterConfirmation()
{
    OneShot<std::optional<bool>> answered;
    pageFeedback().showMessage(kSignOutText, QStringLiteral("退出登录"), true,
                               [answered](std::optional<bool> answer) mutable { answered.complete(answer); });
    const std::optional<bool> answer = co_await answered;
    if (answer != true)
        co_return;
    try {
        const std::optional<QString> failure = co_await accountSession().logout();
        if (failure)
            appLog(QStringLiteral("[account] sign-out failed: ") + *failure, LogLevel::warning);
    } catch (...) {
        appLog(QStringLiteral("[account] sign-out threw: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

} // namespace

QString localExpiryDate(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

AccountPageView buildAccountPageView(const std::optional<UserInfo> &user, const PlanSummary &summary,
                                     const std::optional<PackageInfo> &package)
{
    AccountPageView view;
    if (!user)
        return view;
    view.signedIn = true;
    view.hasIssue = summary.hasIssue;
    view.planLabel = summary.planLabel;
    if (summary.hasIssue)
        view.planLines.append(summary.statusTitle);
    else if (user->planExpire < 1)
        view.planLines.append(summary.remainingText);
    else
        view.planLines.append(QStringLiteral("到期时间: ") + localExpiryDate(user->planExpire));
    // A plan without expiry shows its remaining text twice, as designed.
    if (!summary.hasIssue)
        view.planLines.append(summary.remainingText);
    if (summary.statusHint)
        view.planLines.append(*summary.statusHint);
    view.showTraffic = summary.showTrafficUsage;
    view.used = user->transferUsed;
    view.total = user->transferTotal;
    view.usedText = formatBytes(user->transferUsed).text();
    view.totalText = formatBytes(user->transferTotal).text();
    const qint64 total = std::max<qint64>(0, user->transferTotal);
    view.remainingText = formatBytes(std::clamp<qint64>(user->transferTotal - user->transferUsed, 0, total)).text();
    view.email = user->email;
    const PackageInfo info = package.value_or(PackageInfo{});
    view.versionText = QStringLiteral("Brindlewave v") + info.version + u'+' + info.buildNumber;
    return view;
}

std::optional<DeveloperTapSeries::Hint> DeveloperTapSeries::tap(qint64 nowMs)
{
    if (m_developerMode)
        return std::nullopt;
    if (!m_seriesStart || nowMs - *m_seriesStart > kDeveloperTapWindowMs) {
        m_seriesStart = nowMs;
        m_count = 1;
    } else {
        ++m_count;
    }
    if (m_count >= kDeveloperTaps) {
        m_developerMode = true;
        return Hint{QStringLiteral("开发者模式已开启 — 显示诊断入口"), kDeveloperOnHintMs};
    }
    const int remaining = kDeveloperTaps - m_count;
    if (remaining >= 1 && remaining <= 3)
        return Hint{QStringLiteral("再点 ") + QString::number(remaining) + QStringLiteral(" 次开启开发者模式"),
                    kDeveloperCountHintMs};
    return std::nullopt;
}

void AccountPageHooks::openLineDiagnosticsPage(QObject *)
{
    appLog(QStringLiteral("[account] line diagnostics page — nobody attached to open it"));
}

void AccountPageHooks::signOutFromAccountPage(QObject *)
{
    (void)logoutAfterConfirmation();
}

AccountPageHooks &accountPageHooks()
{
    static AccountPageHooks fallback;
    return installedAccountPageHooks().currentOr(fallback);
}

AccountPageModel::AccountPageModel(QObject *parent) : QObject(parent)
{
    rebuild();
}

void AccountPageModel::rebuild()
{
    const AccountSession &session = accountSession();
    const std::optional<UserInfo> user = session.currentUser();
    AccountPageView next = buildAccountPageView(user, session.planSummaryOf(user), globalState().packageInfo());
    if (next != m_view) {
        m_view = std::move(next);
        emit changed();
    }
}

void AccountPageModel::tapVersion()
{
    const bool before = m_taps.developerMode();
    const std::optional<DeveloperTapSeries::Hint> hint = m_taps.tap(clock().monotonicMs());
    if (m_taps.developerMode() != before)
        emit changed();
    if (hint)
        emit hintRequested(hint->text, int(hint->durationMs));
}

void AccountPageModel::checkForUpdate()
{
    (void)startManualUpdateCheck();
}

void AccountPageModel::openLineDiagnostics(QObject *context)
{
    accountPageHooks().openLineDiagnosticsPage(context);
}

void AccountPageModel::signOut(QObject *context)
{
    accountPageHooks().signOutFromAccountPage(context);
}

} // namespace bw
