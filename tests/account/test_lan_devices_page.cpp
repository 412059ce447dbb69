// What the LAN device page, its banner and the status bar show of a running
// quota enforcer fed LAN clients by hand (no tracker runs here), and the two
// formatters at their boundaries. Runs in UTC, so the month-day form is fixed.

#include "account/lan_devices_page.h"

#include "account/auth_service.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::FakeClock;

constexpr auto kA = "192.168.1.10";
constexpr auto kB = "192.168.1.20";
constexpr auto kC = "192.168.1.30";

// The unit is chosen before rounding, so 1048575 bytes read "1024.0KB". Bytes have no decimal, and
// GB is the largest unit in these cases: 5 x 1024 GB stays "5120.0GB". The 5LL makes that product
// 64-bit, as it would not fit an int.
TEST(LanDeviceTexts, TrafficAtItsUnitBoundaries)
{
    const struct
    {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1.0KB"},
        {1536, "1.5KB"},
        {1048575, "1024.0KB"},
        {1048576, "1.0MB"},
        {1073741824, "1.0GB"},
        {5LL * 1073741824 * 1024, "5120.0GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatLanTraffic(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

// Minutes and hours are cut off, not rounded: one millisecond short of an hour is still 59
// minutes. From 24 hours on the date is shown without leading zeros in month and day, and a time
// in the future counts as just now.
TEST(LanDeviceTexts, FirstSeenAtItsBoundaries)
{
    // 2026-03-09 09:05:00 UTC
    FakeClock clock(1773047100000);
    // Fixes the present for the formatter, which is given just the moment of first sight and must
    // get the current time from the installed clock.
    const ScopedOverride useClock(installedClock(), &clock);
    const qint64 now = clock.nowMs();
    const struct
    {
        qint64 agoMs;
        const char *text;
    } cases[] = {
        {-5000, "刚刚"},
        {0, "刚刚"},
        {59999, "刚刚"},
        {60000, "1 分钟前"},
        {59 * 60000, "59 分钟前"},
        {3600000 - 1, "59 分钟前"},
        {3600000, "1 小时前"},
        {23 * 3600000, "23 小时前"},
        {24 * 3600000, "3-8 09:05"},
        {2 * 24 * 3600000, "3-7 09:05"},
        {(2 * 24 + 9) * 3600000 + 5 * 60000, "3-7 00:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatFirstSeen(QDateTime::fromMSecsSinceEpoch(now - c.agoMs)), QString::fromUtf8(c.text)) << c.agoMs;
}

// Joins a real enforcer and the page's model to a feed, a clock and preferences that the test
// controls.
class LanDevicesModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The auth service is a single object shared by all tests, so the user is cleared both
        // before the enforcer starts and after it stops.
        AuthService::instance().setCurrentUser(std::nullopt);
        enforcer.start();
    }
    void TearDown() override
    {
        enforcer.stop();
        AuthService::instance().setCurrentUser(std::nullopt);
    }

    // The id 9 is also the one in lanPinnedIpsKey(9), under which the tests look for the stored
    // pins.
    static UserInfo user(qint64 limit, qint64 otherDevices)
    {
        UserInfo u;
        u.id = 9;
        u.deviceLimit = limit;
        u.deviceCount = otherDevices;
        return u;
    }
    // Seen one second apart, 90 s ago onwards, with 2 KB of traffic each.
    void see(const QStringList &ips)
    {
        // The order of the addresses is the order of first sight, which decides who is blocked
        // when there is no room for all. The finished list replaces the old one, so an address
        // left out has gone.
        LanClientList list;
        for (qsizetype i = 0; i < ips.size(); ++i)
            list.append(LanClient{ips[i], QDateTime::fromMSecsSinceEpoch(clock.nowMs() - 90000 + i * 1000),
                                  QDateTime::fromMSecsSinceEpoch(clock.nowMs()), 1024, 1024});
        feed.lanClients().set(list);
    }
    QVariantMap row(int i) const { return model.rows().at(i).toMap(); }
    QStringList statuses() const
    {
        QStringList out;
        for (const QVariant &r : model.rows())
            out.append(r.toMap().value(QStringLiteral("status")).toString());
        return out;
    }
    QList<bool> keepEnabled() const
    {
        QList<bool> out;
        for (const QVariant &r : model.rows())
            out.append(r.toMap().value(QStringLiteral("keepEnabled")).toBool());
        return out;
    }

    // The order of these members matters: the clock, preferences and feed are installed before the
    // enforcer is constructed and outlive it, and the model comes last because it refers to the
    // enforcer and the feed.
    FakeClock clock;
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    LanClientSource feed;
    const ScopedOverride<LanClientSource *> useFeed{installedLanClientSource(), &feed};
    LanQuotaEnforcer enforcer;
    LanDevicesModel model{enforcer, feed.lanClients()};
};

// A limit of 0 stands for no limit, so both devices stay active however many there are elsewhere.
TEST_F(LanDevicesModelTest, WithoutALimitTheTextsSaySoAndNoDeviceShowsTheEmptyState)
{
    AuthService::instance().setCurrentUser(user(0, 1));
    EXPECT_EQ(model.headline(), QStringLiteral("当前套餐未设置设备上限"));
    EXPECT_TRUE(model.empty());
    EXPECT_FALSE(model.statusShown()) << "no device, none blocked: the bar takes no room";

    // Listens before the clients arrive. It asks for at least one signal and not for an exact
    // number, which leaves the model free to signal more than once.
    QSignalSpy redraws(&model, &LanDevicesModel::changed);
    see({kA, kB});
    EXPECT_GT(redraws.count(), 0);
    EXPECT_FALSE(model.empty());
    EXPECT_TRUE(model.statusShown());
    EXPECT_EQ(model.statusText(), QStringLiteral("LAN 设备 2 台"));
    EXPECT_EQ(model.detail(), QStringLiteral("本机 LAN 2 台，所有客户端 LAN 合计 2 台。"));
    EXPECT_EQ(statuses(), QStringList({QStringLiteral("活跃"), QStringLiteral("活跃")}));
    // First seen 90 seconds ago, which is cut to 1 minute; 1024 bytes each way add up to 2.0KB.
    EXPECT_EQ(row(0).value(QStringLiteral("subtitle")).toString(),
              QStringLiteral("状态：活跃 · 首次出现 1 分钟前 · 流量 2.0KB"));
    EXPECT_FALSE(model.anyBlocked());
}

TEST_F(LanDevicesModelTest, AtTheAllowanceOnlyKeptDevicesCanChangeTheirBox)
{
    // Limit 3 with one other device: this machine may keep two.
    AuthService::instance().setCurrentUser(user(3, 1));
    // 3 allowed minus 1 elsewhere leaves 2 places here, so C, the last one seen, is blocked. The
    // headline's 4 is the 3 devices here plus the 1 elsewhere.
    see({kA, kB, kC});
    EXPECT_EQ(model.headline(), QStringLiteral("套餐 3 台 / 当前 4 台"));
    EXPECT_EQ(statuses(), QStringList({QStringLiteral("活跃"), QStringLiteral("活跃"), QStringLiteral("已阻断")}));
    EXPECT_EQ(model.detail(), QStringLiteral("本机 LAN 3 台，所有客户端 LAN 合计 3 台。已阻断 1 台。"));
    EXPECT_EQ(model.statusText(), QStringLiteral("4 / 3 设备 · 已阻断 1"));

    // One pin in two places leaves room for another, so all boxes can still be changed. The pin on
    // A then fills the second place.
    model.setPinned(QString::fromLatin1(kC), true);
    EXPECT_EQ(keepEnabled(), (QList<bool>{true, true, true}));
    model.setPinned(QString::fromLatin1(kA), true);
    EXPECT_EQ(keepEnabled(), (QList<bool>{true, false, true})) << "B is not kept and there is no room";
    // Pins go before the order of first sight: B was seen before C but is now the one blocked.
    EXPECT_EQ(statuses(), QStringList({QStringLiteral("已保留"), QStringLiteral("已阻断"), QStringLiteral("已保留")}));
    // C was pinned first, yet A is stored first, so the stored list does not follow the order of
    // pinning.
    EXPECT_EQ(prefs.getStringList(lanPinnedIpsKey(9)), QStringList({kA, kC}));

    model.setPinned(QString::fromLatin1(kA), false);
    EXPECT_EQ(keepEnabled(), (QList<bool>{true, true, true}));
}

TEST_F(LanDevicesModelTest, WithNoRoomLeftOnlyAKeptDeviceCanChangeAndOnlyBeReleased)
{
    AuthService::instance().setCurrentUser(user(3, 1));
    see({kA, kB, kC});
    model.setPinned(QString::fromLatin1(kA), true);
    // The plan shrinks to the devices elsewhere: nothing is left for this machine.
    AuthService::instance().setCurrentUser(user(1, 1));
    // Waits for the result, so the test does not depend on the change of user reaching the model
    // within the same call. 1 allowed minus 1 elsewhere leaves 0 places.
    ASSERT_TRUE(test::waitUntil([&] { return keepEnabled() == QList<bool>({true, false, false}); }))
        << "the kept device can still be released";
    // Releasing is a one-way step here: with 0 places the box of A is then disabled like the
    // others.
    model.setPinned(QString::fromLatin1(kA), false);
    EXPECT_EQ(keepEnabled(), (QList<bool>{false, false, false}));
    EXPECT_EQ(prefs.getStringList(lanPinnedIpsKey(9)), QStringList());
}

TEST_F(LanDevicesModelTest, AKeptDeviceThatIsBlockedSaysBlocked)
{
    AuthService::instance().setCurrentUser(user(3, 1));
    see({kA, kB, kC});
    // More pins than the allowance (stored by an earlier plan): the latest
    // seen of them stays out.
    enforcer.pinnedClients().set(LanPinnedClients{9, {kA, kB, kC}});
    // Three pins compete for 3 - 1 = 2 places and C was seen last. It stays marked as kept and is
    // blocked as well, and the status text gives the block precedence.
    EXPECT_EQ(row(2).value(QStringLiteral("kept")).toBool(), true);
    EXPECT_EQ(row(2).value(QStringLiteral("blocked")).toBool(), true);
    EXPECT_EQ(row(2).value(QStringLiteral("status")).toString(), QStringLiteral("已阻断"));
}

// An acknowledgement lasts as long as something is blocked, not as long as the same device is.
TEST_F(LanDevicesModelTest, AcknowledgingShortensTheBannerUntilNothingIsBlocked)
{
    AuthService::instance().setCurrentUser(user(3, 1));
    see({kA, kB, kC});
    ASSERT_TRUE(model.anyBlocked());
    EXPECT_EQ(model.bannerTitle(), QStringLiteral("LAN 设备超额，已阻断 1 台"));
    EXPECT_EQ(model.bannerDetail(), QStringLiteral("您的套餐支持 3 台设备，当前实际接入 4 台。被阻断的设备无法上网。"));
    EXPECT_FALSE(model.acknowledged());

    model.acknowledge();
    EXPECT_TRUE(model.acknowledged());
    // The same three clients with A and B swapped: the list changes, but one device is still over
    // the limit.
    see({kB, kA, kC});
    EXPECT_TRUE(model.acknowledged()) << "still blocked: the short form stays";

    // Two clients fit the two places, so nothing is blocked and the acknowledgement ends with it.
    // The third client then starts a new excess that has not been acknowledged.
    see({kA, kB});
    EXPECT_FALSE(model.anyBlocked());
    see({kA, kB, kC});
    ASSERT_TRUE(model.anyBlocked());
    EXPECT_FALSE(model.acknowledged()) << "a new over-limit brings the full form back";
}

} // namespace
} // namespace bw
