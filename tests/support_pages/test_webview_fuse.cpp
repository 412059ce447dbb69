// The support web view's crash fuse over a temporary app root, a fake clock
// and preferences in memory: what a leftover marker counts, when the fuse
// burns, the support gate's freshness, and the clean exit's marker clean-up.

#include "controller/staged_exit.h"
#include "models/records/app_log.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/webview_fuse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Each ago value in the tables below is a multiple of this. The 60LL makes the whole product
// 64-bit.
constexpr qint64 kHourMs = 60LL * 60 * 1000;
const QString kBurnedLine = QStringLiteral(
    "[webview-fuse] fuse BURNED — realtime support disabled on this machine, falling back to browser (user can "
    "re-enable in settings)");

// Fixture that gives each test its own app root, clock and preferences and collects the app log.
// The fuse writes its marker under the root and its counts into prefs, so a test can seed both
// before it builds a WebviewFuse.
class WebviewFuseTest : public ::testing::Test
{
protected:
    WebviewFuseTest()
    {
        // Cuts the "[APP] " prefix off by length, so tests compare lines without it. The sink
        // captures this and must not outlive the fixture.
        setAppLogListSink([this](const Log &l) { logs.append(l.payload.mid(QStringLiteral("[APP] ").size())); });
    }
    // The destructor body runs before the members are destroyed, so no log line can reach logs
    // after it is gone.
    ~WebviewFuseTest() override { setAppLogListSink({}); }

    QString markerPath() const
    {
        return QDir(Paths::appSupportDir()).filePath(QStringLiteral("runtime_logs/webview2_support_active"));
    }
    // A run that dies with its chat open leaves its marker behind.
    void leaveMarker(const QString &stamp)
    {
        // The fuse goes out of scope without deleteSupportMarkerOnExit being called, and the
        // marker file has to survive that.
        WebviewFuse crashedRun;
        crashedRun.writeActiveMarker(stamp);
    }
    void init(WebviewFuse &fuse) { test::runTask(fuse.initAtStartup()); }
    // A missing key reads as an empty list, so an empty result does not show whether the key was
    // ever written.
    QStringList crashTimes() const { return prefs.getStringList(kFuseCrashTimesKey).value_or(QStringList()); }
    void clearPrefs()
    {
        // A failing ASSERT returns from this helper only. The calling test carries on with
        // whatever is left.
        for (const QString &key : prefs.keys())
            ASSERT_TRUE(prefs.remove(key));
    }
    QString joinedLogs() const { return logs.join(QLatin1Char('\n')); }

    // Order matters here: clock and prefs stand before the overrides that hold their addresses, so
    // on destruction the overrides go first.
    test::TempAppRoot root;
    test::FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    QStringList logs;
};

TEST_F(WebviewFuseTest, NoMarkerCountsNothing)
{
    WebviewFuse fuse;
    SupportGate gate(fuse);
    // Until initAtStartup has run, the gate refuses realtime even on a machine with no crash on
    // record.
    EXPECT_FALSE(gate.isRealtimeAllowed());
    init(fuse);
    EXPECT_TRUE(fuse.initialized());
    EXPECT_TRUE(gate.isRealtimeAllowed());
    EXPECT_TRUE(crashTimes().isEmpty());
    EXPECT_FALSE(prefs.contains(kFuseLastCountedRunKey));
}

