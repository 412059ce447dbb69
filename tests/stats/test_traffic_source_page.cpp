// The traffic-source page's state and actions over a recorder on a fake
// clock, with the preferences, the save dialog and the clear confirmation
// replaced.

#include "stats/traffic_source_page_model.h"

#include "platform/paths.h"
#include "platform/preferences.h"
#include "support/fake_save_file_dialog.h"
#include "support/memory_preferences.h"
#include "recorder_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::ScopedFakeClock;

// 2024-05-01 12:30 local (Asia/Shanghai).
const qint64 kNowMs = QDateTime::fromString(QStringLiteral("2024-05-01T12:30:00+08:00"), Qt::ISODate)
                          .toMSecsSinceEpoch();

// The tests compare these texts for exact equality, so a change of wording on the page has to be
// made here as well. The first three explain why nothing is being recorded; the last two belong to
// a recorder that has loaded.
const QString kStatusOff = QStringLiteral("记录已关闭。开启后将在连接期间抽样记录本机的持续流量来源。");
const QString kStatusOtherInstance = QStringLiteral("本次运行检测到可能有另一个实例，已暂停记录；重启应用后自动恢复。");
const QString kStatusReadFailed = QStringLiteral("读取本机记录失败，本次会话暂停记录。已有的历史不会被覆盖。");
const QString kStatusRunning = QStringLiteral("尚未捕获到持续流量来源；短时连接可能未被记录。");
const QString kStatusIdle = QStringLiteral("未连接期间不采集。");

// Builds the page model over the base fixture's recorder and replaces the preferences, the save
// dialog and the confirmation. Each replacement is declared before the override that points at it:
// members are destroyed in reverse order, so the override goes first and does not outlive the
// object whose address it holds.
class TrafficSourcePageTest : public RecorderFixture
{
protected:
    TrafficSourcePageTest() : RecorderFixture(kNowMs) {}

    // The model refers to the recorder and its hooks capture this fixture, so it has to go before
    // the base class takes the recorder down.
    void TearDown() override
    {
        model.reset();
        RecorderFixture::TearDown();
    }

    // Drives an action to its end on the fake clock, then settles, so that the checks after it
    // also see work the action set off without waiting for it.
    void run(QCoro::Task<> task)
    {
        bw::test::runTaskWithFakeClock(*clock, std::move(task));
        settle();
    }
    // Puts proxied bytes straight into the bucket of the current hour, without a sampling tick. It
    // marks the history dirty but does not bump the revision, so a page that is already open shows
    // the bytes only after bumpRecorderRevision().
    void addProxied(const QString &process, qint64 up, qint64 down)
    {
        HourBucket &hour = currentHourBucket(*recorder.history, recorder.dirtyMarker());
        // The download figure goes in second and the upload figure last, the reverse of this
        // helper's own parameters. Both are qint64, so a swap would compile without a word.
        addTrafficDelta(hour, down, QStringLiteral("example.test"), QStringLiteral("node-a"), process,
                        TrafficRouteClass::proxy, QStringLiteral("MATCH"), up);
        recorder.markHistoryDirty();
    }
    // A stored history with traffic today, written by a recording run.
    void seedStoredHistory()
    {
        startAndLoad();
        addProxied(QStringLiteral("curl"), 1000, 2000);
        // Stopping is what puts the added bytes on disk, and the file check below relies on it. An
        // ASSERT in a helper leaves only the helper, so the calling test would still go on after a
        // failure here.
        recorder.stopTrafficSampleRecorder();
        settle();
        ASSERT_TRUE(QFile::exists(usageFile()));
    }
    // The 7 in the name goes with the 7 that the tests pass to startTrafficSampling(). The
    // expected event texts repeat the same file name.
    QString usageFile() const { return QDir(trafficSampleDirPath()).filePath(QStringLiteral("u7.bin")); }
    static QString trafficSampleDirPath()
    {
        return bw::test::runTask(trafficSampleDir());
    }
    // Opens a fresh page and waits for what opening starts. A second call destroys the previous
    // model, so a reference returned earlier must not be used after it.
    TrafficSourcePageModel &openPage()
    {
        TrafficSourcePageHooks hooks;
        // The hook reads proxyRuns each time it is called, so it follows a later change of the
        // flag.
        hooks.readIsStart = [this] { return proxyRuns; };
        // Stands in for the confirmation. True confirms, false declines and an empty optional is a
        // dialog that was dismissed; the counter shows whether the page asked at all.
        hooks.confirmClear = [this]() -> QCoro::Task<std::optional<bool>> {
            ++confirmations;
            std::optional<bool> a = confirmAnswer;
            co_return a;
        };
        model = std::make_unique<TrafficSourcePageModel>(recorder, std::move(hooks));
        model->open();
        settle();
        return *model;
    }
    std::optional<bool> storedPreference() const
    {
        return prefs.getBool(QString::fromLatin1(kTrafficSampleEnabledKey));
    }

