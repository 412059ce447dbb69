// The traffic-source page in a real (offscreen) window over an installed
// recorder holding a seeded history.

#include "stats/traffic_sample_recorder.h"
#include "controls/donut_chart.h"
#include "stats/traffic_source_qml.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"

#include "platform/preferences.h"
#include "support/build_paths.h"

#include <QTest>

namespace bw {
namespace {

// The page sits in a StackView as its initial item. The window is tall because simulated clicks
// land at window coordinates, so the parts a test clicks must lie inside it.
const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 480; height: 1400; visible: true
        StackView {
            anchors.fill: parent
            initialItem: TrafficSourcePage {}
        }
    }
)";

// 2024-05-01 12:30 local (Asia/Shanghai).
const qint64 kNowMs = QDateTime::fromString(QStringLiteral("2024-05-01T12:30:00+08:00"), Qt::ISODate)
                          .toMSecsSinceEpoch();

// Builds the days from oldest to newest, with i counting the days back from today. Days with i % 7
// == 3 are left out, which removes 13 of the 90 (i = 3, 10, up to 87) and leaves unrecorded gaps
// in the chart; today and yesterday are kept.
UsageHistory seededHistory()
{
    UsageHistory h = newUsageHistory(7, 0);
    const QDate today(2024, 5, 1);
    for (int i = 89; i >= 0; --i) {
        if (i % 7 == 3)
            continue;
        DayBucket d;
        d.date = today.addDays(-i).toString(Qt::ISODate);
        // The clock stands at 12:30, so today can have 12 full hours covered.
        d.coveredHours = i == 0 ? 12 : 24;
        for (int hour = 8; hour < 23; ++hour) {
            // Fixed arithmetic gives uneven bars that are the same on every run, so screenshots
            // can be compared. For hour 8 of today, 296 % 90 is 26, which makes 26 KB of upload.
            d.hourlyProxyUp[hour] = (hour * 37 + i * 11) % 90 * 1024;
            d.hourlyProxyDown[hour] = (hour * 53 + i * 7) % 400 * 4096;
            // The day's total is summed from the hourly values, so the daily bars and the hourly
            // curves agree.
            d.proxy.add(d.hourlyProxyUp[hour], d.hourlyProxyDown[hour]);
        }
        d.direct = {2048, 1'048'576};
        for (const char *name : {"Chrome", "Telegram", "(unknown)"}) {
            ProcessUsage p;
            p.process = QString::fromLatin1(name);
            // Chrome takes half of the download and the other two a fifth each. That makes Chrome
            // the first row, and the shares together stay below the day's total.
            p.proxy = {d.proxy.up / 3, d.proxy.down / (name[0] == 'C' ? 2 : 5)};
            p.peakHour = 20;
            p.peakBytes = p.proxy.total();
            p.targets = {TargetUsage{QStringLiteral("%1.example.test").arg(p.process), QStringLiteral("MATCH"),
                                     QStringLiteral("香港 01"), p.proxy.up, p.proxy.down}};
            d.processes.append(p);
            HourlyCurve curve{};
            for (int hour = 8; hour < 23; ++hour)
                curve[hour] = d.hourlyProxyDown[hour] / 3;
            d.processHourly.insert(p.process, curve);
        }
        // Ten unread minutes on today alone, so that the range of today has a gap note to show.
        d.ipcUnavailableSeconds = i == 0 ? 600 : 0;
        h.days.append(d);
    }
    return h;
}

