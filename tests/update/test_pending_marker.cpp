// The next start after an install reads the root script's marker: what the
// user is told, the outcome kept, the evidence journalled and what is
// deleted. Markers are fixtures in the script's own format, under a
// temporary app root with the preferences double and the fake clock.

#include "models/records/app_log.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "system_proxy/update_handoff_store.h"
#include "update/pending_marker.h"
#include "update/pending_upgrade_service.h"
#include "update/update_cleanup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

const QString kMarkerKey = QString::fromLatin1(kPendingMarkerPathKey);
const QString kOutcomeKey = QString::fromLatin1(kPendingUpgradeStateKey);
const QString kFailureBuildKey = QString::fromLatin1(kInappFailureBuildKey);
const QString kFailureCountKey = QString::fromLatin1(kInappFailureCountKey);

// Goes through the JSON writer, so quotes and backslashes in a path or an error text are escaped
// and the result brings its own quotation marks.
QString jsonText(const QString &text)
{
    return QString::fromStdString(Json(text.toStdString()).dump());
}

// The defaults describe a finished install of 2.0.0 build 130, the same package consume() reports
// by default, so an untouched MarkerFields ends in success. The empty backup means there is no old
// bundle to delete.
struct MarkerFields
{
    QString status = QStringLiteral("ok");
    QString err;
    QString backup;
    QString expectedVersion = QStringLiteral("2.0.0");
    // Kept as text but printed without quotes, so it is a number in the marker and has to be made
    // of digits.
    QString expectedBuild = QStringLiteral("130");
    QString helperLog;
    qint64 queuedAt = 0;
};

// As the root script prints it: two-space indentation, one member a line.
QByteArray markerBytes(const MarkerFields &f)
{
    // All values go into one arg() call, which fills the places in a single pass; a %1 inside an
    // error text or a path is therefore not replaced again.
    return QStringLiteral("{\n  \"status\": %1,\n  \"err\": %2,\n  \"backup\": %3,\n  \"expected_version\": %4,\n"
                          "  \"expected_build\": %5,\n  \"helper_log\": %6,\n  \"queued_at\": %7\n}\n")
        .arg(jsonText(f.status), jsonText(f.err), jsonText(f.backup), jsonText(f.expectedVersion), f.expectedBuild,
             jsonText(f.helperLog), QString::number(f.queuedAt))
        .toUtf8();
}