    bw::test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    bw::test::FakeSaveFileDialog dialog;
    ScopedOverride<SaveFileDialog *> useDialog{installedSaveFileDialog(), &dialog};
    std::unique_ptr<TrafficSourcePageModel> model;
    // Confirming is the default, so a test has to set this only when it wants a refusal or a
    // dismissal.
    std::optional<bool> confirmAnswer = true;
    int confirmations = 0;
};

TEST_F(TrafficSourcePageTest, OpeningWithRecordingOffHydratesForViewing)
{
    seedStoredHistory();
    ASSERT_TRUE(prefs.setBool(QString::fromLatin1(kTrafficSampleEnabledKey), false));
    // With recording off the recorder starts without loading, although a file exists. The
    // assertion that there is no history proves that the figures seen later were loaded by opening
    // the page.
    recorder.startTrafficSampling(7, false);
    settle();
    ASSERT_FALSE(recorder.history);

    TrafficSourcePageModel &page = openPage();
    EXPECT_FALSE(page.recordingSwitch());
    ASSERT_TRUE(page.view());
    EXPECT_FALSE(page.showStatusCard());
    EXPECT_EQ(page.view()->proxy, (UpDownBytes{1000, 2000}));
    // The time is the start of the newest hour that holds data, not the current time: the clock
    // stands at 12:30 and the bytes lie in the 12:00 bucket.
    EXPECT_EQ(page.headerText(), QStringLiteral("当前设备 · 数据更新至 12:00 · 本地加密保存最近 90 天"));
    // Loading for viewing must not start sampling, since the user has recording switched off.
    EXPECT_FALSE(recorder.sampleTimer);
}

TEST_F(TrafficSourcePageTest, EachRevisionRebuildsAndClosingStopsListening)
{
    startAndLoad();
    TrafficSourcePageModel &page = openPage();
    EXPECT_TRUE(page.showStatusCard());
    EXPECT_EQ(page.statusText(), kStatusIdle);

    addProxied(QStringLiteral("curl"), 10, 0);
    recorder.bumpRecorderRevision();
    ASSERT_TRUE(page.view());
    EXPECT_EQ(page.view()->proxy.up, 10);
    EXPECT_EQ(page.viewMap().value("rows").toList().size(), 1);

    // A closed page keeps its last view. The recorder now holds 15 bytes of upload, but the view
    // stays at 10 because the second revision no longer reaches it.
    page.close();
    addProxied(QStringLiteral("curl"), 5, 0);
    recorder.bumpRecorderRevision();
    EXPECT_EQ(page.view()->proxy.up, 10);
}

TEST_F(TrafficSourcePageTest, TheStatusCardShowsTheFirstTextThatApplies)
{
    struct Case
    {
        bool preferenceOn;
        bool recordingEnabled;
        TrafficHydrateState hydrate;
        bool proxyRunning;
        QString text;
    };
    // The rows run in order of priority, and the first three share a failed read and a running
    // proxy. The first row therefore meets the conditions of the later texts too and still shows
    // the switched-off text; each following row removes the condition that won before it.
    const Case cases[] = {
        {false, false, TrafficHydrateState::stoppedTransient, true, kStatusOff},
        {true, false, TrafficHydrateState::stoppedTransient, true, kStatusOtherInstance},
        {true, true, TrafficHydrateState::stoppedTransient, true, kStatusReadFailed},
        {true, true, TrafficHydrateState::ok, true, kStatusRunning},
        {true, true, TrafficHydrateState::ok, false, kStatusIdle},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(prefs.setBool(QString::fromLatin1(kTrafficSampleEnabledKey), c.preferenceOn));
        // The recorder's fields are set directly, with no real lock conflict or failed read, and
        // before the page opens so that it starts from them.
        recorder.recordingEnabled = c.recordingEnabled;
        recorder.hydrateState = c.hydrate;
        proxyRuns = c.proxyRunning;
        TrafficSourcePageModel &page = openPage();
        EXPECT_TRUE(page.showStatusCard());
        EXPECT_EQ(page.statusText(), c.text);
        // The warning means that the preference asks for recording while the recorder is off,
        // which holds for the second row alone.
        EXPECT_EQ(page.otherInstanceWarning(), c.preferenceOn && !c.recordingEnabled);
    }
}