TEST_F(WebviewFuseTest, LeftoverMarkers)
{
    struct Case
    {
        const char *name;
        QString stamp;
        bool counted;
        QString lastRunAfter;
    };
    const QString last = QStringLiteral("1767225600000001");
    // With the last counted run ending in 0001, the same stamp is skipped, an empty one counts but
    // leaves the last run as it was, and one ending in 0777 counts and becomes the new last run.
    const Case cases[] = {
        {"the run already counted", last, false, last},
        {"an empty marker", QString(), true, last},
        {"a new run", QStringLiteral("1767225600000777"), true, QStringLiteral("1767225600000777")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearPrefs();
        logs.clear();
        // Has to follow clearPrefs, which would wipe it. Without a last run the first row would
        // count as a new crash.
        ASSERT_TRUE(prefs.setString(kFuseLastCountedRunKey, last));
        leaveMarker(c.stamp);
        ASSERT_TRUE(QFileInfo::exists(markerPath()));
        // In Qt's permission flags the two low hex digits are group and others. Owner read and
        // write gives 0x6600, and masked with 0x0077 that is 0.
        EXPECT_EQ((QFileInfo(markerPath()).permissions() & 0x0077).toInt(), 0) << "the marker is private";
        WebviewFuse fuse;
        init(fuse);
        EXPECT_TRUE(fuse.initialized());
        // The marker goes in the skipped case too, otherwise the same leftover would be met again
        // at each start.
        EXPECT_FALSE(QFileInfo::exists(markerPath()));
        EXPECT_EQ(crashTimes().size(), c.counted ? 1 : 0);
        EXPECT_EQ(prefs.getString(kFuseLastCountedRunKey), c.lastRunAfter);
        EXPECT_EQ(logs.contains(QStringLiteral("[webview-fuse] residue marker for already-counted run ") + last +
                                QStringLiteral(" — skipped (stuck marker, not a new crash)")),
                  !c.counted)
            << joinedLogs().toStdString();
    }
}

TEST_F(WebviewFuseTest, EarlierCrashesDecideTheBurn)
{
    struct Case
    {
        const char *name;
        QList<qint64> agoMs;
        bool burns;
        QString countLine;
    };
    // The leftover marker adds a crash at the present time. With 30 h and 2 h ago, the day holds 2
    // and the week 3, so both limits are reached at once. With 25 h ago, the day holds only the
    // new crash and the week 2, so neither is.
    const Case cases[] = {
        {"30 h and 2 h ago", {30 * kHourMs, 2 * kHourMs}, true,
         QStringLiteral("[webview-fuse] suspected WebView2 crash recorded (burst=2/2, weekly=3/3)")},
        {"25 h ago", {25 * kHourMs}, false,
         QStringLiteral("[webview-fuse] suspected WebView2 crash recorded (burst=1/2, weekly=2/3)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearPrefs();
        logs.clear();
        QStringList earlier;
        for (const qint64 ago : c.agoMs)
            earlier.append(QString::number(clock.nowMs() - ago));
        ASSERT_TRUE(prefs.setStringList(kFuseCrashTimesKey, earlier));
        // Seeded as safe so that the check on safe() below shows the burn taking it away, and a
        // start without a burn leaving it.
        ASSERT_TRUE(prefs.setBool(kFuseSafeKey, true));
        leaveMarker(QStringLiteral("42"));
        WebviewFuse fuse;
        init(fuse);
        EXPECT_TRUE(logs.contains(c.countLine)) << joinedLogs().toStdString();
        EXPECT_EQ(logs.contains(kBurnedLine), c.burns);
        EXPECT_EQ(fuse.disabled(), c.burns);
        // A start that does not burn need not write the key, so a missing value is accepted as
        // false.
        EXPECT_EQ(prefs.getBool(kFuseDisabledKey).value_or(false), c.burns);
        EXPECT_EQ(fuse.safe(), !c.burns);
        EXPECT_EQ(SupportGate(fuse).isRealtimeAllowed(), !c.burns);
        EXPECT_EQ(crashTimes().size(), c.agoMs.size() + 1);
    }
}

TEST_F(WebviewFuseTest, TheWeekAndTheBurstAreInclusive)
{
    const qint64 now = clock.nowMs();
    // Of the three inputs, the one exactly at the keep limit stays, the one a millisecond older
    // goes, and the text that is no number is dropped. The tally appends now itself, which makes
    // two kept entries.
    const CrashTally week = tallyCrashTimes({QString::number(now - kFuseCrashKeepMs),
                                             QString::number(now - kFuseCrashKeepMs - 1), QStringLiteral("x")},
                                            now);
    EXPECT_EQ(week.kept, (QList<qint64>{now - kFuseCrashKeepMs, now}));
    // A crash exactly 24 hours old still belongs to the burst, which makes 2 with the present one
    // and burns. One millisecond more leaves a burst of 1.
    const CrashTally day = tallyCrashTimes({QString::number(now - 24 * kHourMs)}, now);
    EXPECT_EQ(day.burst, 2);
    EXPECT_TRUE(day.burns);
    EXPECT_EQ(tallyCrashTimes({QString::number(now - 24 * kHourMs - 1)}, now).burst, 1);
}

TEST_F(WebviewFuseTest, SupportStampIsFreshFor72Hours)
{
    // isSupportActive also depends on the safe flag, so without this the freshness checks below
    // would fail for another reason.
    ASSERT_TRUE(prefs.setBool(kFuseSafeKey, true));
    WebviewFuse fuse;
    SupportGate gate(fuse);
    const QString user = QStringLiteral("17");
    gate.markSupportActive(user);
    // The key ends in the user's id, which is why user 18 is not active below.
    EXPECT_TRUE(prefs.contains(QStringLiteral("support_active_v1_brindlewave_17")));
    EXPECT_FALSE(gate.isSupportActive(user)) << "not before the fuse is loaded";
    init(fuse);
    // Lands exactly on the limit, which still counts as fresh. The single millisecond added below
    // makes the stamp stale.
    clock.advance(kSupportActiveFreshMs);
    EXPECT_TRUE(gate.isSupportActive(user));
    EXPECT_FALSE(gate.isSupportActive(QStringLiteral("18")));
    clock.advance(1);
    EXPECT_FALSE(gate.isSupportActive(user));
    // The old stamp is stale by now, so a new one is set first. Otherwise the false after clearing
    // would prove nothing.
    gate.markSupportActive(user);
    gate.clearSupportActive(user);
    EXPECT_FALSE(gate.isSupportActive(user));
}

TEST_F(WebviewFuseTest, ReenableAfterABurnLeavesTheMachineUnsafe)
{
    ASSERT_TRUE(prefs.setBool(kFuseSafeKey, true));
    // One crash an hour ago and the leftover marker make a burst of 2, enough to burn the fuse at
    // startup.
    ASSERT_TRUE(prefs.setStringList(kFuseCrashTimesKey, {QString::number(clock.nowMs() - kHourMs)}));
    leaveMarker(QStringLiteral("7"));
    WebviewFuse fuse;
    SupportGate gate(fuse);
    init(fuse);
    ASSERT_TRUE(fuse.disabled());
    gate.markSupportActive(QStringLiteral("5"));

    // Re-enabling lifts the disabled flag and empties the crash times, but does not restore the
    // safe flag the burn cleared.
    fuse.reenable();
    EXPECT_TRUE(gate.isRealtimeAllowed());
    EXPECT_FALSE(fuse.safe());
    EXPECT_EQ(prefs.getBool(kFuseDisabledKey), false);
    EXPECT_TRUE(crashTimes().isEmpty());
    EXPECT_FALSE(gate.isSupportActive(QStringLiteral("5")));
    // The stamp set while the fuse was burned was still stored. It only waited for the safe flag.
    fuse.markSafe();
    EXPECT_TRUE(gate.isSupportActive(QStringLiteral("5")));
}

TEST_F(WebviewFuseTest, AFailedStartKeepsRealtimeRefusedUntilALaterOneSucceeds)
{
    leaveMarker(QStringLiteral("9"));
    // The marker is a file and is already written. Only the preferences refuse, so startup finds a
    // crash it cannot store.
    prefs.refuseWrites(true);
    WebviewFuse fuse;
    SupportGate gate(fuse);
    init(fuse);
    EXPECT_FALSE(fuse.initialized());
    EXPECT_FALSE(gate.isRealtimeAllowed());
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "[webview-fuse] initAtStartup failed: prefs flush returned false (fail-open, fuse state kept)")))
        << joinedLogs().toStdString();
    prefs.refuseWrites(false);
    // The same fuse object is started again, so a failed start must leave it able to retry.
    init(fuse);
    EXPECT_TRUE(gate.isRealtimeAllowed());
}