// Sets up a start after an install: a bundle on disk, stored preferences, a clock the test
// controls, the outcome service and the handoff store. A test places a marker, calls consume() and
// then looks at the notices, the preferences and the disk.
class PendingMarkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink appends to a member, so TearDown takes it off before the fixture is destroyed.
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
        ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/Contents")));
        // An empty file is enough: several tests check afterwards that it is still there, to show
        // that the running bundle was not touched.
        QFile plist(bundle + QStringLiteral("/Contents/Info.plist"));
        ASSERT_TRUE(plist.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QDir().mkpath(Paths::appSupportDir()));
    }
    void TearDown() override { setAppLogListSink({}); }

    // Makes folders inside the path as well, so deleting such a backup has to be recursive.
    QString makeDir(const QString &path)
    {
        EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/Contents/MacOS")));
        return path;
    }
    // A backup stands beside the bundle and ends in a number of seconds. Both the folder and the
    // digits are needed for it to be deleted.
    QString backupPath(qint64 seconds) const
    {
        return root.file(QStringLiteral("Applications/Brindlewave.app.bak.%1").arg(seconds));
    }
    // A pending marker has two parts, the file and its path in the preferences, and this writes
    // both. The bytes are returned because the attempt's id is a hash over exactly these.
    QByteArray placeMarker(const QByteArray &bytes)
    {
        QFile f(markerFile);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        EXPECT_TRUE(prefs.setString(kMarkerKey, markerFile));
        return bytes;
    }
    QByteArray placeMarker(const MarkerFields &fields) { return placeMarker(markerBytes(fields)); }

    // Runs one start's reading of the marker to its end. A package of std::nullopt stands for
    // unavailable package information, and authorized is the answer to the question whether the
    // core has its rights. Failure texts and the stale notice land in the same list.
    MarkerEnding consume(std::optional<PackageInfo> package = PackageInfo{"2.0.0", "130", {}},
                         bool authorized = true)
    {
        MarkerConsumerCallbacks callbacks;
        callbacks.onFailed = [this](const QString &t) { notices.append(t); };
        callbacks.onSuidMissing = [this] { ++suidPrompts; };
        callbacks.onStale = [this] { notices.append(QString::fromUtf8(kStaleMarkerNotice)); };
        MarkerConsumerNeighbours n;
        n.packageInfo = [package] { return package; };
        n.isCoreAuthorized = [authorized]() -> QCoro::Task<bool> { co_return authorized; };
        return runTask(consumePendingMarker(std::move(callbacks), std::move(n)));
    }
    // Both parts have to be gone; a path left without its file would count as an unusable marker
    // at the next start.
    bool markerGone() const { return !QFileInfo::exists(markerFile) && !prefs.contains(kMarkerKey); }
    // The queued clean-up and purges have run.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return scheduledBackupDeletions().isEmpty(); }));
        // A flush is first scheduled and then in flight, so both must be false. This watches the
        // fixture's own store only; a test that installs another one has to wait for that itself.
        ASSERT_TRUE(waitUntil([&] { return !store.flushScheduled() && !store.flushInFlight(); }));
    }
    // Reads the journal back from the preferences, so it shows what the next start would find and
    // not what the store holds in memory. Missing and undecodable text both give std::nullopt.
    std::optional<MacosUpdateHandoffRecord> storedRecord() const
    {
        const auto text = prefs.getString(QString::fromLatin1(kHandoffRecordKey));
        if (!text)
            return std::nullopt;
        auto decoded = decodeHandoffRecord(*text);
        return decoded ? std::optional(*decoded) : std::nullopt;
    }
    bool logged(const QString &part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); });
    }

    // The order of the members matters: root comes before the paths made from it, and each
    // override comes after the object it points to, so that it is undone first.
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::ScopedFakeClock fakeClock;
    PendingUpgradeService outcome;
    ScopedOverride<PendingUpgradeService *> useOutcome{installedPendingUpgradeService(), &outcome};
    MacosUpdateHandoffStore store;
    ScopedOverride<MacosUpdateHandoffStore *> useStore{installedMacosUpdateHandoffStore(), &store};
    QString bundle = root.file(QStringLiteral("Applications/Brindlewave.app"));
    // The bundle path is read when the function is called, not when the override is made.
    ScopedOverride<RunningBundleRoot> useBundle{installedRunningBundleRoot(),
                                                [this]() -> std::optional<QString> { return bundle; }};
    QString markerFile = root.file(QStringLiteral("support/macos_pending_update.json"));
    QStringList lines;
    QStringList notices;
    int suidPrompts = 0;
};

// Markers and backup names count in whole seconds, so the fake clock's milliseconds are divided
// and the rest dropped: 1999 ms is second 1.
qint64 nowSeconds()
{
    return bw::clock().nowMs() / 1000;
}

