// Rolling hours up in a zone east of UTC (this program runs with TZ=Asia/Shanghai).

#include "stats/usage_aggregation.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(UsageRollUpEast, AnHourLandsOnItsLocalDateAndHourOfDay)
{
    // 2024-06-30T16:00Z is 2024-07-01 00:00 in UTC+8.
    const qint64 hour = 1'719'763'200'000 / kMsPerHour;
    UsageHistory history = newUsageHistory(7, 0);
    HourBucket h;
    h.hour = hour;
    addTrafficDelta(h, 20, QStringLiteral("example.org"), QStringLiteral("node"), QStringLiteral("curl"),
                    TrafficRouteClass::proxy, {}, 10);
    history.hours.append(h);

    rollUpOldHours(history, hour + 1);
    ASSERT_EQ(history.days.size(), 1);
    const DayBucket &day = history.days[0];
    EXPECT_EQ(day.date, QStringLiteral("2024-07-01"));
    EXPECT_EQ(day.tzOffsetMinutes, 480);
    EXPECT_EQ(day.hourlyProxyUp[0], 10);
    EXPECT_EQ(day.hourlyProxyDown[0], 20);
    EXPECT_EQ(day.processes[0].peakHour, 0);
    EXPECT_EQ(dayKeyOf(QDateTime::fromMSecsSinceEpoch(hour * kMsPerHour - 1)), QStringLiteral("2024-06-30"));
}

} // namespace