TEST_F(TrafficSourcePageTest, RangeBarTapsAndBackToOverview)
{
    startAndLoad();
    addProxied(QStringLiteral("curl"), 10, 20);
    TrafficSourcePageModel &page = openPage();
    EXPECT_EQ(page.range(), TrafficRange::month);

    page.chooseRange(int(TrafficRange::week));
    // Seven bars end with today, so index 6 is 2024-05-01 and index 2 is 2024-04-27.
    ASSERT_EQ(page.view()->bars.size(), 7);
    page.tapBar(6);
    EXPECT_EQ(page.selectedDayKey(), QStringLiteral("2024-05-01"));
    EXPECT_TRUE(page.view()->dayDetail);
    EXPECT_EQ(page.viewMap().value("selectedBarIndex").toInt(), 6);
    // A second tap on the selected bar takes the selection back.
    page.tapBar(6);
    EXPECT_FALSE(page.selectedDayKey());

    // An unrecorded day: marked, but no day section.
    page.tapBar(2);
    EXPECT_EQ(page.selectedDayKey(), QStringLiteral("2024-04-27"));
    EXPECT_FALSE(page.view()->dayDetail);
    page.backToOverview();
    EXPECT_FALSE(page.selectedDayKey());

    page.tapBar(6);
    // Changing the range drops the selected day, because a bar index means a different day in
    // another range.
    page.chooseRange(int(TrafficRange::month));
    EXPECT_FALSE(page.selectedDayKey());

    page.chooseRange(int(TrafficRange::day));
    // In the range of today the bars are hours and carry no day, so a tap selects nothing.
    page.tapBar(3);
    EXPECT_FALSE(page.selectedDayKey());
}

TEST_F(TrafficSourcePageTest, ExportWritesTheReportAndShowsTheOutcome)
{
    startAndLoad();
    addProxied(QStringLiteral("curl"), 1536, 0);
    TrafficSourcePageModel &page = openPage();

    // Neither out nor nested has been created, so the export has to make the missing folders
    // itself.
    const QString target = root.file(QStringLiteral("out/nested/report.txt"));
    dialog.answer = target;
    // Runs while the dialog is up, which shows that busy is set before the user picks a file and
    // not just for the write.
    dialog.whileOpen = [&] { EXPECT_TRUE(page.busy()); };
    run(page.exportTrafficSourceReport());
    EXPECT_EQ(dialog.proposed, QStringLiteral("流量来源诊断_2024-05-01.txt"));
    EXPECT_EQ(dialog.directory, Paths::downloadsDir());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file must hold the report built from the view on screen, byte for byte in UTF-8. The
    // next two checks rule out a byte order mark and line endings translated to CRLF.
    EXPECT_EQ(bytes, buildTrafficSourceReport(*page.view()).toUtf8());
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(bytes.contains('\r'));
    // 1536 bytes are 1.5 times 1024, hence 1.5 KB.
    EXPECT_TRUE(bytes.contains("\n1. curl  1.5 KB"));
    EXPECT_EQ(page.message(), QStringLiteral("报告已导出"));
    EXPECT_FALSE(page.busy());

    // A cancel removes the earlier message.
    dialog.answer.reset();
    run(page.exportTrafficSourceReport());
    EXPECT_FALSE(page.message());

    // A refused write: logged, busy cleared, nothing shown.
    ASSERT_TRUE(QFile(root.file(QStringLiteral("blocker"))).open(QIODevice::WriteOnly));
    dialog.answer = root.file(QStringLiteral("blocker/report.txt"));
    run(page.exportTrafficSourceReport());
    EXPECT_FALSE(page.busy());
    EXPECT_FALSE(page.message());
    EXPECT_EQ(logs.filter(QStringLiteral("[traffic-sample] export failed: ")).size(), 1);

    // Without a history there is nothing to export.
    recorder.stopTrafficSampleRecorder();
    // The counter must not move: with no history the export ends before it opens the dialog,
    // rather than asking for a file and then writing nothing.
    const int opened = dialog.opened;
    run(page.exportTrafficSourceReport());
    EXPECT_EQ(dialog.opened, opened);
}