// The missing authorisation changes only the ending and the prompt. The new build is running in
// both rounds, so the clean-up is the same.
TEST_F(PendingMarkerTest, AnOkMarkerForTheRunningBuildClearsTheOutcomeAndDeletesTheBackupAndTheMarker)
{
    for (const bool authorized : {true, false}) {
        SCOPED_TRACE(authorized);
        suidPrompts = 0;
        const QString backup = makeDir(backupPath(nowSeconds() - 30));
        // The same name with .app added is a second form of the backup, and it has to go together
        // with the first although the marker does not name it.
        const QString twin = makeDir(backup + QStringLiteral(".app"));
        // Traces of an earlier failure are planted first; without them the checks that they are
        // gone would prove nothing.
        ASSERT_TRUE(prefs.setInt(kFailureBuildKey, 130));
        ASSERT_TRUE(prefs.setInt(kFailureCountKey, 1));
        outcome.persistUpgradeOutcome({PendingUpgradeStatus::failedOnce, "2.0.0", 1, 0, 130, std::nullopt});
        outcome.hideForThisLaunch();
        placeMarker(MarkerFields{.backup = backup, .queuedAt = nowSeconds()});

        EXPECT_EQ(consume(PackageInfo{"2.0.0", "130", {}}, authorized),
                  authorized ? MarkerEnding::success : MarkerEnding::suidMissing);
        EXPECT_EQ(suidPrompts, authorized ? 0 : 1);
        EXPECT_FALSE(prefs.contains(kFailureBuildKey));
        EXPECT_FALSE(prefs.contains(kFailureCountKey));
        EXPECT_FALSE(prefs.contains(kOutcomeKey));
        // The stored key and the value in memory are separate, so both are checked.
        EXPECT_EQ(outcome.outcome(), UpdateOutcomeMarker{});
        EXPECT_FALSE(outcome.hiddenForThisLaunch());
        EXPECT_TRUE(notices.isEmpty());
        // The ending comes back before the backup is deleted, so the disk is looked at only after
        // the queue has run dry.
        settle();
        EXPECT_FALSE(QFileInfo::exists(backup));
        EXPECT_FALSE(QFileInfo::exists(twin));
        EXPECT_TRUE(markerGone());
        EXPECT_TRUE(QFileInfo::exists(bundle));
    }
}

// The running build equals the expected one here, so it is the marker's status that makes this a
// failure.
TEST_F(PendingMarkerTest, AFailedCopyIsToldWithItsLogAndRecordedOnce)
{
    const QString log = root.file(QStringLiteral("support/macos_update_helper_1767225000.log"));
    placeMarker(MarkerFields{.status = QStringLiteral("cp_failed"), .err = QStringLiteral("cp: disk full"),
                             .helperLog = log});
    EXPECT_EQ(consume(), MarkerEnding::failure);
    EXPECT_EQ(notices, QStringList{QStringLiteral("上次升级未完成（cp_failed）。日志：") + log});
    EXPECT_EQ(outcome.outcome().status, PendingUpgradeStatus::failedOnce);
    // The outcome names the build the marker expected, since that is the one whose install failed.
    EXPECT_EQ(outcome.outcome().build, 130);
    EXPECT_EQ(outcome.outcome().count, 1);
    EXPECT_TRUE(prefs.contains(kOutcomeKey));
    // With no backup named the marker goes at once, not on a later turn.
    EXPECT_TRUE(markerGone());
    // The script's error text goes to the log; the notice gives only the status and where the log
    // lies.
    EXPECT_TRUE(logged("[macos_dmg_updater] helper failed: status=cp_failed err=cp: disk full"));
}

