// Rolling hours up across a daylight-saving change (this program runs with
// TZ=Europe/Berlin, which moved from UTC+1 to UTC+2 at 2024-03-31T01:00Z).

#include "stats/usage_aggregation.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(UsageRollUpDst, HoursAroundTheChangeFallOnTheirLocalHoursOfOneDay)
{
    const qint64 changeHour = 1'711'846'800'000 / kMsPerHour; // 2024-03-31T01:00Z
    UsageHistory history = newUsageHistory(7, 0);
    for (qint64 h : {changeHour - 3, changeHour - 1, changeHour}) {
        HourBucket bucket;
        bucket.hour = h;
        addTrafficDelta(bucket, 0, QStringLiteral("example.org"), QStringLiteral("node"), QStringLiteral("curl"),
                        TrafficRouteClass::proxy, {}, 100 + (h - changeHour));
        history.hours.append(bucket);
    }
    rollUpOldHours(history, changeHour + 1);

    ASSERT_EQ(history.days.size(), 2);
    // 2024-03-30T22:00Z is 23:00 of the 30th; 2024-03-31T00:00Z is 01:00 of the 31st.
    const DayBucket &day = history.days[1];
    EXPECT_EQ(history.days[0].date, QStringLiteral("2024-03-30"));
    EXPECT_EQ(day.date, QStringLiteral("2024-03-31"));
    EXPECT_EQ(day.tzOffsetMinutes, 60) << "the offset of the first hour that made the day";
    EXPECT_EQ(day.coveredHours, 2);
    EXPECT_EQ(history.days[0].hourlyProxyUp[23], 97);
    EXPECT_EQ(day.hourlyProxyUp[1], 99);
    EXPECT_EQ(day.hourlyProxyUp[2], 0) << "02:00 local never happened";
    EXPECT_EQ(day.hourlyProxyUp[3], 100);
}

} // namespace
