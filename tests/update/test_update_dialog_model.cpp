// The update dialog's view model over a real download state: what each phase
// shows and offers, the required variant and the back gesture, the drift
// rules, the breaker read that holds "立即安装", the failure counting of the
// install and the exit after a launched one.

#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "update/update_dialog_model.h"
#include "update/update_service.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;

// Drives an UpdateDialogModel over a real UpdateService whose downloader is pushed into each phase
// by hand, so the dialog's reactions are checked without a transfer. The fixture's seams answer
// from its own fields, and a test steers the breaker record, the install result or the returned
// file by assigning them before the step that reads them. Actions enter through press() with a
// button id, or through install() and startDownload() run as tasks. Effects come back as button
// labels, the finished() results, the captured log lines and the exit counter. Time limits pass on
// the fake clock, so a test moves time itself to reach them.
UpdateInfo offer150(const QString &type = QStringLiteral("recommended"))
{
    return UpdateInfo{.version = QStringLiteral("1.5.0"), .versionCode = 150, .updateType = type,
                      .changelog = QStringLiteral("  first\n\n\tsecond"), .downloadUrl = QStringLiteral("https://dl.test/a.dmg"),
                      .fileSize = 1048576};
}

// Flattens the buttons into one list so that a single comparison checks text, order and emphasis
// together: a filled 立即更新 becomes "*立即更新", a plain 稍后提醒 stays as it is. Nothing else of the map is
// read, so a button that ignores presses looks the same here as one that accepts them.
QStringList labels(const UpdateDialogModel &m)
{
    QStringList out;
    for (const QVariant &b : m.buttons()) {
        const QVariantMap map = b.toMap();
        out.append((map[QStringLiteral("filled")].toBool() ? QStringLiteral("*") : QString()) +
                   map[QStringLiteral("text")].toString());
    }
    return out;
}

// Members are built top to bottom and destroyed in reverse, so the in-memory preferences and the
// fake clock are installed before the service exists and outlive it. Keep both overrides above the
// service when adding fields.
class DialogTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The sink captures this fixture, so TearDown swaps in an empty one before the list it
        // appends to is destroyed.
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
        // The record is read after the optional sleep, so the caller gets its value at that moment
        // and not at the call. The sleep runs on the fake clock and ends only when a test advances
        // it.
        seams.readFailureRecord = [this]() -> QCoro::Task<InappFailureRecord> {
            if (recordHangs)
                co_await bw::clock().sleep(60000);
            co_return record;
        };
        seams.clearFailureRecord = [this] { record = {}; ++clears; };
        // A count belongs to one build. {150, 1} raised for 150 gives {150, 2}, while {140, 3}
        // raised for 150 starts over as {150, 1}. The new pair is computed from the old record
        // before the assignment replaces it.
        seams.incrementFailureCount = [this](qint64 v) {
            record = {v, record.build == v ? record.count + 1 : 1};
            return record.count;
        };
        seams.recordFirstFailure = [this](const QString &, qint64 v) { recorded.append(QStringLiteral("once %1").arg(v)); };
        // The version fills the first place and the count the second, so a second failure of build
        // 150 is kept as "tripped 150 x2", against "once 150" for a first one.
        seams.recordBreakerTripped = [this](int count, const QString &, qint64 v) {
            recorded.append(QStringLiteral("tripped %1 x%2").arg(v).arg(count));
        };
        seams.openFallbackPage = [this](UpdateInfo) -> QCoro::Task<bool> { co_return pageOpens; };
        seams.exitForUpdate = [this] { ++exits; };
        // The launch succeeds exactly when installResult is success, so one field keeps the launch
        // and lastInstallResult in agreement.
        seams.launchInstaller = [this](UpdateInfo) -> QCoro::Task<bool> { co_return installResult == MacOSUpdateResult::success; };
        seams.installFailureText = [this] { return failureText; };
        seams.lastInstallResult = [this] { return installResult; };
        // Ends at once with the prepared path and touches neither the progress callback nor the
        // downloader's phase. What the dialog sees of the engine therefore stays whatever the test
        // last set.
        seams.downloadUpdate = [this](UpdateInfo, std::function<void(double)>, bool) -> QCoro::Task<std::optional<QString>> {
            co_return downloaded;
        };
        seams.resumeDownload = [this](UpdateInfo) -> QCoro::Task<std::optional<QString>> { co_return downloaded; };
    }
    void TearDown() override { setAppLogListSink({}); }

    // The seams go in at construction, so a test that swaps a whole seam does it before calling
    // this. The fields behind the default seams can still change afterwards.
    std::unique_ptr<UpdateDialogModel> open(UpdateInfo info = offer150(), bool fromCache = false)
    {
        auto m = std::make_unique<UpdateDialogModel>(std::move(info), fromCache, &service, seams);
        // Connected before open(), so a result sent while the dialog is opening would be collected
        // too.
        QObject::connect(m.get(), &UpdateDialogModel::finished, [this](const QString &r) { results.append(r); });
        m->open();
        return m;
    }

    // The download side at this phase for this version.
    void download(UpdateDownloadState phase, qint64 version = 150, double progress = 0.25)
    {
        UpdateDownloader &d = service.downloader();
        d.activeVersion = version;
        // The ready file is set here but not cleared by later phases. A failed phase forced after
        // a ready one still has its file, until a test resets it.
        if (phase == UpdateDownloadState::ready)
            d.readyFile = QStringLiteral("/tmp/none.dmg");
        // Version and file are in place before the phase moves and the signal goes out, so a
        // handler does not meet the new phase with the old version.
        d.forceDownloadPhase(phase, progress);
        emit service.changed();
    }

    // A count rather than a yes or no, because the drift test has to tell one logged drift from
    // two.
    int drifts() const
    {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [](const QString &l) { return l.contains(QStringLiteral("ready version drifted")); }));
    }

    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::FakeClock fake;
    ScopedOverride<Clock *> useClock{installedClock(), &fake};
    UpdateService service;
    UpdateDialogSeams seams;
    InappFailureRecord record;
    bool recordHangs = false;
    int clears = 0;
    QStringList recorded;
    bool pageOpens = true;
    int exits = 0;
    MacOSUpdateResult installResult = MacOSUpdateResult::success;
    std::optional<QString> failureText;
    std::optional<QString> downloaded;
    // Gathers the results of all dialogs a test opens. A close with no result adds an empty
    // string, which differs from a list with no entry.
    QStringList results;
    QStringList lines;
};

