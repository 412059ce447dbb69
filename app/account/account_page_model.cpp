/*
 * Turns the session's user, plan and package data into a flat view for QML and drives the page's
 * actions. rebuild() compares a fresh view with the held one and signals only when they differ.
 * Sign-out runs as a coroutine on a SignOutSurface that the model and the run share by shared
 * pointer, so the run can outlast the model. By default a press goes through the replaceable hooks
 * and comes back to runSignOut(); the run asks its question by signal and waits until
 * answerSignOut() replies.
 */
#include "account/account_page_model.h"
#include "platform/placeholder.h"

#include "account/account_sign_out.h"
#include "account/manual_update_check.h"
#include "account/page_question.h"
#include "models/records/app_log.h"
#include "models/state/account_session.h"
#include "models/values/format_bytes.h"
#include "platform/clock.h"
#include "platform/one_shot.h"

#include <QDateTime>

#include <algorithm>

namespace bw {

QString localExpiryDate(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

AccountPageView buildAccountPageView(const std::optional<UserInfo> &user, const PlanSummary &summary,
                                     const std::optional<PackageInfo> &package)
{
    AccountPageView view;
    // Signed out, the view keeps its defaults, so even the version text stays empty.
    if (!user)
        return view;
    view.signedIn = true;
    view.hasIssue = summary.hasIssue;
    view.planLabel = summary.planLabel;
    // An issue replaces the expiry line with the status title. Without one, a planExpire below 1
    // means no expiry, which would otherwise print as a date around 1970.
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
    // std::clamp needs a lower bound no greater than the upper one, so a negative total is raised
    // to 0 first. With total 100 and used 130, the -30 left shows as 0.
    const qint64 total = std::max<qint64>(0, user->transferTotal);
    view.remainingText = formatBytes(std::clamp<qint64>(user->transferTotal - user->transferUsed, 0, total)).text();
    view.email = user->email;
    const PackageInfo info = package.value_or(PackageInfo{});
    view.versionText = QStringLiteral("Brindlewave v") + info.version + u'+' + info.buildNumber;
    return view;
}

// The window counts from the first tap, not the latest: a tap 5000 ms after it still counts, one
// at 5001 ms starts a new series at 1. Taps 4, 5 and 6 announce 3, 2 and 1 to go, and tap 7 turns
// the mode on; later taps give no hint.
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
    placeholderReached(QStringLiteral("failover.lineDiagnosticsPage"));
    appLog(QStringLiteral("[account] line diagnostics page — nobody attached to open it"));
}

struct AccountPageModel::SignOutSurface final : AccountSignOutSurface
{
    // None once the model is gone: the run then sees a page no longer mounted.
    AccountPageModel *host = nullptr;
    bool pageMounted = true;
    PageQuestion<SignOutAnswer> question;

    QCoro::Task<SignOutAnswer> confirmSignOut(bool offerChainWipe) override
    {
        if (!host)
            co_return SignOutAnswer{};
        // The slot is taken before the signal goes out, because a directly connected receiver may
        // call answerSignOut() while the emit is still running.
        const OneShot<SignOutAnswer> answered = question.expect();
        emit host->signOutConfirmRequested(offerChainWipe);
        co_return co_await answered;
    }
    bool isMounted() const override { return host && pageMounted; }
    void showBlockingOverlay() override { setOverlay(true); }
    void removeBlockingOverlay() override { setOverlay(false); }
    void setOverlay(bool visible)
    {
        // The flag is set before host is tested, so the stored state follows the run even when
        // there is no model left to signal.
        if (question.setOverlay(visible) && host)
            emit host->signOutOverlayVisibleChanged();
    }
};

namespace {

// The surface is taken by value so that the coroutine frame keeps it alive while the run is
// suspended.
QCoro::Task<> runPageSignOut(std::shared_ptr<AccountPageModel::SignOutSurface> surface, std::function<void()> done)
{
    co_await runAccountSignOut(*surface);
    done();
}

} // namespace

void AccountPageHooks::signOutFromAccountPage(QObject *context)
{
    // The cast gives null for a null context as well as for an object of another type; both end in
    // the warning.
    if (auto *model = qobject_cast<AccountPageModel *>(context)) {
        model->runSignOut();
        return;
    }
    appLog(QStringLiteral("[account] sign-out asked without its page"), LogLevel::warning);
}

AccountPageHooks &accountPageHooks()
{
    static AccountPageHooks fallback;
    return installedAccountPageHooks().currentOr(fallback);
}

AccountPageModel::AccountPageModel(QObject *parent) : QObject(parent), m_signOut(std::make_shared<SignOutSurface>())
{
    m_signOut->host = this;
    rebuild();
}

AccountPageModel::~AccountPageModel()
{
    // A dialog still open answers no, so nothing waits on a page that is gone.
    m_signOut->host = nullptr;
    m_signOut->question.answer(SignOutAnswer{});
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
    // Developer mode is not part of m_view, so rebuild() would not announce it; the change is
    // signalled here, once, on the tap that turns it on.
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

void AccountPageModel::signOut(QObject *)
{
    // The model passes itself, not the caller's argument, because the default hook casts its
    // context to AccountPageModel.
    accountPageHooks().signOutFromAccountPage(this);
}

void AccountPageModel::answerSignOut(bool confirmed, bool wipeChain)
{
    m_signOut->question.answer(SignOutAnswer{confirmed, wipeChain});
}

void AccountPageModel::runSignOut()
{
    if (m_signingOut)
        return;
    m_signingOut = true;
    emit signingOutChanged();
    // The callback reaches the model only through the surface's host, which is null once the model
    // has been destroyed.
    std::weak_ptr<SignOutSurface> surface = m_signOut;
    (void)runPageSignOut(m_signOut, [surface] {
        if (auto s = surface.lock(); s && s->host) {
            s->host->m_signingOut = false;
            emit s->host->signingOutChanged();
        }
    });
}

bool AccountPageModel::mounted() const { return m_signOut->pageMounted; }

// The flag lives on the surface, where isMounted() reads it, so a run in progress notices that the
// page has left.
void AccountPageModel::setMounted(bool mounted)
{
    if (m_signOut->pageMounted == mounted)
        return;
    m_signOut->pageMounted = mounted;
    emit mountedChanged();
}

bool AccountPageModel::signOutOverlayVisible() const { return m_signOut->question.overlay(); }

} // namespace bw