// Hosts the page over a recorder that each test fills directly, with no file and no sampling. The
// clock comes first, so the recorder is built under fake time, and the window comes last, so it is
// destroyed before the objects the page uses.
class TrafficSourcePageQmlTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        registerTrafficSourceQmlTypes();
        registerControlItemTypes();
    }
    void TearDown() override { w.window.reset(); }

    // Gives an empty string for an item that does not exist, so a missing item fails the text
    // comparison instead of crashing the test.
    QString text(const char *name) const
    {
        QQuickItem *i = w.item(QString::fromLatin1(name));
        return i != nullptr ? i->property("text").toString() : QString();
    }
    void load()
    {
        ASSERT_TRUE(w.load(QString::fromLatin1(kWindow)));
        w.frame();
    }
    // Taps the middle of a bar's cell in the page's chart.
    bool tapBar(int index)
    {
        // The position comes from the chart's own layout, so the tap follows the cells when their
        // number or width changes. A true result means that a click was sent, not that the page
        // reacted to it.
        QQuickItem *chart = w.item(QStringLiteral("trafficChart"));
        if (chart == nullptr || !chart->isVisible())
            return false;
        const QObject *layout = chart->property("layout").value<QObject *>();
        const QVariantList cells = layout->property("cells").toList();
        if (index < 0 || index >= cells.size())
            return false;
        const QVariantMap cell = cells.at(index).toMap();
        const QPointF at(cell.value("x").toDouble() + cell.value("width").toDouble() / 2,
                         layout->property("barAreaHeight").toDouble() / 2);
        // mouseClick() takes window coordinates, while the cell is measured inside the chart.
        QTest::mouseClick(w.window.get(), Qt::LeftButton, {}, chart->mapToScene(at).toPoint());
        return true;
    }

    test::ScopedFakeClock clock{kNowMs};
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    TrafficSampleRecorder recorder;
    ScopedOverride<TrafficSampleRecorder *> useRecorder{installedTrafficSampleRecorder(), &recorder};
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(TrafficSourcePageQmlTest, NinetyDaysADayAndTodayWithTheirChanges)
{
    // Set before the page is loaded, so its first build already has the figures and no revision is
    // needed.
    recorder.history = seededHistory();
    load();
    EXPECT_FALSE(w.shown("trafficStatus"));
    EXPECT_EQ(text("trafficChartTitle"), QStringLiteral("最近 90 天 · 每日代理流量"));
    EXPECT_TRUE(w.shown("trafficProxyTile"));
    EXPECT_EQ(text("trafficRowName_0"), QStringLiteral("Chrome"));
    EXPECT_FALSE(w.shown("trafficBackToOverview"));
    w.saveShot("traffic_source_month.png");

    // Index 88 is yesterday, a day the seed keeps, so the tap opens the day section as well as
    // marking the bar. Index 89 would be today.
    ASSERT_TRUE(tapBar(88));
    w.frame();
    EXPECT_TRUE(w.shown("trafficBackToOverview"));
    EXPECT_TRUE(w.shown("trafficDaySection"));
    w.saveShot("traffic_source_day_selected.png");
    ASSERT_TRUE(w.click("trafficBackToOverview"));
    w.frame();
    EXPECT_FALSE(w.shown("trafficBackToOverview"));
    EXPECT_FALSE(w.shown("trafficDaySection"));

    // The suffix is the position of the range: 1 is the seven days, 0 is today.
    ASSERT_TRUE(w.click("trafficRange_1"));
    w.frame();
    EXPECT_EQ(text("trafficChartTitle"), QStringLiteral("最近 7 天 · 每日代理流量"));
    ASSERT_TRUE(tapBar(6));
    w.frame();
    EXPECT_TRUE(w.shown("trafficBackToOverview"));
    // A new range clears the day; today's bars do not react.
    ASSERT_TRUE(w.click("trafficRange_0"));
    w.frame();
    EXPECT_FALSE(w.shown("trafficBackToOverview"));
    EXPECT_EQ(text("trafficChartTitle"), QStringLiteral("今天 · 每小时代理流量"));
    // The tap itself succeeds, since there are 24 hourly cells. It is the page that must ignore it
    // and keep the overview.
    ASSERT_TRUE(tapBar(20));
    w.frame();
    EXPECT_FALSE(w.shown("trafficBackToOverview"));
    EXPECT_TRUE(w.shown("trafficGaps"));
    w.saveShot("traffic_source_today.png");

    // A change of the recorder's history shows at the next revision.
    recorder.history = newUsageHistory(7, kNowMs);
    // Replacing the history notifies nobody; the bump is what makes the page rebuild. The new
    // history is empty, so the status card takes the place of the figures.
    recorder.bumpRecorderRevision();
    w.frame();
    EXPECT_TRUE(w.shown("trafficStatus"));
}

TEST_F(TrafficSourcePageQmlTest, EmptyStates)
{
    load();
    EXPECT_TRUE(w.shown("trafficStatus"));
    EXPECT_FALSE(w.shown("trafficProxyTile"));
    // With no recorded hour the header leaves out the part that names the time of the last update.
    EXPECT_EQ(text("trafficHeader"), QStringLiteral("当前设备 · 本地加密保存最近 90 天"));
    w.saveShot("traffic_source_empty.png");

    ASSERT_TRUE(prefs.setBool(QString::fromLatin1(kTrafficSampleEnabledKey), false));
    // Loads the page a second time so that it starts from the changed preference.
    w.window.reset();
    load();
    EXPECT_EQ(text("trafficStatus"), QStringLiteral("记录已关闭。开启后将在连接期间抽样记录本机的持续流量来源。"));
    EXPECT_FALSE(w.item("trafficRecordingSwitch")->property("checked").toBool());
    w.saveShot("traffic_source_off.png");
}

} // namespace
} // namespace bw