// Walks one dialog through the phases in sequence. The order matters at the end: the failed step
// relies on the ready file left by the step before it.
TEST_F(DialogTest, EachPhaseShowsItsBodyAndButtons)
{
    const auto m = open();
    // The title joins the version and the version code with a plus sign.
    EXPECT_EQ(m->title(), QStringLiteral("发现新版本 1.5.0+150"));
    // The text is split at line breaks and each line is trimmed, but the blank line in the middle
    // is kept, so three entries come out.
    EXPECT_EQ(m->changelogLines(), (QStringList{QStringLiteral("first"), QString(), QStringLiteral("second")}));
    EXPECT_EQ(m->fileSizeText(), QStringLiteral("1.0 MB"));
    EXPECT_TRUE(m->showsInAppPanel());
    EXPECT_EQ(labels(*m), (QStringList{QStringLiteral("跳过此版本"), QStringLiteral("稍后提醒"), QStringLiteral("*立即更新")}));

    download(UpdateDownloadState::downloading);
    EXPECT_EQ(m->phaseName(), QStringLiteral("downloading"));
    EXPECT_EQ(m->percentText(), QStringLiteral("25.0%"));
    EXPECT_TRUE(m->changelogLines().isEmpty());
    EXPECT_EQ(labels(*m), (QStringList{QStringLiteral("暂停"), QStringLiteral("停止下载")}));
    download(UpdateDownloadState::verifying);
    EXPECT_EQ(labels(*m), QStringList{QStringLiteral("停止下载")}) << "no pause while verifying";

    download(UpdateDownloadState::paused, 150, 0.5);
    EXPECT_EQ(m->phaseName(), QStringLiteral("paused"));
    EXPECT_EQ(m->percentText(), QStringLiteral("50.0%"));
    EXPECT_EQ(labels(*m), (QStringList{QStringLiteral("停止下载"), QStringLiteral("*继续下载")}));

    download(UpdateDownloadState::ready);
    EXPECT_EQ(m->phaseName(), QStringLiteral("ready"));
    // The helper forced 0.25 here; a ready dialog reports 1.0 whatever fraction the downloader
    // holds.
    EXPECT_EQ(m->progress(), 1.0);
    EXPECT_EQ(labels(*m), (QStringList{QStringLiteral("稍后安装"), QStringLiteral("*立即安装")}));

    // Goes through downloading again so that the failure follows a run instead of a finished file.
    download(UpdateDownloadState::downloading);
    download(UpdateDownloadState::failed);
    EXPECT_EQ(m->phaseName(), QStringLiteral("failed"));
    EXPECT_EQ(m->errorLine(), QStringLiteral("操作失败"));
    EXPECT_TRUE(m->showsManualSteps());
    EXPECT_EQ(labels(*m), (QStringList{QStringLiteral("稍后再试"), QStringLiteral("手动下载"), QStringLiteral("*再试一次")}))
        << "the ready file is still there";
    // No signal follows the reset, so the changed label shows that buttons() looks at the file
    // when it is called.
    service.downloader().readyFile.reset();
    EXPECT_EQ(labels(*m).back(), QStringLiteral("*重新下载"));
}