TEST_F(TrafficSourcePageTest, ClearWhileRecording)
{
    proxyRuns = true;
    startAndLoad();
    addProxied(QStringLiteral("curl"), 10, 20);
    run(recorder.enqueueFlush());
    ASSERT_TRUE(QFile::exists(usageFile()));
    TrafficSourcePageModel &page = openPage();
    // Index 89 is today in the default range of 90 days. The selection is made so that the clear
    // can be seen to remove it.
    page.tapBar(89);
    // Uses up 40 seconds of the running interval. A timer that the clear did not restart would
    // then fire within the next kSampleIntervalMs - 1 and show up as an early fetch below.
    clock->advance(40'000);
    settle();
    ASSERT_EQ(fetches, 0);

    events.clear();
    QCoro::Task<> earlier = recorder.enqueueTrafficSampleOp([this]() -> QCoro::Task<> {
        events.append(QStringLiteral("earlier"));
        co_return;
    });
    // A QCoro task starts running when it is called, up to its first real suspension. The checks
    // that follow therefore see the state before the queued file work has run.
    QCoro::Task<> clearing = page.confirmClearTrafficRecords();
    // Memory is empty at once, the file set goes after the work queued before.
    ASSERT_TRUE(recorder.history);
    EXPECT_TRUE(recorder.history->hours.isEmpty() && recorder.history->days.isEmpty());
    EXPECT_TRUE(page.busy());
    run(std::move(clearing));
    EXPECT_EQ(events, (QStringList{QStringLiteral("earlier"), QStringLiteral("delete u7.bin")}));
    EXPECT_FALSE(QFile::exists(usageFile()));
    // The next tick comes a full delay after the clear, not where it was due.
    clock->advance(kSampleIntervalMs - 1);
    settle();
    EXPECT_EQ(fetches, 0);
    clock->advance(1);
    settle();
    EXPECT_EQ(fetches, 1);
    EXPECT_FALSE(page.busy());
    EXPECT_FALSE(page.selectedDayKey());
    EXPECT_EQ(page.message(), QStringLiteral("已清空本机记录"));
    EXPECT_TRUE(page.showStatusCard());
    // Nothing may be left to flush after a clear, or the file just deleted could be written again.
    EXPECT_FALSE(recorder.dirty);
}

TEST_F(TrafficSourcePageTest, ClearBeforeLoadingStartsAHydrateAndADismissalChangesNothing)
{
    seedStoredHistory();
    // The failed read leaves a file on disk and no history in memory, the state in which a clear
    // cannot simply empty the buckets.
    readsTransient = true;
    recorder.startTrafficSampling(7, true);
    settle();
    ASSERT_FALSE(recorder.history);
    readsTransient = false;
    TrafficSourcePageModel &page = openPage();

    // First a dismissed dialog, then a declined one. Both must leave the file and the message
    // alone, and the count of 2 shows that the question was really put each time.
    confirmAnswer.reset();
    run(page.confirmClearTrafficRecords());
    confirmAnswer = false;
    run(page.confirmClearTrafficRecords());
    EXPECT_EQ(confirmations, 2);
    EXPECT_TRUE(QFile::exists(usageFile()));
    EXPECT_FALSE(page.message());

    confirmAnswer = true;
    events.clear();
    QCoro::Task<> clearing = page.confirmClearTrafficRecords();
    EXPECT_FALSE(recorder.history);
    run(std::move(clearing));
    // The delete has to come before the read, otherwise the hydrate would bring the old traffic
    // back. value(0) yields an empty string when there are no events, so a missing delete fails
    // the comparison without an index error.
    EXPECT_EQ(events.value(0), QStringLiteral("delete u7.bin"));
    EXPECT_TRUE(events.contains(QStringLiteral("read u7.bin")));
    EXPECT_EQ(recorder.hydrateState, TrafficHydrateState::ok);
    ASSERT_TRUE(recorder.history);
    EXPECT_TRUE(recorder.history->hours.isEmpty());
    EXPECT_EQ(page.message(), QStringLiteral("已清空本机记录"));
}

TEST_F(TrafficSourcePageTest, SwitchingOnWithARefusedPreferenceOrAnUncertainLock)
{
    recorder.startTrafficSampling(7, false);
    ASSERT_TRUE(prefs.setBool(QString::fromLatin1(kTrafficSampleEnabledKey), false));
    TrafficSourcePageModel &page = openPage();

    // The preference is saved before the recorder is switched on. When the save is refused the
    // recorder stays off, so the switch and the recorder still agree.
    prefs.refuseWrites(true);
    run(page.toggleTrafficRecording(true));
    EXPECT_FALSE(page.recordingSwitch());
    EXPECT_FALSE(recorder.recordingEnabled);
    EXPECT_EQ(page.message(), QStringLiteral("设置保存失败，未开启记录，请稍后重试"));
    EXPECT_FALSE(page.busy());

    prefs.refuseWrites(false);
    // Here the save succeeds and the recorder refuses. The switch follows the preference and shows
    // on, while recordingEnabled stays false for this run.
    lockUncertain = true;
    run(page.toggleTrafficRecording(true));
    EXPECT_EQ(storedPreference(), true);
    EXPECT_TRUE(page.recordingSwitch());
    EXPECT_FALSE(recorder.recordingEnabled);
    EXPECT_EQ(page.message(),
              QStringLiteral("设置已保存；本次运行检测到可能有另一个实例，暂不记录，重启应用后自动恢复。"));
    EXPECT_TRUE(page.otherInstanceWarning());
    EXPECT_EQ(page.statusText(), kStatusOtherInstance);
    EXPECT_EQ(logs.filter(QStringLiteral("setEnabled(true) blocked: single-instance lock authority uncertain")).size(),
              1);
}

TEST_F(TrafficSourcePageTest, OffThenOnAgainHydratesAnew)
{
    startAndLoad();
    addProxied(QStringLiteral("curl"), 10, 20);
    TrafficSourcePageModel &page = openPage();

    events.clear();
    run(page.toggleTrafficRecording(false));
    // Switching off flushes the pending bytes with exactly one write, and the figures stay visible
    // afterwards.
    EXPECT_EQ(events, (QStringList{QStringLiteral("write u7.bin")}));
    EXPECT_FALSE(recorder.recordingEnabled);
    EXPECT_FALSE(recorder.sampleTimer);
    EXPECT_EQ(storedPreference(), false);
    EXPECT_FALSE(page.recordingSwitch());
    ASSERT_TRUE(page.view());
    EXPECT_EQ(page.view()->proxy, (UpDownBytes{10, 20}));

    events.clear();
    run(page.toggleTrafficRecording(true));
    // Switching on again reads the file anew instead of carrying on with what was shown while
    // recording was off.
    EXPECT_TRUE(events.contains(QStringLiteral("read u7.bin")));
    EXPECT_TRUE(recorder.recordingEnabled);
    EXPECT_EQ(recorder.hydrateState, TrafficHydrateState::ok);
    EXPECT_TRUE(recorder.sampleTimer);
    EXPECT_EQ(storedPreference(), true);
    EXPECT_FALSE(page.message());

    // Switching off with a refused preference stops this run anyway.
    prefs.refuseWrites(true);
    run(page.toggleTrafficRecording(false));
    EXPECT_FALSE(recorder.recordingEnabled);
    // The stored preference is still true from the step before, which is why the message warns
    // about the next start.
    EXPECT_EQ(page.message(), QStringLiteral("本次已停止记录，但设置保存失败，下次启动可能仍会开启"));
}

TEST_F(TrafficSourcePageTest, APageClosedMidActionStillFinishesTheRecorderAndPreferenceWork)
{
    startAndLoad();
    addProxied(QStringLiteral("curl"), 10, 20);
    TrafficSourcePageModel &page = openPage();

    // Closes the page in the middle of the flush that switching off causes. The recorder and the
    // preference must still end up off.
    whileWriting = [&] { page.close(); };
    run(page.toggleTrafficRecording(false));
    EXPECT_FALSE(recorder.recordingEnabled);
    EXPECT_EQ(storedPreference(), false);
    // The closed page is no longer updated, so its switch and busy flag keep the values they had
    // when it closed.
    EXPECT_TRUE(page.recordingSwitch());
    EXPECT_TRUE(page.busy());
    // The hook captures the page by reference, and the next openPage() destroys that page.
    whileWriting = {};

    TrafficSourcePageModel &again = openPage();
    // Recording was switched off above, so it is turned on again to give the second half a live
    // recorder to export from.
    recorder.setEnabled(true);
    settle();
    dialog.answer = root.file(QStringLiteral("closed.txt"));
    dialog.whileOpen = [&] { again.close(); };
    run(again.exportTrafficSourceReport());
    EXPECT_TRUE(QFile::exists(root.file(QStringLiteral("closed.txt"))));
    EXPECT_FALSE(again.message());
    EXPECT_TRUE(again.busy());
}

} // namespace
