// How long ago, sizes with ages, and the subscription line of a card.

#include "pages/profiles/profile_texts.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(ProfileTextsTest, RelativeTimeOnTheFakeClock)
{
    test::ScopedFakeClock clock;
    const QDateTime now = clock->localNow();
    // The rows sit on both sides of each change of unit. 29 days are still counted in days, while
    // 30 days make a month. 364 days give 12 months, since 364 / 30 is 12 with the rest dropped,
    // and one day more gives a year. 800 days hold two full years.
    const struct
    {
        // Subtracted from now, so a positive value lies in the past. The row of -3600 is a time
        // one hour ahead, which reads as "Just now" too.
        qint64 secondsAgo;
        const char *text;
    } rows[] = {
        {59, "Just now"},
        {61, "1 minute ago"},
        {2 * 3600 + 5 * 60, "2 hours ago"},
        {29 * 86400, "29 days ago"},
        {30 * 86400, "1 month ago"},
        {364 * 86400, "12 months ago"},
        {365 * 86400, "1 year ago"},
        {800 * 86400, "2 years ago"},
        {-3600, "Just now"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(formatRelativeTime(now.addSecs(-row.secondsAgo)), QString::fromUtf8(row.text)) << row.secondsAgo;
}

TEST(ProfileTextsTest, SizeWithAge)
{
    test::ScopedFakeClock clock;
    // 1536 bytes are 1.5 times 1024, and 120 seconds are two full minutes.
    EXPECT_EQ(formatTrafficAndTime(FileInfo{1536, clock->localNow().addSecs(-120)}),
              QStringLiteral("1.5KB  ·  2 minutes ago"));
}

TEST(ProfileTextsTest, SubscriptionLine)
{
    // The first two numbers are added up as used traffic: 1 GiB and 0.5 GiB of 10 GiB give 0.15.
    // The last number is the expiry, where 0 reads as "Long term effective".
    SubscriptionInfo info{1073741824, 536870912, 10737418240, 0};
    const SubscriptionLine line = subscriptionLine(info);
    EXPECT_TRUE(line.shown);
    EXPECT_DOUBLE_EQ(line.progress, 0.15);
    EXPECT_EQ(line.text, QStringLiteral("1.5GB / 10GB · Long term effective"));

    // A total of 0 shows nothing, even with traffic; none shows nothing.
    EXPECT_EQ(subscriptionLine(SubscriptionInfo{5, 5, 0, 0}), SubscriptionLine{});
    EXPECT_EQ(subscriptionLine(std::nullopt), SubscriptionLine{});

    // Used above total fills the bar; an expiry is a local date.
    const qint64 expire = QDateTime(QDate(2027, 3, 4), QTime(12, 0)).toSecsSinceEpoch();
    // 20 used of 10 would be 2.0 without the cap.
    const SubscriptionLine over = subscriptionLine(SubscriptionInfo{20, 0, 10, expire});
    EXPECT_DOUBLE_EQ(over.progress, 1.0);
    // The expiry was built from local noon, so the expected date holds in whatever time zone the
    // test runs.
    EXPECT_TRUE(over.text.endsWith(QStringLiteral(" · 2027-03-04"))) << over.text.toStdString();
}

TEST(ProfileTextsTest, DisplayLabel)
{
    Profile p;
    p.id = 42;
    p.label = QStringLiteral("  Home  ");
    EXPECT_EQ(profileDisplayLabel(p), QStringLiteral("Home"));
    // Blanks alone trim to nothing, and then the id takes the place of the label.
    p.label = QStringLiteral("   ");
    EXPECT_EQ(profileDisplayLabel(p), QStringLiteral("42"));
}

} // namespace