// Checks a required offer first and an optional one after it on the same service, since the same
// stop press has to end differently for the two.
TEST_F(DialogTest, ARequiredUpdateCannotBePutOffAndGoesBackOnlyWhenFailedOrStale)
{
    const auto m = open(offer150(QStringLiteral("required")));
    EXPECT_FALSE(m->dismissible());
    EXPECT_FALSE(m->backAllowed());
    EXPECT_EQ(labels(*m), QStringList{QStringLiteral("*立即更新")});
    download(UpdateDownloadState::downloading);
    m->press(QStringLiteral("stop"));
    EXPECT_EQ(m->phaseName(), QStringLiteral("info")) << "stop returns a required update to info";
    // An empty list means finished() was not sent: the required dialog went back to its first view
    // instead of closing.
    EXPECT_TRUE(results.isEmpty());
    download(UpdateDownloadState::ready);
    EXPECT_EQ(labels(*m), QStringList{QStringLiteral("*立即安装")});
    EXPECT_FALSE(m->backAllowed());
    // The dialog offers 150 while the downloader now holds 160. There is nothing left to insist
    // on, so even a required dialog lets the user go back.
    download(UpdateDownloadState::ready, 160);
    EXPECT_TRUE(m->stale());
    EXPECT_TRUE(m->backAllowed());

    const auto optional = open();
    EXPECT_TRUE(optional->backAllowed());
    // Puts the downloader back on 150, because the steps above left it ready with 160.
    download(UpdateDownloadState::downloading);
    optional->press(QStringLiteral("stop"));
    // One empty string, so finished() was sent once in the whole test. The required dialog is
    // still alive and listening here and has added nothing.
    EXPECT_EQ(results, QStringList{QString()}) << "stop closes an optional one with no result";
}

