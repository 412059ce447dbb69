// The pure parts of the connections pages: the filter, the detail rows, the
// creation time and the live detail's follow of the sampler.

#include "pages/connections/connection_texts.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Builds a record for the filter table. Host and network are the same in each record, so a case
// can tell records apart only by process, chains or destination address.
TrackerInfo info(const char *id, const char *process, QList<QString> chains, const char *destinationIP = "10.0.0.1")
{
    TrackerInfo t;
    t.id = QString::fromUtf8(id);
    t.metadata.network = QStringLiteral("tcp");
    t.metadata.host = QStringLiteral("example.test");
    t.metadata.process = QString::fromUtf8(process);
    t.metadata.destinationIP = QString::fromUtf8(destinationIP);
    t.chains = std::move(chains);
    return t;
}

// Reduces a list to its ids in their order, so comparing the result checks the order of the
// filtered list as well as its content.
QStringList ids(const QList<TrackerInfo> &list)
{
    QStringList out;
    for (const TrackerInfo &t : list)
        out.append(t.id);
    return out;
}

TEST(FilterTrackerInfos, QueryAndKeywords)
{
    // The records come in near pairs: "Proxy" against "proxy" to show case in keywords, the same
    // process with different chains, and two records without a process, of which one has an
    // address of its own to search for.
    const QList<TrackerInfo> all = {
        info("chrome-proxy", "chrome", {"Proxy", "HK 01"}),
        info("chrome-direct", "chrome", {"DIRECT"}),
        info("curl-lower-proxy", "curl", {"proxy"}),
        info("ip-only", "", {"DIRECT"}, "203.0.113.7"),
        info("no-process", "", {"Proxy"}),
    };
    struct Case
    {
        const char *name;
        QString query;
        QList<QString> keywords;
        QStringList expected;
    };
    const Case cases[] = {
        {"nothing keeps all in order", "", {}, {"chrome-proxy", "chrome-direct", "curl-lower-proxy", "ip-only", "no-process"}},
        {"padded capitals match the process", " CHROME ", {}, {"chrome-proxy", "chrome-direct"}},
        {"a padded IP never matches the destination", " 203.0.113.7 ", {}, {}},
        {"the bare IP does", "203.0.113", {}, {"ip-only"}},
        {"the joined chains", "hk 01", {}, {"chrome-proxy"}},
        {"Proxy and chrome need both, exactly", "", {"Proxy", "chrome"}, {"chrome-proxy"}},
        {"a lower-case chain proxy is not Proxy", "", {"Proxy"}, {"chrome-proxy", "no-process"}},
        {"blanks apply only the keywords", "   ", {"DIRECT"}, {"chrome-direct", "ip-only"}},
        {"blanks alone keep everything", "  ", {}, {"chrome-proxy", "chrome-direct", "curl-lower-proxy", "ip-only", "no-process"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrackerInfosState state;
        // The state is built anew for each case, so no query or keyword carries over from the case
        // before.
        state.trackerInfos = all;
        state.query = c.query;
        state.keywords = c.keywords;
        EXPECT_EQ(ids(filterTrackerInfos(state)), c.expected);
    }
}

// A record with nearly each optional part filled in; the cases take away or change one thing at a
// time. The download speed is left unset on purpose for the check on the download row, and so are
// the DNS mode and the uid.
TrackerInfo detailed()
{
    TrackerInfo t;
    t.id = QStringLiteral("1");
    // The milliseconds are there to show that the creation time drops them: 08:15:30.123 is shown
    // as 08:15:30.
    t.start = QDateTime::fromString(QStringLiteral("2025-03-01T08:15:30.123Z"), Qt::ISODateWithMs);
    t.metadata.network = QStringLiteral("tcp");
    t.metadata.process = QStringLiteral("curl");
    t.metadata.host = QStringLiteral("example.test");
    t.metadata.sourceIP = QStringLiteral("127.0.0.1");
    t.metadata.sourcePort = QStringLiteral("50000");
    t.metadata.destinationIP = QStringLiteral("10.0.0.1");
    t.metadata.destinationPort = QStringLiteral("443");
    t.rule = QStringLiteral("DomainSuffix");
    t.rulePayload = QStringLiteral("test");
    t.upload = 1536;
    t.download = 2048;
    t.uploadSpeed = 512;
    t.chains = {QStringLiteral("HK 01"), QStringLiteral("Proxy")};
    return t;
}

// Gives the row keys in order, so the tests fix both which rows appear and how they are arranged.
QStringList keysOf(const QList<ConnectionDetailRow> &rows)
{
    QStringList out;
    for (const ConnectionDetailRow &r : rows)
        out.append(r.key);
    return out;
}

// Returns a marker text for a missing row, so that a row left out can't be mistaken for a row
// whose value is empty. Rows that carry an amount or chips have no text here; the tests look at
// those through the row itself.
QString valueOf(const QList<ConnectionDetailRow> &rows, const char *key)
{
    for (const ConnectionDetailRow &r : rows)
        if (r.key == QLatin1String(key))
            return r.value;
    return QStringLiteral("<absent>");
}

TEST(ConnectionDetailRows, RowsTheirConditionsAndTexts)
{
    {
        const QList<ConnectionDetailRow> rows = connectionDetailRows(detailed(), true);
        EXPECT_EQ(keysOf(rows), (QStringList{"creationTime", "process", "networkType", "rule", "host", "source",
                                              "destination", "upload", "download", "proxyChains"}));
        EXPECT_EQ(valueOf(rows, "creationTime"), "2025-03-01 08:15:30") << "a UTC start stays in UTC";
        EXPECT_EQ(valueOf(rows, "rule"), "DomainSuffix(test)");
        EXPECT_EQ(valueOf(rows, "source"), "127.0.0.1:50000");
        // Row 7 in the key list above is upload. Traffic rows leave the text empty and carry the
        // raw amount and speed, 1536 and 512, so the formatting into units happens later.
        EXPECT_EQ(rows.at(7), (ConnectionDetailRow{"upload", {}, 1536, 512, {}}));
        EXPECT_EQ(rows.at(8), (ConnectionDetailRow{"download", {}, 2048, std::nullopt, {}}))
            << "an absent speed is left out";
        // The chains are handed over as separate chips, in the record's order, and not joined into
        // one text.
        EXPECT_EQ(rows.last().chips, (QList<QString>{"HK 01", "Proxy"}));
    }
    struct Case
    {
        const char *name;
        std::function<void(TrackerInfo &)> change;
        // Given to connectionDetailRows as its second argument; with false the upload and download
        // rows are left out, although the record has totals.
        bool showTraffic;
        const char *key;
        const char *value; // "<absent>": the row is left out
    };
    // The source row depends on the address: without a port the address stands alone, but without
    // an address the port is not shown by itself. In the same way the rule drops its brackets when
    // the payload is empty. The local start carries 999 ms to show that the time is cut and not
    // rounded, as rounding would move it to the next day.
    const Case cases[] = {
        {"a request has no Upload", [](TrackerInfo &) {}, false, "upload", "<absent>"},
        {"a request has no Download", [](TrackerInfo &) {}, false, "download", "<absent>"},
        {"a source IP without port", [](TrackerInfo &t) { t.metadata.sourcePort.clear(); }, true, "source", "127.0.0.1"},
        {"an empty source IP with a port", [](TrackerInfo &t) { t.metadata.sourceIP.clear(); }, true, "source",
         "<absent>"},
        {"fake-ip by member name", [](TrackerInfo &t) { t.metadata.dnsMode = DnsMode::fakeIp; }, true, "dnsMode",
         "fakeIp"},
        {"no DNS mode", [](TrackerInfo &) {}, true, "dnsMode", "<absent>"},
        {"uid 501 without process",
         [](TrackerInfo &t) {
             // With the process empty the row still appears on the strength of the uid alone, as
             // "(501)". The next case has neither and the row is left out.
             t.metadata.process.clear();
             t.metadata.uid = 501;
         },
         true, "process", "(501)"},
        {"no process, no uid", [](TrackerInfo &t) { t.metadata.process.clear(); }, true, "process", "<absent>"},
        {"an empty payload gives the rule alone", [](TrackerInfo &t) { t.rulePayload.clear(); }, true, "rule",
         "DomainSuffix"},
        {"geo entries joined", [](TrackerInfo &t) { t.metadata.destinationGeoIP = {"US", "CA"}; }, true,
         "destinationGeoIP", "US CA"},
        {"a local start is shown as written",
         [](TrackerInfo &t) { t.start = QDateTime(QDate(2025, 3, 1), QTime(23, 59, 59, 999)); }, true, "creationTime",
         "2025-03-01 23:59:59"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, since the change works on it in place.
        TrackerInfo t = detailed();
        c.change(t);
        EXPECT_EQ(valueOf(connectionDetailRows(t, c.showTraffic), c.key), QString::fromUtf8(c.value));
    }

    // An empty record shows which rows have no condition: the process, host, source and
    // destination rows go, while the rule and chains rows stay even with nothing in them.
    TrackerInfo bare;
    bare.uploadSpeed.reset();
    const QList<ConnectionDetailRow> rows = connectionDetailRows(bare, true);
    EXPECT_EQ(keysOf(rows), (QStringList{"creationTime", "networkType", "rule", "upload", "download", "proxyChains"}))
        << "absent totals still show, as 0";
    // Upload has moved from index 7 to index 3, because four of the rows before it are left out.
    EXPECT_EQ(rows.at(3).amount, 0);
}

// Builds what the sampler would publish. The moment 1 only marks that a sample was taken; sampled
// = false leaves it empty, which is how the follow tells a sample without a fetch behind it from a
// good fetch that found no connections.
ConnectionSample sample(QList<TrackerInfo> list, int failures = 0, bool sampled = true)
{
    return ConnectionSample{std::move(list), sampled ? std::optional<qint64>(1) : std::nullopt, failures};
}

// The connection counts as gone only when its id is missing, the failure count is 0 and the sample
// has a moment. The two samples that miss one of these conditions come first, and the good empty
// one after them, because once it is disconnected the follow ignores later samples.
TEST(ConnectionFollow, GoesDisconnectedOnlyAfterAGoodFetchWithoutItAndNeverBack)
{
    TrackerInfo first = detailed();
    ConnectionFollow follow(first);
    TrackerInfo grown = first;
    grown.upload = 9000;

    // The return value tells whether anything changed, which spares the view an update for an
    // identical record.
    EXPECT_FALSE(follow.trackConnection(sample({first}))) << "the same record changes nothing";
    EXPECT_TRUE(follow.trackConnection(sample({grown})));
    EXPECT_EQ(follow.info().upload, 9000);
    EXPECT_FALSE(follow.trackConnection(sample({}, 3))) << "failed fetches keep it";
    EXPECT_FALSE(follow.trackConnection(sample({}, 0, false))) << "the empty sample of a release keeps it";
    EXPECT_FALSE(follow.disconnected());

    EXPECT_TRUE(follow.trackConnection(sample({})));
    EXPECT_TRUE(follow.disconnected());
    // The record is back with its old upload of 1536. Ignoring it keeps both the disconnected
    // state and the last followed value of 9000.
    EXPECT_FALSE(follow.trackConnection(sample({first})));
    EXPECT_TRUE(follow.disconnected()) << "never back";
    EXPECT_EQ(follow.info().upload, 9000) << "the last values stay";
}

} // namespace