// A failed install starts the build that ran it again, so its marker is read
// by a build below the one it expected: the user is told the failure, not that
// the update did not take. Read by a build past it, the marker is stale.
TEST_F(PendingMarkerTest, AFailedInstallIsToldToTheBuildItLeftAndIsStaleToALaterOne)
{
    struct Row
    {
        const char *status;
        PackageInfo running;
        MarkerEnding ending;
    };
    // The markers expect build 130. Status verify_failed read by 129 is a failure and read by 131
    // is stale, while status ok read by 129 is stale because the swap is not there.
    const Row rows[] = {
        {"verify_failed", PackageInfo{"1.9.0", "129", {}}, MarkerEnding::failure},
        {"parent_alive", PackageInfo{"1.9.0", "129", {}}, MarkerEnding::failure},
        // The last move found the app's place taken: the old build came back.
        {"mv_failed", PackageInfo{"1.9.0", "129", {}}, MarkerEnding::failure},
        {"verify_failed", PackageInfo{"2.1.0", "131", {}}, MarkerEnding::stale},
        {"ok", PackageInfo{"1.9.0", "129", {}}, MarkerEnding::stale},
    };
    const QString log = root.file(QStringLiteral("support/macos_update_helper_1767225000.log"));
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.status) + " read by " + row.running.version.toStdString());
        notices.clear();
        // Clears the last row's outcome, so the status checked below is this row's own.
        outcome.resetUpgradeOutcome();
        // Only a name: no folder is made. The marker then goes on a later turn, and the test has
        // to wait for it.
        const QString backup = backupPath(nowSeconds() - 30);
        placeMarker(MarkerFields{.status = QString::fromLatin1(row.status), .err = QStringLiteral("why"), .backup = backup,
                                 .helperLog = log});
        EXPECT_EQ(consume(row.running), row.ending);
        const bool failed = row.ending == MarkerEnding::failure;
        EXPECT_EQ(notices, QStringList{failed ? QStringLiteral("上次升级未完成（%1）。日志：%2").arg(QLatin1String(row.status), log)
                                              : QString::fromUtf8(kStaleMarkerNotice)});
        EXPECT_EQ(outcome.outcome().status, failed ? PendingUpgradeStatus::failedOnce : PendingUpgradeStatus::staleMarker);
        EXPECT_EQ(outcome.outcome().build, 130);
        ASSERT_TRUE(waitUntil([&] { return markerGone(); }));
        EXPECT_TRUE(QFileInfo::exists(bundle + QStringLiteral("/Contents/Info.plist")));
    }
}

// A tripped breaker says more than a stale marker, so for the same build it stays, count 3
// included. Without it the outcome becomes staleMarker with count 0.
TEST_F(PendingMarkerTest, AMarkerForAnotherVersionIsStaleAndKeepsATrippedBreakerOfThatBuild)
{
    for (const bool tripped : {false, true}) {
        SCOPED_TRACE(tripped);
        notices.clear();
        outcome.resetUpgradeOutcome();
        if (tripped)
            outcome.recordBreakerTripped(3, "2.0.0", 120);
        placeMarker(MarkerFields{.expectedVersion = QStringLiteral("2.0.0"), .expectedBuild = QStringLiteral("120")});
        // The status is ok, but build 119 runs where 120 was expected, so the update did not take
        // effect.
        EXPECT_EQ(consume(PackageInfo{"1.9.0", "119", {}}), MarkerEnding::stale);
        EXPECT_EQ(notices, QStringList{"上次升级未生效，可重新尝试"});
        EXPECT_EQ(outcome.outcome().status,
                  tripped ? PendingUpgradeStatus::breakerTripped : PendingUpgradeStatus::staleMarker);
        EXPECT_EQ(outcome.outcome().build, 120);
        EXPECT_EQ(outcome.outcome().count, tripped ? 3 : 0);
        ASSERT_TRUE(waitUntil([&] { return markerGone(); }));
    }
    EXPECT_TRUE(logged("[macos_dmg_updater] stale marker (expected=2.0.0+120 current=1.9.0+119), notifying user "
                       "and scheduling cleanup"));
}

// The authorisation check would answer true here, so the prompt comes from the marker's own
// status. The failure recorded beforehand is wiped as after a success, and no failure notice
// appears.
TEST_F(PendingMarkerTest, ASetUidOnlyFailureCountsAsASwapAndAsksForTheAuthorisation)
{
    outcome.recordInAppFailure("2.0.0", 130);
    placeMarker(MarkerFields{.status = QStringLiteral("chmod_failed")});
    EXPECT_EQ(consume(), MarkerEnding::suidMissing);
    EXPECT_EQ(suidPrompts, 1);
    EXPECT_EQ(outcome.outcome(), UpdateOutcomeMarker{});
    EXPECT_TRUE(notices.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return markerGone(); }));
}