// Runs three kinds of drift through the signal path, then a fourth where no signal arrives and
// install() itself has to notice.
TEST_F(DialogTest, ADriftedDownloadTurnsTheDialogStaleOnceAndNeverInstallsIt)
{
    // Each case names the phase the dialog is in first, the change made behind it, and the source
    // tag the log line has to carry.
    struct Case
    {
        const char *name;
        UpdateDownloadState before;
        std::function<void(DialogTest &)> drift;
        const char *source;
    };
    const Case cases[] = {
        {"another version downloads while this one did", UpdateDownloadState::downloading,
         [](DialogTest &t) { t.download(UpdateDownloadState::downloading, 160); }, "sync-downloading-version-mismatch"},
        {"another version is ready while this one was", UpdateDownloadState::ready,
         [](DialogTest &t) { t.download(UpdateDownloadState::ready, 160); }, "sync-ready-version-mismatch"},
        {"this version's snapshot was dropped", UpdateDownloadState::paused,
         [](DialogTest &t) {
             // The mark is set before the signal inside download() goes out, so the handler finds
             // version 150 dropped and no active version at the same time.
             t.service.downloader().droppedVersion = 150;
             t.download(UpdateDownloadState::idle, 0);
         },
         "sync-invalidated-v150"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the drop mark and the phase of the previous case would still be there
        // when the next dialog opens.
        service.downloader().droppedVersion = 0;
        download(UpdateDownloadState::idle, 0);
        const auto m = open();
        download(c.before);
        // Cleared after the first phase is reached, so the count below covers the drift alone.
        lines.clear();
        c.drift(*this);
        EXPECT_TRUE(m->stale());
        // Going stale moves the dialog to the ready phase even from downloading or paused; the
        // stale flag then replaces the install buttons with close and recheck.
        EXPECT_EQ(m->phaseName(), QStringLiteral("ready"));
        EXPECT_EQ(labels(*m), (QStringList{QStringLiteral("关闭"), QStringLiteral("*重新检查更新")}));
        ASSERT_EQ(drifts(), 1);
        const QString source = QStringLiteral("(source=%1)").arg(QString::fromLatin1(c.source));
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(source); }))
            << lines.join(QLatin1Char('\n')).toStdString();
        // The same drift and a bare signal on top: a dialog that is already stale must neither log
        // nor change again.
        c.drift(*this);
        emit service.changed();
        EXPECT_EQ(drifts(), 1) << "a second drift logs nothing";
        m->press(QStringLiteral("recheck"));
        // The last entry is read because the list still holds the results of earlier cases.
        EXPECT_EQ(results.back(), QStringLiteral("recheck"));
    }

    // The install guard: the service moved on while the dialog was ready.
    download(UpdateDownloadState::ready);
    const auto m = open();
    fake.advance(0);
    // Changed without a signal, so the dialog still believes 150 is ready. The version comparison
    // inside install() is what stops it here.
    service.downloader().activeVersion = 160;
    runTask(m->install());
    EXPECT_TRUE(m->stale());
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.contains(QStringLiteral("_install blocked")); }));
}

TEST_F(DialogTest, InstallWaitsForTheBreakerReadOrItsTimeOut)
{
    // Set before open(), which starts the read.
    recordHangs = true;
    download(UpdateDownloadState::ready);
    const auto m = open();
    EXPECT_EQ(labels(*m).back(), QStringLiteral("*正在确认升级状态…"));
    // A press while the read is pending is dropped, so the phase stays ready instead of moving to
    // installing.
    m->press(QStringLiteral("install"));
    EXPECT_EQ(m->phaseName(), QStringLiteral("ready")) << "disabled until the read settles";
    // The hanging read needs 60000 ms, far beyond this limit, so whatever settles the dialog at
    // the limit is the time-out and not the record.
    fake.advance(kBreakerReadTimeoutMs - 1);
    EXPECT_FALSE(m->breakerResolved());
    fake.advance(1);
    // Reaching the time only makes the waiting coroutine due; the event loop still has to resume
    // it.
    test::waitUntil([&] { return m->breakerResolved(); });
    // A read that timed out counts as no known failures, so installing is offered and not blocked.
    EXPECT_EQ(labels(*m).back(), QStringLiteral("*立即安装"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString &l) { return l.contains(QStringLiteral("timed out after 3s")); }));
}

// Two recorded failures of the offered build are enough to trip the breaker, and the dialog then
// opens failed although nothing was tried in this session.
TEST_F(DialogTest, TwoFailuresOfThisBuildOpenTheDialogFailedWithTheManualRouteFirst)
{
    record = {150, 2};
    const auto m = open();
    test::waitUntil([&] { return m->breakerResolved(); });
    EXPECT_TRUE(m->breakerTripped());
    EXPECT_EQ(m->phaseName(), QStringLiteral("failed"));
    EXPECT_TRUE(m->errorLine().startsWith(QStringLiteral("本机自动升级已失败 2 次")));
    // The filled button is the manual route here. After failures within one session, as in
    // InstallOutcomes, the retry stays filled.
    EXPECT_EQ(labels(*m), (QStringList{QStringLiteral("稍后再试"), QStringLiteral("再试一次"), QStringLiteral("*手动下载")}));

    // The seam reads this flag when it runs, so the change reaches the dialog that is already
    // open.
    pageOpens = false;
    m->press(QStringLiteral("manual"));
    test::waitUntil([&] { return m->errorLine().contains(QStringLiteral("无法自动打开下载页面")); });

    // A record of another build is removed.
    record = {140, 3};
    const auto other = open();
    test::waitUntil([&] { return other->breakerResolved(); });
    EXPECT_FALSE(other->breakerTripped());
    // The counter spans both dialogs, so one clear also shows that the matching record of build
    // 150 was left in place.
    EXPECT_EQ(clears, 1);
}

