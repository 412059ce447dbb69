// One tick's connection list turned into attributed byte deltas, as a
// scripted sequence of snapshots on virtual time.

#include "stats/connection_classification.h"

#include "models/records/app_log.h"
#include "stats/clamp_utf8.h"
#include "platform/local_addresses.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::ScopedFakeClock;
using bw::test::waitUntil;

// The instant falls exactly on an hour, so a script that advances the clock by a few minutes keeps
// writing to one hour bucket. The longest one here moves 6 minutes (299'999 + 1 + 60'000 ms).
constexpr qint64 kStartMs = 1'719'741'600'000; // 2024-06-30T10:00:00Z

// One scripted connection. The tests fill it with designated initializers, which have to follow
// declaration order, so moving a field breaks them. The default start lies one second before the
// clock's, which makes a connection already open at the first tick.
struct Conn
{
    QString id;
    qint64 up = 0;
    qint64 down = 0;
    qint64 startMs = kStartMs - 1000;
    // The first entry is the outbound under which the bytes are filed: these defaults end up in
    // the "node-a" row, not in an "Auto" one.
    QList<QString> chains{QStringLiteral("node-a"), QStringLiteral("Auto")};
    // With nullopt, snapshotOf() leaves the id out of metadataTypeById, which is how a connection
    // of unknown type looks to the classification.
    std::optional<QString> type = QStringLiteral("HTTP");
    QString sourceIP = QStringLiteral("127.0.0.1");
    QString process = QStringLiteral("curl");
    QString host = QStringLiteral("example.org");
    QString rule = QStringLiteral("Match");
};

ConnectionsSnapshot snapshotOf(const QList<Conn> &conns)
{
    ConnectionsSnapshot s;
    s.ok = true;
    for (const Conn &c : conns) {
        TrackerInfo t;
        t.id = c.id;
        t.upload = c.up;
        t.download = c.down;
        t.start = QDateTime::fromMSecsSinceEpoch(c.startMs);
        t.chains = c.chains;
        t.rule = c.rule;
        t.metadata.sourceIP = c.sourceIP;
        t.metadata.process = c.process;
        t.metadata.host = c.host;
        // Same address for every connection. It shows up as the host of a remote row when a
        // connection has no host name of its own.
        t.metadata.destinationIP = QStringLiteral("203.0.113.9");
        s.connections.append(t);
        if (c.type)
            s.metadataTypeById.insert(c.id, *c.type);
    }
    return s;
}

class FakeEnumerator final : public LocalAddressEnumerator
{
public:
    Expected<QList<QString>, QString> addresses() override
    {
        if (fail)
            return unexpected(QStringLiteral("netlink refused"));
        return QList<QString>{QStringLiteral("192.168.1.5"), QStringLiteral("fe80::1%eth0")};
    }
    // Atomic, so a test can flip it even if the refresh calls addresses() from another thread.
    std::atomic<bool> fail = false;
};

class ConnectionClassificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
    }
    // The sink captures this fixture, so it has to be removed before the fixture is destroyed; a
    // later log line would otherwise write into a dead list.
    void TearDown() override { setAppLogListSink({}); }

    void tick(const QList<Conn> &conns)
    {
        recordConnectionsSnapshot(&history, *state, snapshotOf(conns), markDirty);
    }
    // Returns a reference to the newest bucket, so a test that wants to compare two moments must
    // copy it first. last() needs a non-empty list.
    HourBucket &hour() { return history.hours.last(); }
    RemoteUsage remoteOf(const QString &process, const QString &host, const QString &outbound, const QString &rule)
    {
        // value() gives a default-constructed row for an unknown key, so a row filed under another
        // label shows up as a failed comparison with 0 bytes and not as a crash.
        return hour().remotes.value(remoteKey(process, host, outbound, rule));
    }

    ScopedFakeClock clock{kStartMs};
    FakeEnumerator enumerator;
    // Declared after the enumerator it points to: members are destroyed in reverse order, so the
    // override ends while its target still exists.
    ScopedOverride<LocalAddressEnumerator *> useEnumerator{installedLocalAddressEnumerator(), &enumerator};
    UsageHistory history = newUsageHistory(7, kStartMs);
    std::shared_ptr<TrafficSamplingState> state = std::make_shared<TrafficSamplingState>();
    int dirtyCalls = 0;
    MarkHistoryDirty markDirty = [this] { ++dirtyCalls; };
    QStringList logs;
};