TEST_F(PendingMarkerTest, AnUnreadableMarkerIsDeletedAndTheInstallCountsAsUnusable)
{
    // In turn: no JSON, JSON that is not an object, a member of the wrong type, and bytes that are
    // not valid UTF-8.
    const QByteArray unreadable[] = {
        "this is not json {",
        "[\"status\", \"ok\"]",
        "{\"status\": \"ok\", \"backup\": 7}",
        "{\"status\": \"ok\", \"helper_log\": \"\xff\xfe\"}",
    };
    for (const QByteArray &bytes : unreadable) {
        SCOPED_TRACE(bytes.toStdString());
        // The unusable flag belongs to the store, so each round takes a new one; otherwise the
        // first round's flag would satisfy the later checks.
        MacosUpdateHandoffStore fresh;
        const ScopedOverride<MacosUpdateHandoffStore *> useFresh(installedMacosUpdateHandoffStore(), &fresh);
        placeMarker(bytes);
        EXPECT_EQ(consume(), MarkerEnding::unusable);
        // Checked without waiting: an unreadable marker goes before consume() returns.
        EXPECT_TRUE(markerGone());
        EXPECT_TRUE(fresh.markerUnusable());
        EXPECT_TRUE(notices.isEmpty());
        EXPECT_EQ(outcome.outcome(), UpdateOutcomeMarker{});
    }
    EXPECT_TRUE(logged("[macos_dmg_updater] marker parse failed: "));

    // A stored path whose file is gone: unusable too, and the path goes.
    MacosUpdateHandoffStore fresh;
    const ScopedOverride<MacosUpdateHandoffStore *> useFresh(installedMacosUpdateHandoffStore(), &fresh);
    ASSERT_TRUE(prefs.setString(kMarkerKey, root.file(QStringLiteral("support/nothing.json"))));
    EXPECT_EQ(consume(), MarkerEnding::unusable);
    EXPECT_FALSE(prefs.contains(kMarkerKey));
    EXPECT_TRUE(fresh.markerUnusable());

    // No path stored: no update pending, settlements are dropped from now on.
    MacosUpdateHandoffStore none;
    const ScopedOverride<MacosUpdateHandoffStore *> useNone(installedMacosUpdateHandoffStore(), &none);
    // The step before removed the stored path, which is what makes this start one without a
    // marker.
    EXPECT_EQ(consume(), MarkerEnding::noMarker);
    EXPECT_TRUE(none.noUpdatePending());
}

