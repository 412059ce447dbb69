// A connection row's two lines over one table of records: where it goes,
// and the age, process, totals and speeds with nothing empty in between.

#include "pages/connections/connection_row.h"
#include "pages/connections/connection_row_qml.h"
#include "rules/connection_row_texts.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace bw;

// The record that the cases of the first two tests start from. The totals show the 1024-based
// units: 1536 bytes read as 1.5KB and 2 * 1024 * 1024 bytes as 2MB, while the speeds of 1024 and
// 2048 read as 1KB/s and 2KB/s.
TrackerInfo connection(const QDateTime &start)
{
    TrackerInfo t;
    t.id = QStringLiteral("c1");
    t.start = start;
    t.upload = 1536;
    t.download = 2 * 1024 * 1024;
    t.uploadSpeed = 1024;
    t.downloadSpeed = 2048;
    t.metadata.network = QStringLiteral("tcp");
    t.metadata.host = QStringLiteral("example.test");
    t.metadata.destinationIP = QStringLiteral("93.184.216.34");
    t.metadata.destinationPort = QStringLiteral("443");
    t.metadata.process = QStringLiteral("curl");
    t.metadata.uid = 501;
    t.chains = {QStringLiteral("HK 01"), QStringLiteral("Proxy")};
    return t;
}

TEST(ConnectionRowTest, TargetAndDetailLines)
{
    test::ScopedFakeClock clock;
    // The start is taken from the fake clock, which stands still during the table, so 180 seconds
    // give "3 minutes ago" in each case however long the run takes.
    const QDateTime threeMinutesAgo = clock->localNow().addSecs(-180);
    const struct
    {
        const char *name;
        // Edits a fresh copy of the base record, so a case names just the fields that differ from
        // it.
        std::function<void(TrackerInfo &)> change;
        // Passed on as the row's option; when false the "1.5KB ↑ 2MB ↓" part and its separator are
        // left out of the detail line.
        bool totals;
        const char *target;
        const char *detail;
    } cases[] = {
        {"host and address", [](TrackerInfo &) {}, true, "tcp://example.test/93.184.216.34:443",
         "3 minutes ago · curl(501) · 1.5KB ↑ 2MB ↓ · ↑ 1KB/s   ↓ 2KB/s"},
        {"no host", [](TrackerInfo &t) { t.metadata.host.clear(); }, false, "tcp://93.184.216.34:443",
         "3 minutes ago · curl(501) · ↑ 1KB/s   ↓ 2KB/s"},
        {"uid 0", [](TrackerInfo &t) { t.metadata.uid = 0; }, false, "tcp://example.test/93.184.216.34:443",
         "3 minutes ago · curl · ↑ 1KB/s   ↓ 2KB/s"},
        {"uid 0 and no process",
         [](TrackerInfo &t) {
             // With uid 0 and no process the whole process part goes, along with one " · ". A uid
             // of 501 without a process still gives "(501)", so 0 counts as no uid here.
             t.metadata.uid = 0;
             t.metadata.process.clear();
         },
         true, "tcp://example.test/93.184.216.34:443", "3 minutes ago · 1.5KB ↑ 2MB ↓ · ↑ 1KB/s   ↓ 2KB/s"},
        {"a uid without process", [](TrackerInfo &t) { t.metadata.process.clear(); }, false,
         "tcp://example.test/93.184.216.34:443", "3 minutes ago · (501) · ↑ 1KB/s   ↓ 2KB/s"},
        {"one speed missing counts as 0", [](TrackerInfo &t) { t.downloadSpeed.reset(); }, false,
         "tcp://example.test/93.184.216.34:443", "3 minutes ago · curl(501) · ↑ 1KB/s   ↓ 0B/s"},
        {"both speeds missing",
         [](TrackerInfo &t) {
             // The speed part goes only when both values are missing. With just one missing, as in
             // the case above, it stays and the missing one reads 0B/s.
             t.uploadSpeed.reset();
             t.downloadSpeed.reset();
         },
         false, "tcp://example.test/93.184.216.34:443", "3 minutes ago · curl(501)"},
        {"udp without host or address",
         [](TrackerInfo &t) {
             t.metadata = Metadata{};
             t.metadata.network = QStringLiteral("udp");
             t.metadata.destinationPort = QStringLiteral("53");
         },
         false, "udp://:53", "3 minutes ago · ↑ 1KB/s   ↓ 2KB/s"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackerInfo t = connection(threeMinutesAgo);
        c.change(t);
        EXPECT_EQ(connectionTargetText(t), QString::fromUtf8(c.target));
        // The expected texts hold arrows and middle dots outside ASCII, hence fromUtf8 for the
        // comparison.
        EXPECT_EQ(connectionDetailText(ConnectionRowOptions{c.totals}, t), QString::fromUtf8(c.detail));
    }
}

// Rows worked out at different moments agree about connections that started
// together, and every row's age moves on with the clock, whether or not its
// record changed.
TEST(ConnectionRowTest, AgesAreMeasuredToOneRenewedMoment)
{
    test::ScopedFakeClock clock;
    ConnectionRowText texts;
    int renewals = 0;
    // Counts renewals of the shared moment, so that the checks below can tell a text that stayed
    // because nothing was renewed from one that stayed for some other reason.
    QObject::connect(&texts, &ConnectionRowText::ageTickChanged, [&renewals] { ++renewals; });
    // Half a second short of a minute: 59.5 s reads "Just now", and the 700 ms step below brings
    // the real age to 60.2 s, across the border.
    const QVariant started = QVariant::fromValue(connection(clock->localNow().addMSecs(-59'500)));
    const QString first = texts.detailText(started, false);
    EXPECT_TRUE(first.startsWith(QStringLiteral("Just now"))) << first.toStdString();

    // Past the minute by the clock, before the next renewal: a row worked
    // out now still reads as its neighbour worked out before.
    clock->advance(700);
    // The free function measures against the clock itself and so already says a minute, while the
    // texts object still answers from the moment it took earlier.
    EXPECT_TRUE(connectionDetailText({}, started.value<TrackerInfo>()).startsWith(QStringLiteral("1 minute ago")));
    EXPECT_EQ(texts.detailText(started, false), first);
    EXPECT_EQ(renewals, 0);

    // Together with the 700 ms already passed this makes exactly one renewal period since the
    // texts object was built, so one renewal is due and the age is measured anew.
    clock->advance(ConnectionRowText::kAgeRenewalMs - 700);
    EXPECT_EQ(renewals, 1);
    EXPECT_TRUE(texts.detailText(started, false).startsWith(QStringLiteral("1 minute ago")));
}

TEST(ConnectionRowTest, ProcessTextIsTrimmed)
{
    TrackerInfo t;
    t.metadata.process = QStringLiteral("  app  ");
    EXPECT_EQ(connectionProcessText(t), QStringLiteral("app"));
    // A missing process gives an empty text, which lets the detail line leave the part out instead
    // of showing a blank between separators.
    t.metadata.process.clear();
    EXPECT_EQ(connectionProcessText(t), QString());
}

} // namespace