TEST_F(ConnectionClassificationTest, ScriptedTicksAttributeDeltasByRouteAndSource)
{
    refreshLocalAddressesIfDue(state);
    ASSERT_TRUE(waitUntil([&] { return !state->localRefreshInFlight; }));
    ASSERT_TRUE(state->localAddresses);
    // The fake enumerator does not list ::1, so the refresh itself has to add the loopback
    // address.
    EXPECT_TRUE(state->localAddresses->contains(QStringLiteral("::1")));
    EXPECT_TRUE(state->localAddresses->contains(QStringLiteral("192.168.1.5")));

    // First tick: baselines only, for every connection already open.
    tick({{.id = "old", .up = 1000, .down = 1000}, {.id = "inner", .up = 50, .type = QStringLiteral("Inner")}});
    EXPECT_EQ(dirtyCalls, 0);
    EXPECT_TRUE(isEmptyHour(hour()));
    EXPECT_EQ(state->connectionBaseline.size(), 1) << "an inner connection is never tracked";

    clock->advance(60'000);
    // Between the first tick at kStartMs and the second at kStartMs + 60'000. A connection opened
    // since the last tick has no earlier bytes to leave out, so its whole counter is the delta, as
    // with the 5000 bytes of "fresh".
    const qint64 opened = kStartMs + 30'000;
    tick({
        {.id = "old", .up = 1100, .down = 1300},
        {.id = "inner", .up = 500, .type = QStringLiteral("Inner")},
        {.id = "fresh", .down = 5000, .startMs = opened, .chains = {QStringLiteral("DIRECT")}},
        {.id = "drop", .up = 7, .startMs = opened, .chains = {QStringLiteral("REJECT-DROP")}},
        {.id = "nochain", .up = 3, .startMs = opened, .chains = {}},
        {.id = "untyped", .up = 11, .down = 4, .startMs = opened, .type = std::nullopt},
        {.id = "lan", .up = 1, .startMs = opened, .sourceIP = QStringLiteral(" 172.16.4.2 ")},
        {.id = "other", .up = 1, .startMs = opened, .sourceIP = QStringLiteral("172.32.0.5")},
        {.id = "tun", .up = 1, .startMs = opened, .type = QStringLiteral("Tun"), .sourceIP = QStringLiteral("192.168.1.23")},
        {.id = "self", .up = 1, .startMs = opened, .sourceIP = QStringLiteral("192.168.1.5")},
        {.id = "linklocal", .up = 1, .startMs = opened, .sourceIP = QStringLiteral("169.254.0.7")},
        {.id = "fakeip", .up = 1, .startMs = opened, .sourceIP = QStringLiteral("198.19.255.255")},
        {.id = "v6", .up = 1, .startMs = opened, .sourceIP = QStringLiteral("fd00::5")},
        {.id = "nohost", .up = 2, .startMs = opened, .host = {}, .rule = QStringLiteral("DomainSuffix")},
    });
    EXPECT_EQ(dirtyCalls, 1);
    // "old" brings 1100 - 1000 = 100 up and 1300 - 1000 = 300 down. The five single bytes come
    // from "tun", "self", "linklocal", "fakeip" and "v6", whose sources get no device label and
    // stay with the process. Together that makes 105 up, 300 down and 6 connections.
    EXPECT_EQ(remoteOf("curl", "example.org", "node-a", "Match"),
              (RemoteUsage{"curl", "example.org", "node-a", "Match", 100 + 1 + 1 + 1 + 1 + 1, 300, 6}));
    EXPECT_EQ(hour().direct, (UpDownBytes{0, 5000}));
    // A reject outbound and an empty chain share this counter: 7 from "drop" and 3 from "nochain".
    EXPECT_EQ(hour().other, (UpDownBytes{10, 0}));
    // 11 up and 4 down of "untyped" are added into one figure, and they are missing from the curl
    // row above.
    EXPECT_EQ(hour().typeUnknownBytes, 15);
    EXPECT_EQ(hour().typeUnknownCount, 1);
    EXPECT_EQ(remoteOf("局域网设备 172.16.4.2", "example.org", "node-a", "Match").up, 1);
    EXPECT_EQ(remoteOf("其他设备 172.32.0.5", "example.org", "node-a", "Match").up, 1);
    EXPECT_EQ(remoteOf("curl", "203.0.113.9", "node-a", "DomainSuffix").up, 2);
    // The tick had 14 connections. "inner" is skipped, "untyped" has no known type, and "lan" and
    // "other" are filed under device labels, which leaves 10. The direct and rejected ones are
    // among them, so they still count for their process.
    EXPECT_EQ(hour().processes.value(QStringLiteral("curl")).count, 10);
    EXPECT_FALSE(state->connectionBaseline.contains(QStringLiteral("inner")));

    // Closed connections leave the baseline; no growth and backwards counters count nothing.
    clock->advance(60'000);
    const HourBucket before = hour();
    const QList<QString> direct{QStringLiteral("DIRECT")};
    // "fresh" falls from 5000 to 10, which adds nothing to the hour but still moves its baseline
    // down to 10. The connections missing from this list are dropped, leaving two entries.
    tick({{.id = "old", .up = 1100, .down = 1300}, {.id = "fresh", .down = 10, .chains = direct}});
    EXPECT_EQ(hour(), before);
    EXPECT_EQ(dirtyCalls, 1);
    EXPECT_EQ(state->connectionBaseline.size(), 2);
    // Measured against the lowered baseline: 30 - 10 = 20, and 5000 + 20 = 5020. Had the baseline
    // stayed at 5000, this tick would count nothing.
    tick({{.id = "fresh", .down = 30, .chains = direct}});
    EXPECT_EQ(hour().direct, (UpDownBytes{0, 5020}));
    EXPECT_EQ(dirtyCalls, 2);

    // A negative counter from the core counts as 0.
    tick({{.id = "neg", .up = -500, .down = -1, .startMs = kStartMs + 150'000}});
    EXPECT_EQ(state->connectionBaseline.value(QStringLiteral("neg")), UpDownBytes{});
    EXPECT_EQ(dirtyCalls, 2);
}

TEST_F(ConnectionClassificationTest, TheBaselineStopsAtItsCapAndMarksTheHour)
{
    QList<Conn> conns;
    for (int i = 0; i < kConnectionBaselineCap; ++i)
        conns.append({.id = QString::number(i)});
    // Fills the baseline to exactly its cap, which alone does not mark the hour as truncated.
    tick(conns);
    ASSERT_EQ(state->connectionBaseline.size(), kConnectionBaselineCap);
    EXPECT_FALSE(hour().truncated);

    clock->advance(60'000);
    conns.append({.id = "extra", .up = 9, .startMs = kStartMs + 30'000});
    tick(conns);
    EXPECT_FALSE(state->connectionBaseline.contains(QStringLiteral("extra")));
    EXPECT_TRUE(hour().truncated);
    // None of the older connections grew, so this one call is owed to "extra" finding no room.
    EXPECT_EQ(dirtyCalls, 1);

    conns.removeFirst();
    tick(conns); // the closed one leaves room only after this tick
    // The tick before still met a full baseline and then dropped the closed "0". This one starts
    // with a free place and can take "extra" in.
    tick(conns);
    EXPECT_TRUE(state->connectionBaseline.contains(QStringLiteral("extra")));
}

TEST_F(ConnectionClassificationTest, AFailingEnumerationLogsAndWaitsForTheNextRefresh)
{
    enumerator.fail = true;
    refreshLocalAddressesIfDue(state);
    EXPECT_TRUE(state->localRefreshInFlight);
    // The log check below expects exactly one failure line, so a second enumeration started here
    // would make it fail.
    refreshLocalAddressesIfDue(state); // single flight
    ASSERT_TRUE(waitUntil([&] { return !state->localRefreshInFlight; }));
    EXPECT_FALSE(state->localAddresses);
    // The time is stamped on failure too, so the next attempt waits the full interval instead of
    // following at once.
    EXPECT_EQ(state->localAddressesAtMs, kStartMs);
    EXPECT_EQ(logs, QStringList{QStringLiteral(
                        "[APP] [traffic-sample] NIC enumeration failed, LAN labeling off this cycle: netlink refused")});

    enumerator.fail = false;
    // The refresh falls due at exactly 300'000 ms: one millisecond earlier the call does nothing.
    clock->advance(299'999);
    refreshLocalAddressesIfDue(state);
    EXPECT_FALSE(state->localRefreshInFlight);
    clock->advance(1);
    refreshLocalAddressesIfDue(state);
    EXPECT_TRUE(state->localRefreshInFlight);
    ASSERT_TRUE(waitUntil([&] { return !state->localRefreshInFlight; }));
    EXPECT_TRUE(state->localAddresses);

    // Without addresses no connection gets a device label.
    state->localAddresses.reset();
    // An empty first tick uses up the baseline-only pass, so the bytes of "lan" are counted in the
    // next one.
    tick({});
    clock->advance(60'000);
    tick({{.id = "lan", .up = 4, .startMs = kStartMs + 400'000, .sourceIP = QStringLiteral("10.0.0.8")}});
    EXPECT_EQ(remoteOf("curl", "example.org", "node-a", "Match").up, 4);
}

TEST(ConnectionLabels, RuleLabelsAndByteClamps)
{
    const QString payload = QStringLiteral("ads");
    EXPECT_EQ(ruleLabel(QStringLiteral("DomainKeyword"), payload), QStringLiteral("DomainKeyword, ads"));
    EXPECT_EQ(ruleLabel(QStringLiteral("domain_suffix"), payload), QStringLiteral("domain_suffix, ads"));
    EXPECT_EQ(ruleLabel(QStringLiteral("IP-CIDR6"), payload), QStringLiteral("IP-CIDR6, ads"));
    // Only some rule types carry their payload into the label. This one drops it, and an empty
    // type gives an empty label whatever the payload is.
    EXPECT_EQ(ruleLabel(QStringLiteral("Direct"), payload), QStringLiteral("Direct"));
    EXPECT_EQ(ruleLabel(QStringLiteral("MATCH"), {}), QStringLiteral("MATCH"));
    EXPECT_EQ(ruleLabel({}, payload), QString());
    // 6 + 58 = 64 characters. The type is kept whole and still counts as a domain rule, as
    // normalizing strips the dashes; the payload is cut from 300 to 98, so the label has 164
    // characters.
    const QString longType = QStringLiteral("DOMAIN") + QString(58, u'-');
    EXPECT_EQ(ruleLabel(longType, QString(300, u'x')), longType + QStringLiteral(", ") + QString(98, u'x'));
    EXPECT_EQ(normalizeRuleType(QStringLiteral("Domain-Suffix_2")), QStringLiteral("DOMAINSUFFIX2"));

    EXPECT_EQ(clampUtf8(QString(70, u'a'), 64).size(), 64);
    const QString wide = QString(62, u'a') + QStringLiteral("汉"); // 3 bytes from offset 62
    // The last character would end at byte 65, past the limit of 64, so it is dropped whole and
    // the result is 62 bytes long.
    EXPECT_EQ(clampUtf8(wide, 64), QString(62, u'a'));
    const QString emoji = QString(63, u'a') + QStringLiteral("😀");
    // The emoji takes 4 bytes in UTF-8 and two QChars in the string. With 63 bytes used it does
    // not fit, and no half of its surrogate pair may remain.
    EXPECT_EQ(clampUtf8(emoji, 64), QString(63, u'a'));
    // Control characters, here a newline and DEL, are replaced one for one by a question mark, so
    // the text stays on a single line.
    EXPECT_EQ(clampUtf8(QStringLiteral("a\nb\x7f"), 64), QStringLiteral("a?b?"));

    for (const char *lan : {"10.1.2.3", "192.168.0.1", "172.16.4.2", "172.31.0.1"})
        EXPECT_TRUE(isPrivateLanAddress(QString::fromLatin1(lan))) << lan;
    // The first two lie just outside 172.16 to 172.31. The next two are malformed, with three
    // parts or a part that is no number, and have to be refused rather than half parsed.
    for (const char *other : {"172.32.0.5", "172.15.0.1", "172.16.1", "172.x.0.1", "11.0.0.1"})
        EXPECT_FALSE(isPrivateLanAddress(QString::fromLatin1(other))) << other;
}

} // namespace