TEST_F(WebviewFuseTest, TwoStartsAtOnceCountOneMarkerOnce)
{
    // An empty stamp never matches the last counted run, so that check cannot hide a double count
    // here.
    leaveMarker(QString());
    WebviewFuse fuse;
    // Both tasks are created before either is waited for, so the second start overlaps the first
    // if that one suspends.
    QCoro::Task<> first = fuse.initAtStartup();
    QCoro::Task<> second = fuse.initAtStartup();
    EXPECT_TRUE(test::waitUntil([&] { return first.isReady() && second.isReady(); }));
    EXPECT_TRUE(fuse.initialized());
    EXPECT_EQ(crashTimes().size(), 1);
}

TEST_F(WebviewFuseTest, CleanExitsDeleteTheMarkerAndAKilledRunIsCountedOnce)
{
    WebviewFuse fuse;
    // Declared before useStep, which installs its address, so the step outlives the override.
    std::function<void()> exitStep = [&fuse] { fuse.deleteSupportMarkerOnExit(); };
    const ScopedOverride<std::function<void()> *> useStep{installedSupportMarkerExitStep(), &exitStep};

    // A process that never computed the path leaves a marker of someone else alone.
    leaveMarker(QStringLiteral("1"));
    clearRunAliveMarkerNow();
    EXPECT_TRUE(QFileInfo::exists(markerPath()));
    (void)QFile::remove(markerPath());

    fuse.writeActiveMarker(QStringLiteral("2"));
    test::runTask(clearRunAliveMarker());
    EXPECT_FALSE(QFileInfo::exists(markerPath())) << "the staged exit";
    fuse.writeActiveMarker(QStringLiteral("3"));
    clearRunAliveMarkerNow();
    EXPECT_FALSE(QFileInfo::exists(markerPath())) << "the synchronous exit";

    // Killed with the chat open: the next start counts it, the one after does not.
    fuse.writeActiveMarker(QStringLiteral("4"));
    // The first start counts stamp 4 and removes the marker, so the second finds nothing. The
    // clean exits above added no crash either, which leaves one in total.
    for (int start = 0; start < 2; ++start) {
        WebviewFuse next;
        init(next);
    }
    EXPECT_EQ(crashTimes().size(), 1);
}

} // namespace
} // namespace bw