TEST_F(PendingMarkerTest, AMarkerReadWithoutPackageInformationStaysAndNamesTheSameAttemptNextStart)
{
    const QString backup = makeDir(backupPath(nowSeconds() - 30));
    const QByteArray bytes = placeMarker(MarkerFields{.backup = backup, .queuedAt = nowSeconds() - 5});
    // The id is the hash of the marker file's bytes. As long as the file stays untouched, a later
    // start arrives at the same id and adds to the same attempt.
    const QString id = QStringLiteral("sha256:") +
                       QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // Proxy settlements of the first run arrive before the marker is read.
    store.recordProxySettlement(makeG1SkipSettlement("first-1", bw::clock().localNow(), 7890, std::nullopt));
    store.recordProxySettlement(makeG1SkipSettlement("first-2", bw::clock().localNow(), 7890, std::nullopt));

    // Without package information nothing can be compared, so the file, its path and the backup
    // all stay, while the journal is written already.
    EXPECT_EQ(consume(std::nullopt), MarkerEnding::deferred);
    settle();
    EXPECT_TRUE(QFileInfo::exists(markerFile));
    EXPECT_TRUE(prefs.contains(kMarkerKey));
    EXPECT_TRUE(QFileInfo::exists(backup));
    EXPECT_TRUE(logged("packageInfo unavailable; deferring marker consume to next cold start"));
    const auto first = storedRecord();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->attempts.size(), 1);
    EXPECT_EQ(first->attempts[0].attemptId, id);
    EXPECT_EQ(first->attempts[0].install.backup, backup);
    // The two settlements that came in before the marker was read have been attached to its
    // attempt.
    EXPECT_EQ(first->attempts[0].settlements.size(), 2);

    // The next start: a new store reads the journal and the same marker.
    fakeClock->advance(60000);
    // A new store stands for the new process: what it knows of the first run comes from the
    // preferences.
    MacosUpdateHandoffStore next;
    const ScopedOverride<MacosUpdateHandoffStore *> useNext(installedMacosUpdateHandoffStore(), &next);
    next.recordProxySettlement(makeG1SkipSettlement("second-1", bw::clock().localNow(), 7890, std::nullopt));
    EXPECT_EQ(consume(), MarkerEnding::success);
    // settle() looks at the fixture's store, so this one's flush is waited for here.
    ASSERT_TRUE(waitUntil([&] { return !next.flushScheduled() && !next.flushInFlight(); }));
    settle();
    const auto second = storedRecord();
    ASSERT_TRUE(second);
    ASSERT_EQ(second->attempts.size(), 1);
    EXPECT_EQ(second->attempts[0].attemptId, id);
    QStringList settled;
    for (const SystemProxySettlement &s : second->attempts[0].settlements)
        settled.append(s.settlementId);
    // The new settlement is added after the old ones, with none lost and none doubled.
    EXPECT_EQ(settled, (QStringList{"first-1", "first-2", "second-1"}));
    EXPECT_TRUE(markerGone());
    EXPECT_FALSE(QFileInfo::exists(backup));
}

// A time in the future does not spoil the install's success. The journal marks queued_at and takes
// the present time for createdAt, which can be compared exactly because the test leaves the clock
// where it is.
TEST_F(PendingMarkerTest, AQueuedTimeAnHourAheadIsFlaggedInTheJournal)
{
    placeMarker(MarkerFields{.queuedAt = nowSeconds() + 3600});
    EXPECT_EQ(consume(), MarkerEnding::success);
    settle();
    const auto record = storedRecord();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->attempts.size(), 1);
    EXPECT_EQ(record->attempts[0].install.truncatedFields, QStringList{"queued_at"});
    EXPECT_EQ(record->attempts[0].createdAt.toMSecsSinceEpoch(), bw::clock().nowMs());
}

TEST_F(PendingMarkerTest, ABackupOutsideTheBundlesFolderOrNotNamedLikeOneIsNeverDeleted)
{
    // The right name in the wrong folder; the next two are the right folder with another app's
    // name, and with a suffix that is not a number.
    const QString elsewhere = makeDir(root.file(QStringLiteral("Documents/Brindlewave.app.bak.1767220000")));
    const QString foreign = makeDir(root.file(QStringLiteral("Applications/Notes.app")));
    const QString lookalike = makeDir(root.file(QStringLiteral("Applications/Brindlewave.app.bak.x")));
    // Begins with the bundle's folder as text, but the .. leads to the Documents backup made
    // above, so comparing the start of the path would not be enough.
    const QString dotted = root.file(QStringLiteral("Applications/../Documents/Brindlewave.app.bak.1767220000"));
    const QString targets[] = {elsewhere, foreign, lookalike, dotted, bundle};
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        // Each target needs its own refusal line, not one left from the round before.
        lines.clear();
        placeMarker(MarkerFields{.backup = target});
        EXPECT_EQ(consume(), MarkerEnding::success);
        settle();
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_TRUE(QFileInfo::exists(bundle + QStringLiteral("/Contents/Info.plist")));
        EXPECT_TRUE(logged(QStringLiteral("[macos_dmg_updater] backup cleanup refused for ") + target));
        // A refused backup does not hold the marker back, so the same refusal is not repeated at
        // the next start.
        EXPECT_TRUE(markerGone());
    }
}

} // namespace