// Runs install() once for each result and compares what is recorded, the start of the error line
// and the buttons offered.
TEST_F(DialogTest, InstallOutcomes)
{
    struct Case
    {
        const char *name;
        MacOSUpdateResult result;
        // The record as it stands when install() runs, not when the dialog opens.
        InappFailureRecord before;
        QStringList recorded;
        const char *errorStart;
        QStringList buttons;
    };
    const Case cases[] = {
        {"cancelled authorisation counts nothing", MacOSUpdateResult::osascriptCancelled, {}, {}, "已取消授权",
         {QStringLiteral("稍后再试"), QStringLiteral("手动下载"), QStringLiteral("*再试一次")}},
        {"running from the image offers the way back", MacOSUpdateResult::runningFromDmg, {}, {}, "from image",
         {QStringLiteral("返回应用处理"), QStringLiteral("手动下载"), QStringLiteral("*打开应用程序文件夹")}},
        {"a first failure", MacOSUpdateResult::codesignVerifyFailed, {}, {QStringLiteral("once 150")}, "signature",
         {QStringLiteral("稍后再试"), QStringLiteral("手动下载"), QStringLiteral("*再试一次")}},
        {"the second failure trips the breaker", MacOSUpdateResult::dmgMountFailed, {150, 1},
         {QStringLiteral("tripped 150 x2")}, "signature",
         {QStringLiteral("稍后再试"), QStringLiteral("手动下载"), QStringLiteral("*再试一次")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        record = {};
        installResult = c.result;
        // The text is also set to "signature" for the cancelled case, whose expected line begins
        // otherwise: a cancelled authorisation has its own wording and ignores the installer's
        // text.
        failureText = c.result == MacOSUpdateResult::runningFromDmg ? QStringLiteral("from image") : QStringLiteral("signature");
        download(UpdateDownloadState::ready);
        const auto m = open();
        test::waitUntil([&] { return m->breakerResolved(); });
        // Put in after the breaker read has settled, so the dialog opened on an empty record and
        // the earlier failure matters only to the counting. With {150, 1} the increment returns 2
        // and the trip is recorded instead of a first failure.
        record = c.before;
        runTask(m->install());
        EXPECT_EQ(m->phaseName(), QStringLiteral("failed"));
        EXPECT_EQ(recorded, c.recorded);
        EXPECT_TRUE(m->errorLine().startsWith(QString::fromUtf8(c.errorStart))) << m->errorLine().toStdString();
        EXPECT_EQ(labels(*m), c.buttons);
        // Holds for the last case alone: its line begins with the installer's text and also
        // carries the running count.
        if (!c.recorded.isEmpty() && c.before.count == 1)
            EXPECT_TRUE(m->errorLine().contains(QStringLiteral("本机已连续失败 2 次")));
    }
}

// The installer refused the image as not ours: nothing fetches the build
// again, so the dialog keeps the refusal and offers only the manual route,
// also when a later check opens it anew: at once, with no "立即更新" to press.
TEST_F(DialogTest, ARefusedImageLeavesOnlyTheRefusalAndTheManualRoute)
{
    const QString refusal = QStringLiteral("安装包签名与当前应用不一致，已拒绝安装并删除");
    installResult = MacOSUpdateResult::teamMismatch;
    failureText = refusal;
    // Leaves the downloader as a refused image does: the version marked refused, no file, no
    // active version and the idle phase. All of it is in place before false is returned, so the
    // dialog judges the failure against the final state.
    seams.launchInstaller = [this](UpdateInfo info) -> QCoro::Task<bool> {
        service.downloader().refusedVersion = info.versionCode;
        service.downloader().readyFile.reset();
        service.downloader().activeVersion = 0;
        service.downloader().forceDownloadPhase(UpdateDownloadState::idle, 0);
        co_return false;
    };
    // Neither retry nor download appears, and the manual route takes the filled place.
    const QStringList manualOnly = {QStringLiteral("稍后再试"), QStringLiteral("*手动下载")};
    download(UpdateDownloadState::ready);
    auto m = open();
    test::waitUntil([&] { return m->breakerResolved(); });
    runTask(m->install());
    EXPECT_EQ(m->phaseName(), QStringLiteral("failed"));
    EXPECT_EQ(m->errorLine(), refusal);
    EXPECT_EQ(labels(*m), manualOnly);

    // A background start of the same build brings nothing back to the dialog.
    EXPECT_FALSE(runTask(service.downloadUpdate(offer150())));
    // The refusal mark kept the run from starting at all, so the downloader did not leave idle.
    EXPECT_EQ(service.downloader().phase(), UpdateDownloadState::idle);
    EXPECT_EQ(m->phaseName(), QStringLiteral("failed"));
    EXPECT_EQ(m->errorLine(), refusal);

    // The second dialog is built before the first is released, and it has to learn of the refusal
    // from the service, since it shares nothing else with the first.
    m = open();
    // Checked before the breaker read settles, so the refusal does not depend on that read.
    EXPECT_EQ(m->phaseName(), QStringLiteral("failed"));
    EXPECT_EQ(m->errorLine(), refusal);
    EXPECT_EQ(labels(*m), manualOnly);
    EXPECT_TRUE(m->showsManualSteps());
    test::waitUntil([&] { return m->breakerResolved(); });
    // Compared again afterwards, because the settled read must not bring the install or update
    // button back.
    EXPECT_EQ(labels(*m), manualOnly);
}

// Covers the successful path from the press to the exit; the seam reports a launch because
// installResult starts as success.
TEST_F(DialogTest, ALaunchedInstallEndsTheProcessAfterThePause)
{
    download(UpdateDownloadState::ready);
    const auto m = open();
    test::waitUntil([&] { return m->breakerResolved(); });
    m->press(QStringLiteral("install"));
    test::waitUntil([&] { return m->phaseName() == QStringLiteral("installing"); });
    EXPECT_TRUE(labels(*m).isEmpty());
    EXPECT_EQ(m->title(), QStringLiteral("正在升级到 1.5.0+150"));
    // One millisecond short of the pause nothing may happen, which leaves the view time to show
    // the installing state before the process ends.
    fake.advance(kExitAfterInstallMs - 1);
    EXPECT_EQ(exits, 0);
    fake.advance(1);
    test::waitUntil([&] { return exits == 1; });
    EXPECT_EQ(exits, 1);
}

TEST_F(DialogTest, DownloadEndingsAndTheStaleOfferGuard)
{
    // Nothing came back and the engine fell idle.
    auto m = open();
    // The seam returns no path and the downloader is still idle. With no engine failure to quote,
    // the dialog shows its own download text.
    m->press(QStringLiteral("update"));
    test::waitUntil([&] { return m->phaseName() == QStringLiteral("failed"); });
    EXPECT_EQ(m->errorLine(), QStringLiteral("下载失败，请重试或手动下载"));

    // A file came back for this version.
    downloaded = QStringLiteral("/tmp/a.dmg");
    m = open();
    // A returned file is accepted only for the version the downloader is on, so the version has to
    // match the offer of 150 for the dialog to end ready and not stale.
    service.downloader().activeVersion = 150;
    runTask(m->startDownload());
    EXPECT_EQ(m->phaseName(), QStringLiteral("ready"));
    EXPECT_FALSE(m->stale());
}

// The unit is chosen from the byte count before rounding. 1048575 is below 1048576, so it stays in
// KB, and 1023.999 rounds to "1024.0 KB" instead of turning into "1.0 MB".
TEST(FileSize, Boundaries)
{
    EXPECT_EQ(formatFileSize(1023), QStringLiteral("1023 B"));
    EXPECT_EQ(formatFileSize(1024), QStringLiteral("1.0 KB"));
    EXPECT_EQ(formatFileSize(1048575), QStringLiteral("1024.0 KB"));
    EXPECT_EQ(formatFileSize(1048576), QStringLiteral("1.0 MB"));
}

} // namespace
