// The account page as built from the session, the hidden developer mode's tap
// series on virtual time, and the manual update check that the page and the
// sign-in pages share.

#include "account/account_page_model.h"
#include "account/manual_update_check.h"
#include "models/state/update_badge.h"
#include "models/state/update_dialog_host.h"
#include "platform/one_shot.h"
#include "support/fake_clock.h"
#include "support/fake_page_neighbours.h"
#include "support/fake_update_badge.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>

namespace bw {
namespace {

// Builds a signed-in user with just the fields the plan lines depend on. A planExpire of 0 stands
// for a plan without an end date.
UserInfo user(qint64 planExpire, qint64 used, qint64 total)
{
    UserInfo u;
    u.email = QStringLiteral("demo@brindlewave.test");
    u.planExpire = planExpire;
    u.transferUsed = used;
    u.transferTotal = total;
    return u;
}

// With an issue the status title is the used-up message; otherwise it repeats the remaining text.
// That is why the cases without an end date expect the same line twice.
PlanSummary summary(bool issue, const QString &remaining, std::optional<QString> hint = std::nullopt)
{
    PlanSummary s;
    s.planLabel = QStringLiteral("标准套餐");
    s.hasIssue = issue;
    s.statusTitle = issue ? QStringLiteral("流量已用完") : remaining;
    s.remainingText = remaining;
    s.statusHint = std::move(hint);
    s.showTrafficUsage = !issue;
    return s;
}

// Checks the page view as a plain function of user, summary and package. The time zone is pinned
// because the expiry line shows a local date: 20:00 UTC on 1 March is 04:00 on 2 March in
// Shanghai, so a view that formatted in UTC would show the wrong day.
TEST(AccountPageView, FollowsTheUserAndItsSummary)
{
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    // The C library caches the zone, so a changed TZ must be read again before any date is
    // formatted.
    tzset();
    // 20:00 UTC is already the next day in Shanghai.
    const qint64 lateEvening = QDateTime(QDate(2026, 3, 1), QTime(20, 0), Qt::UTC).toSecsSinceEpoch();
    const PackageInfo package{QStringLiteral("1.4.0"), QStringLiteral("57"), QString()};
    struct Case
    {
        const char *name;
        std::optional<UserInfo> user;
        PlanSummary summary;
        QStringList lines;
        QString remaining;
    };
    // The remaining traffic is total minus used, held at zero. 1048576 + 1536 less 1536 leaves
    // 1048576 bytes, shown as "1 MB", while 10 used of 5 and 4096 used of 1024 both show "0 B".
    // With an issue, the status title and hint take the place of the date, even though the user
    // has one.
    const Case cases[] = {
        {"no user", std::nullopt, PlanSummary{}, {}, {}},
        {"an issue", user(lateEvening, 10, 5),
         summary(true, QStringLiteral("剩余 3 天"), QStringLiteral("升级套餐或等待流量重置")),
         {QStringLiteral("流量已用完"), QStringLiteral("升级套餐或等待流量重置")}, QStringLiteral("0 B")},
        {"no expiry", user(0, 0, 0), summary(false, QStringLiteral("长期可用")),
         {QStringLiteral("长期可用"), QStringLiteral("长期可用")}, QStringLiteral("0 B")},
        {"dated, local date", user(lateEvening, 1536, 1048576 + 1536), summary(false, QStringLiteral("剩余 3 天")),
         {QStringLiteral("到期时间: 2026-03-02"), QStringLiteral("剩余 3 天")}, QStringLiteral("1 MB")},
        {"used above total", user(0, 4096, 1024), summary(false, QStringLiteral("长期可用")),
         {QStringLiteral("长期可用"), QStringLiteral("长期可用")}, QStringLiteral("0 B")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AccountPageView view = buildAccountPageView(c.user, c.summary, package);
        EXPECT_EQ(view.signedIn, c.user.has_value());
        EXPECT_EQ(view.planLines, c.lines);
        EXPECT_EQ(view.remainingText, c.remaining);
        // The email, version and issue flag are only compared for a signed-in user; the first case
        // fixes just the empty lines and remaining text.
        if (c.user) {
            EXPECT_EQ(view.email, QStringLiteral("demo@brindlewave.test"));
            EXPECT_EQ(view.versionText, QStringLiteral("Brindlewave v1.4.0+57"));
            EXPECT_EQ(view.hasIssue, c.summary.hasIssue);
        }
    }
    // A null value means TZ was unset, which differs from set but empty, so it is removed rather
    // than written back. Later tests in this process then see the zone they started with.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

// Drives the series with explicit times, so no clock is involved. Seven taps turn the mode on, and
// the first three of a series give no hint.
TEST(DeveloperTapSeries, CountsTapsWithinFiveSecondsOfTheFirst)
{
    using Hint = DeveloperTapSeries::Hint;
    // The hint counts the taps still needed: the fourth of seven says 3, the sixth says 1.
    const auto more = [](int n) {
        return Hint{QStringLiteral("再点 %1 次开启开发者模式").arg(n), kDeveloperCountHintMs};
    };
    const Hint on{QStringLiteral("开发者模式已开启 — 显示诊断入口"), kDeveloperOnHintMs};
    struct Case
    {
        const char *name;
        QList<qint64> tapsAtMs;
        QList<std::optional<Hint>> hints;
        bool developerMode;
    };
    // The window is measured from the first tap and includes its end. With a start at 0, the tap
    // at 5000 still counts as the sixth, while the one at 5001 opens a new series and gets no
    // hint. In the third case 6000 is tap 1 again, so 6300 is tap 4 and asks for 3 more.
    const Case cases[] = {
        {"seven quick taps", {0, 100, 200, 300, 400, 500, 600},
         {std::nullopt, std::nullopt, std::nullopt, more(3), more(2), more(1), on}, true},
        {"the window runs from the first tap", {0, 1000, 2000, 3000, 4000, 5000, 5001},
         {std::nullopt, std::nullopt, std::nullopt, more(3), more(2), more(1), std::nullopt}, false},
        {"a pause starts a new series at 1", {0, 100, 200, 300, 400, 500, 6000, 6100, 6200, 6300},
         {std::nullopt, std::nullopt, std::nullopt, more(3), more(2), more(1), std::nullopt, std::nullopt,
          std::nullopt, more(3)},
         false},
        {"taps after the mode is on do nothing", {0, 1, 2, 3, 4, 5, 6, 7, 8},
         {std::nullopt, std::nullopt, std::nullopt, more(3), more(2), more(1), on, std::nullopt, std::nullopt}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeveloperTapSeries series;
        QList<std::optional<Hint>> hints;
        for (qint64 at : c.tapsAtMs)
            hints.append(series.tap(at));
        EXPECT_EQ(hints, c.hints);
        EXPECT_EQ(series.developerMode(), c.developerMode);
    }
}

// The same series through the page model, which takes its times from the installed clock.
TEST(AccountPageModel, TheTapSeriesRunsOnTheClockAndEndsWithThePage)
{
    test::FakeClock clock;
    const ScopedOverride useClock(installedClock(), &clock);
    test::FakeAccountSession session;
    session.signIn(user(0, 0, 0));
    {
        AccountPageModel page;
        QSignalSpy hints(&page, &AccountPageModel::hintRequested);
        // Taps fall at 0, 500 and so on up to 3000 ms, inside the five-second window. Taps four to
        // seven each raise a hint, which makes the four signals expected below.
        for (int i = 0; i < 7; ++i) {
            page.tapVersion();
            clock.advance(500);
        }
        EXPECT_TRUE(page.developerMode());
        ASSERT_EQ(hints.count(), 4);
        // The second signal argument is how long the hint stays, in milliseconds; the last hint is
        // the one that announces the mode.
        EXPECT_EQ(hints.last().at(1).toInt(), 2000);
    }
    // A second page over the same session starts without developer mode but is still signed in, so
    // the mode belongs to the page object and the sign-in to the session.
    AccountPageModel again;
    EXPECT_FALSE(again.developerMode()) << "the mode is not kept";
    EXPECT_TRUE(again.signedIn());
}

// Holds each update check open until the test completes its entry in answers, and records the
// dialogs that would be shown.
class ControlledCheck final : public ManualUpdateHooks
{
public:
    QCoro::Task<std::optional<UpdateInfo>> manualCheckForUpdate() override
    {
        ++started;
        OneShot<std::optional<UpdateInfo>> answer;
        // The list keeps a copy of the one-shot that the coroutine awaits. Completing the copy
        // resumes the coroutine, so both must share one state.
        answers.append(answer);
        co_return co_await answer;
    }
    void showUpdateDialogFlow(const UpdateInfo &info, bool dismissible) override
    {
        shown.append({info.version, dismissible});
    }
    int started = 0;
    QList<OneShot<std::optional<UpdateInfo>>> answers;
    QList<std::pair<QString, bool>> shown;
};

// Follows the running flag through overlapping marks. The number of change signals shows that only
// a turn of the flag is announced, not each mark.
TEST(ManualUpdateCheck, RunsOneAtATimeAndPublishesTheFlagOnlyWhenItTurns)
{
    test::FakeUpdateBadge badge;
    test::FakePageFeedback feedback;
    ControlledCheck check;
    const ScopedOverride useCheck(installedManualUpdateHooks(), &check);
    QSignalSpy changes(&badge, &UpdateBadgeNotifier::changed);

    QCoro::Task<> first = startManualUpdateCheck();
    // The task has already run up to its first wait when the call returns, so the flag is on
    // before anything is awaited.
    EXPECT_TRUE(badge.manualCheckRunning());
    EXPECT_EQ(changes.count(), 1);
    QCoro::Task<> refused = startManualUpdateCheck();
    EXPECT_EQ(check.started, 1) << "no start while one runs";
    // The refused call neither reached the hooks nor reported a run of its own.
    ASSERT_EQ(feedback.runs.size(), 1);

    // Two overlapping marks keep the flag until both end; each turn is
    // announced once; the counter never goes below 0.
    badge.markManualCheck(true);
    // The count of marks goes from 1 to 2 and the flag stays on, so there is no new signal.
    EXPECT_EQ(changes.count(), 1);
    check.answers[0].complete(UpdateInfo{.version = QStringLiteral("2.0.0"), .updateType = QStringLiteral("required")});
    test::runTask(std::move(first));
    // The finished check gave back its own mark, from 2 to 1; the test's mark still holds the
    // flag.
    EXPECT_TRUE(badge.manualCheckRunning());
    EXPECT_EQ(changes.count(), 1);
    badge.markManualCheck(false);
    EXPECT_FALSE(badge.manualCheckRunning());
    EXPECT_EQ(changes.count(), 2);
    // An end at zero must leave the count at zero. Were it to drop to -1, the start that follows
    // would only bring it back to 0 and the flag would stay off.
    badge.markManualCheck(false);
    badge.markManualCheck(true);
    EXPECT_TRUE(badge.manualCheckRunning()) << "one start after extra ends runs again";
    EXPECT_EQ(changes.count(), 3);
    // Takes back the mark above, so the last flag check depends on the second run alone.
    badge.markManualCheck(false);

    ASSERT_EQ(check.shown.size(), 1);
    EXPECT_EQ(check.shown.at(0), std::make_pair(QStringLiteral("2.0.0"), false)) << "a required update cannot be dismissed";

    QCoro::Task<> second = startManualUpdateCheck();
    // Index 1 is the second check that started, since the refused one never added an answer.
    check.answers[1].complete(std::nullopt);
    test::runTask(std::move(second));
    EXPECT_EQ(check.shown.size(), 1) << "nothing found, nothing shown";
    EXPECT_FALSE(badge.manualCheckRunning());
}

// The comparison is exact: another case, a trailing space or an empty type all leave the update
// dismissible.
TEST(ManualUpdateCheck, OnlyExactlyRequiredIsRequired)
{
    const std::pair<const char *, bool> cases[] = {
        {"required", true}, {"Required", false}, {"required ", false}, {"optional", false}, {"", false}};
    for (const auto &[type, required] : cases)
        EXPECT_EQ(isRequiredUpdate(UpdateInfo{.version = QString(), .updateType = QString::fromLatin1(type)}), required) << type;
}

// The self-update's dialog as the flow sees it: it takes the guard when it
// shows, as the self-update does, and closes with the scripted result.
class ScriptedUpdateDialog final : public UpdateDialogHost
{
public:
    QCoro::Task<UpdateDialogResult> showUpdateDialog(UpdateInfo offer, UpdateDialogOptions options) override
    {
        shown.append(options.dismissible);
        // The guard is the version code as text, so the offer with code 200 sets "200".
        guard = QString::number(offer.versionCode);
        // Plays a dialog for another version taking the guard while this one is open.
        if (takenOver)
            guard = *takenOver;
        // The throw comes after the guard is taken, so the test can see that the flow releases it
        // on this path too.
        if (throws)
            throw std::runtime_error("dialog broke");
        co_return result;
    }
    std::optional<QString> shownUpdateVersion() const override { return guard; }
    void clearShownUpdateVersion() override { guard.reset(); }

    UpdateDialogResult result = UpdateDialogResult::dismissed;
    bool throws = false;
    std::optional<QString> takenOver;
    std::optional<QString> guard;
    QList<bool> shown;
};

// The flow may clear only a guard that is still its own. An offer with code 200 that finds "300"
// at the end must leave it, while a dismissal, a recheck and an exception each release "200".
TEST(UpdateDialogFlow, EveryCloseReleasesItsGuardAndRecheckRunsTheCheckOnce)
{
    struct Case
    {
        const char *name;
        const char *type;
        UpdateDialogResult result;
        bool throws;
        std::optional<QString> takenOver;
        bool dismissible;
        std::optional<QString> guardAfter;
        int checks;
    };
    // In the throwing case the scripted result is recheck, yet no check is expected, because the
    // exception comes before the result is returned.
    const Case cases[] = {
        {"dismissed", "optional", UpdateDialogResult::dismissed, false, std::nullopt, true, std::nullopt, 0},
        {"required", "required", UpdateDialogResult::dismissed, false, std::nullopt, false, std::nullopt, 0},
        {"recheck", "optional", UpdateDialogResult::recheck, false, std::nullopt, true, std::nullopt, 1},
        {"throws", "required", UpdateDialogResult::recheck, true, std::nullopt, false, std::nullopt, 0},
        {"another version's guard", "optional", UpdateDialogResult::dismissed, false, QStringLiteral("300"), true,
         QStringLiteral("300"), 0},
    };
    for (const Case &c : cases) {
        test::FakeUpdateBadge badge;
        test::FakePageFeedback feedback;
        ControlledCheck check;
        ScriptedUpdateDialog dialog;
        dialog.result = c.result;
        dialog.throws = c.throws;
        dialog.takenOver = c.takenOver;
        const ScopedOverride useCheck(installedManualUpdateHooks(), &check);
        const ScopedOverride useDialog(installedUpdateDialogHost(), &dialog);

        // The scripted dialog never waits, so the flow has passed it by the time this call
        // returns. A recheck is then held in ControlledCheck, and the expectations below can be
        // read before the task is finished.
        QCoro::Task<> flow = showUpdateDialogFlow(UpdateInfo{.version = QStringLiteral("2.0.0"), .versionCode = 200, .updateType = QString::fromLatin1(c.type)});
        EXPECT_EQ(dialog.shown, QList<bool>{c.dismissible}) << c.name;
        EXPECT_EQ(dialog.guard, c.guardAfter) << c.name;
        EXPECT_EQ(check.started, c.checks) << c.name;
        // A held recheck needs its answer before the flow can end; without it the wait below would
        // not finish.
        for (auto &answer : check.answers)
            answer.complete(std::nullopt);
        test::runTask(std::move(flow));
        // The recheck goes through the same reported run as a check started by hand, and only
        // once.
        if (c.checks > 0)
            EXPECT_EQ(feedback.runs, QStringList{QStringLiteral("Check for updates")}) << c.name;
    }
}

} // namespace
} // namespace bw
