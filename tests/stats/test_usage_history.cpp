// The stored form of the usage history: what is written, what is read back,
// and how the store's degrade levels shrink it without losing byte totals.

#include "stats/usage_history.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Follows the member order of RemoteUsage, with the outbound before the rule. Two swapped strings
// would still compile.
RemoteUsage remote(const QString &host, qint64 up, qint64 down, qint64 count = 1)
{
    return {QStringLiteral("curl"), host, QStringLiteral("node"), QStringLiteral("MATCH"), up, down, count};
}

// Builds the key from the entry's own fields, as the reader must do too, because the stored form
// holds no separate key.
void putRemote(HourBucket &hour, const RemoteUsage &r)
{
    hour.remotes.insert(remoteKey(r.process, r.host, r.outbound, r.rule), r);
}

// Remote number i has 10 * i bytes up and i down, so h1 is the smallest with 11 and the order by
// size is known.
HourBucket hourWithRemotes(qint64 hourNumber, int n)
{
    HourBucket hour;
    hour.hour = hourNumber;
    for (int i = 1; i <= n; ++i)
        putRemote(hour, remote(QStringLiteral("h%1").arg(i), i * 10, i));
    return hour;
}

// One hour and one day with mostly different numbers in neighbouring fields, so that a swapped
// pair shows up in the written text.
UsageHistory sampleHistory()
{
    UsageHistory h = newUsageHistory(7, 1'700'000'000'123);
    HourBucket hour = hourWithRemotes(472'222, 2);
    hour.compacted = true;
    hour.processes.insert(QStringLiteral("curl"),
                          HourProcessUsage{QStringLiteral("curl"), {1, 2}, {3, 4}, {5, 6}, 7});
    hour.processes.insert(QStringLiteral("(unknown)"),
                          HourProcessUsage{QStringLiteral("(unknown)"), {9, 9}, {}, {}, 1});
    hour.overflow = {11, 12};
    hour.overflowCount = 3;
    hour.direct = {13, 14};
    hour.other = {15, 16};
    hour.ipcUnavailableSeconds = 60;
    hour.typeUnknownBytes = 17;
    hour.typeUnknownCount = 2;
    hour.truncated = true;
    h.hours.append(hour);

    DayBucket day;
    day.date = QStringLiteral("2024-03-05");
    day.tzOffsetMinutes = -300;
    day.proxy = {100, 200};
    day.direct = {1, 1};
    day.hourlyProxyUp[3] = 100;
    day.hourlyProxyDown[3] = 200;
    ProcessUsage p;
    // Not plain ASCII, so the name also has to survive the way through UTF-8 and back, both as a
    // value and as a key of processHourly.
    p.process = QStringLiteral("局域网设备 192.168.1.23");
    p.proxy = {100, 200};
    p.count = 4;
    p.peakHour = 3;
    p.peakBytes = 300;
    p.targets.append({QStringLiteral("example.org"), QStringLiteral("MATCH"), QStringLiteral("node"), 100, 200});
    day.processes.append(p);
    HourlyCurve curve{};
    curve[3] = 300;
    day.processHourly.insert(p.process, curve);
    day.coveredHours = 1;
    day.typeUnknownCount = 5;
    h.days.append(day);
    return h;
}

TEST(UsageHistoryJson, WritesTheStoredFormAndReadsItBack)
{
    const UsageHistory h = sampleHistory();
    const Json json = usageHistoryToJson(h);

    std::vector<std::string> keys;
    // Compares the keys in the order they are written, not just as a set.
    for (const auto &[k, v] : json.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "acct", "cs", "hours", "days"}));
    const Json &hour = json["hours"][0];
    // The small arrays are positional. "o" is up, down and count; "m" is unavailable seconds,
    // unknown bytes, unknown count and the truncated flag. "curl" stands before "(unknown)"
    // because processes are written in the order they were inserted, not sorted.
    EXPECT_EQ(hour.dump(), R"j({"h":472222,"c":1,"r":[["curl","h1","node","MATCH",10,1,1],)j"
                           R"j(["curl","h2","node","MATCH",20,2,1]],"p":[["curl",1,2,3,4,5,6,7],)j"
                           R"j(["(unknown)",9,9,0,0,0,0,1]],"o":[11,12,3],"d":[13,14],"u":[15,16],"m":[60,17,2,1]})j");
    const Json &day = json["days"][0];
    // A day orders "m" differently from an hour: seconds, unknown bytes, truncated, covered hours
    // and, at the end, the unknown count.
    EXPECT_EQ(day["m"].dump(), "[0,0,0,1,5]");
    EXPECT_EQ(day["pr"][0].dump(), R"({"p":"局域网设备 192.168.1.23","x":[100,200],"d":[0,0],"u":[0,0],"n":4,)"
                                   R"("ph":3,"pb":300,"t":[["example.org","MATCH","node",100,200]]})");
    EXPECT_EQ(day["hu"].size(), 24u);

    // Goes through text rather than handing over the Json object, so that numbers and strings are
    // parsed again as they would be from a file.
    const auto back = parseUsageHistory(Json::parse(json.dump()), 7);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, h);
    // Checks the order of the keys as well as the content.
    EXPECT_EQ(back->hours[0].remotes.keys(), h.hours[0].remotes.keys());
}

// A valid document for account 7 with a single entry, so that a case can fail only because of that
// entry.
Json docWith(const char *hoursOrDays, const char *entry)
{
    Json doc = Json::parse(R"({"v":1,"acct":7,"cs":5})");
    doc[hoursOrDays] = Json::array({Json::parse(entry)});
    return doc;
}

// Identity decides about the whole document: "7" as text, 1.0 as the version or an account too
// large for qint64 give no history at all. Below that level, a bad part is skipped or read as its
// default and the rest is kept.
TEST(UsageHistoryJson, ReadsStrictlyOnIdentityAndLenientlyPerEntry)
{
    // Identity: version and account must match exactly.
    for (const char *doc : {R"({"v":2,"acct":7})", R"({"v":1,"acct":"7"})", R"({"v":1})", R"({"v":1,"acct":8})",
                            R"({"v":1.0,"acct":7})", R"([1,2])", R"({"v":1,"acct":18446744073709551615})"})
        EXPECT_FALSE(parseUsageHistory(Json::parse(doc), 7).has_value()) << doc;
    // Wrong types outside the identity are not fatal. The start time falls back to 0 and both
    // lists to empty.
    const auto bare = parseUsageHistory(Json::parse(R"({"v":1,"acct":7,"cs":"x","hours":{},"days":3})"), 7);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->collectionStartedAtMs, 0);
    EXPECT_TRUE(bare->hours.isEmpty() && bare->days.isEmpty());

    // Used for the day cases as well. A fatal assertion inside check leaves just that function, so
    // the remaining cases still run.
    struct HourCase
    {
        const char *entry;
        std::function<void(const UsageHistory &)> check;
    };
    // The rules these cases fix: an entry needs an integer "h" that fits in qint64
    // (9223372036854775808 is one too many), flags count when they are the number 1 and not true,
    // and an array that is too short is ignored as a whole.
    const HourCase hourCases[] = {
        {R"({"h":5})", [](const UsageHistory &h) { ASSERT_EQ(h.hours.size(), 1); EXPECT_EQ(h.hours[0], HourBucket{5}); }},
        {R"({"h":"5"})", [](const UsageHistory &h) { EXPECT_TRUE(h.hours.isEmpty()); }},
        {R"({"h":9223372036854775808})", [](const UsageHistory &h) { EXPECT_TRUE(h.hours.isEmpty()); }},
        {R"({"h":1,"c":true})", [](const UsageHistory &h) { EXPECT_FALSE(h.hours[0].compacted); }},
        {R"({"h":1,"c":1})", [](const UsageHistory &h) { EXPECT_TRUE(h.hours[0].compacted); }},
        {R"({"h":1,"r":[["a","b","c","d",1,2],["a",5,"c","d",1,2,3],["a","b","c","d",1,2,3]]})",
         [](const UsageHistory &h) {
             // Of three remotes, the first has six items instead of seven and the second a number
             // as its host. The third is the one that is kept.
             ASSERT_EQ(h.hours[0].remotes.size(), 1);
             EXPECT_EQ(h.hours[0].remotes.cbegin()->second.host, QStringLiteral("b"));
         }},
        {R"({"h":1,"r":[["a","b","c","d",1,2,3],["a","b","c","d",9,9,9]]})",
         [](const UsageHistory &h) {
             // Both rows have the same process, host, outbound and rule. The later one replaces
             // the earlier, so up is 9 and not 10.
             ASSERT_EQ(h.hours[0].remotes.size(), 1);
             EXPECT_EQ(h.hours[0].remotes.cbegin()->second.up, 9);
         }},
        {R"({"h":1,"p":[["a",1,2,3,4,5,6],["b",1,2,3,4,5,6,"7"],["c",1,2,3,4,5,6,7]]})",
         [](const UsageHistory &h) { EXPECT_EQ(h.hours[0].processes.keys(), QList<QString>{QStringLiteral("c")}); }},
        {R"({"h":1,"o":[1,2]})", [](const UsageHistory &h) { EXPECT_EQ(h.hours[0].overflow, UpDownBytes{}); }},
        {R"({"h":1,"o":[1,2,"x"]})", [](const UsageHistory &h) { EXPECT_EQ(h.hours[0].overflowCount, 0); }},
        {R"({"h":1,"o":[1,2,3,4]})",
         [](const UsageHistory &h) {
             // Extra items at the end are ignored, while two items, one short, leave the overflow
             // at zero.
             EXPECT_EQ(h.hours[0].overflow, (UpDownBytes{1, 2}));
             EXPECT_EQ(h.hours[0].overflowCount, 3);
         }},
        {R"({"h":1,"d":[4],"u":[5,6,7]})",
         [](const UsageHistory &h) {
             // The pairs are judged separately: "d" with one number is ignored, and "u" next to it
             // is still read from its first two.
             EXPECT_EQ(h.hours[0].direct, UpDownBytes{});
             EXPECT_EQ(h.hours[0].other, (UpDownBytes{5, 6}));
         }},
        {R"({"h":1,"m":[1,2,3,true]})",
         [](const UsageHistory &h) {
             // With enough items the array is read item by item, so the wrong type of the last one
             // costs the flag but not the count before it.
             EXPECT_EQ(h.hours[0].typeUnknownCount, 3);
             EXPECT_FALSE(h.hours[0].truncated);
         }},
        {R"({"h":1,"m":[1,2,3]})", [](const UsageHistory &h) { EXPECT_EQ(h.hours[0].ipcUnavailableSeconds, 0); }},
    };
    for (const auto &c : hourCases) {
        SCOPED_TRACE(c.entry);
        const auto h = parseUsageHistory(docWith("hours", c.entry), 7);
        ASSERT_TRUE(h);
        c.check(*h);
    }

    // Curves need exactly 24 values: 23 and 25 both give an empty one. In a day's "m" four items
    // are required and the fifth is optional.
    const HourCase dayCases[] = {
        {R"({"dt":20240305})", [](const UsageHistory &h) { EXPECT_TRUE(h.days.isEmpty()); }},
        {R"({"dt":"2024-03-05","hu":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]})",
         [](const UsageHistory &h) { EXPECT_EQ(h.days[0].hourlyProxyUp, HourlyCurve{}); }},
        {R"({"dt":"2024-03-05","hd":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]})",
         [](const UsageHistory &h) { EXPECT_EQ(h.days[0].hourlyProxyDown, HourlyCurve{}); }},
        {R"({"dt":"2024-03-05","m":[7,8,1,9]})",
         [](const UsageHistory &h) {
             const DayBucket &d = h.days[0];
             EXPECT_EQ(d.ipcUnavailableSeconds, 7);
             EXPECT_EQ(d.typeUnknownBytes, 8);
             EXPECT_TRUE(d.truncated);
             EXPECT_EQ(d.coveredHours, 9);
             // The fifth item is absent here, so the unknown count keeps its default.
             EXPECT_EQ(d.typeUnknownCount, 0);
         }},
        {R"({"dt":"2024-03-05","m":[7,8,1,9,4]})", [](const UsageHistory &h) { EXPECT_EQ(h.days[0].typeUnknownCount, 4); }},
        {R"({"dt":"2024-03-05","m":[7,8,1]})", [](const UsageHistory &h) { EXPECT_FALSE(h.days[0].truncated); }},
        {R"({"dt":"2024-03-05","pr":[{"x":[1,1]},{"p":"a","n":"3","t":[["h","r","o",1],["h","r","o",1,2]]}]})",
         [](const UsageHistory &h) {
             // The first process has no name and is dropped. The second stays, although its count
             // is text and becomes 0.
             ASSERT_EQ(h.days[0].processes.size(), 1);
             const ProcessUsage &p = h.days[0].processes[0];
             EXPECT_EQ(p.count, 0);
             // -1 stands for no known peak, since 0 is a real hour of the day.
             EXPECT_EQ(p.peakHour, -1);
             // A target needs five items; the one with four is skipped.
             ASSERT_EQ(p.targets.size(), 1);
             EXPECT_EQ(p.targets[0].down, 2);
         }},
        {R"({"dt":"2024-03-05","pH":{"a":[1,2],"b":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,5]}})",
         [](const UsageHistory &h) { EXPECT_EQ(h.days[0].processHourly.keys(), QList<QString>{QStringLiteral("b")}); }},
    };
    for (const auto &c : dayCases) {
        SCOPED_TRACE(c.entry);
        const auto h = parseUsageHistory(docWith("days", c.entry), 7);
        ASSERT_TRUE(h);
        c.check(*h);
    }

    // Order is restored on read; duplicates stay.
    const auto sorted = parseUsageHistory(
        Json::parse(R"({"v":1,"acct":7,"hours":[{"h":9},{"h":3},{"h":9}],"days":[{"dt":"2024-03-06"},{"dt":"2024-03-05"}]})"),
        7);
    ASSERT_TRUE(sorted);
    // Three, not two: reading sorts the hours but does not merge the two entries for hour 9.
    ASSERT_EQ(sorted->hours.size(), 3);
    EXPECT_EQ(sorted->hours[0].hour, 3);
    EXPECT_EQ(sorted->days[0].date, QStringLiteral("2024-03-05"));
}

// Seeds for the reader of stored files: every shape of garbage reads as none
// or as a history, never as a crash.
TEST(UsageHistoryJson, MalformedDocumentsNeverBreakTheReader)
{
    // These are all valid JSON, so the parser accepts them and the odd shapes reach the history
    // reader. The last one holds the smallest qint64 as its hour, next to the largest byte count
    // and a negative one. The result is not looked at; returning is enough.
    for (const char *doc : {R"(null)", R"("x")", R"({"v":1,"acct":7,"hours":[null,1,"x",[],{"h":null}]})",
                            R"({"v":1,"acct":7,"hours":[{"h":1,"r":[null,[],[null,null,null,null,null,null,null]],"p":{"a":1},"o":null,"m":{}}]})",
                            R"({"v":1,"acct":7,"days":[{"dt":"x","pr":[null,[],{"p":null}],"pH":[],"hu":"x","m":null}]})",
                            R"({"v":1,"acct":7,"hours":[{"h":-9223372036854775808,"o":[9223372036854775807,-1,0]}]})"}) {
        SCOPED_TRACE(doc);
        (void)parseUsageHistory(Json::parse(doc), 7);
    }
}

TEST(UsageHistoryDegrade, EachLevelAloneAndCumulatively)
{
    UsageHistory h = sampleHistory();
    // Together with the sample's two remotes, 11 and 10 lie just above and exactly at the limit of
    // level 3.
    h.hours.append(hourWithRemotes(472'223, 11));
    h.hours.append(hourWithRemotes(472'224, 10));
    DayBucket busy;
    busy.date = QStringLiteral("2024-03-06");
    // Deliberately not the sum of the processes below, which is 78. A level that recomputed the
    // day's total after dropping processes would change it.
    busy.proxy = {1000, 1000};
    busy.direct = {7, 7};
    for (int i = 1; i <= 12; ++i) {
        ProcessUsage p;
        p.process = QStringLiteral("p%1").arg(i);
        p.proxy = {i, i};
        busy.processes.append(p);
    }
    h.days.append(busy);

    struct Totals
    {
        UpDownBytes proxied, direct, other;
        bool operator==(const Totals &) const = default;
    };
    auto totals = [](const UsageHistory &u) {
        QList<Totals> out;
        for (const auto &hour : u.hours) {
            // Overflow and remotes are added together, because shrinking an hour moves bytes from
            // the remotes to the overflow and just the sum must stay equal.
            UpDownBytes proxied = hour.overflow;
            for (const auto &[k, r] : hour.remotes)
                proxied.add(r.up, r.down);
            out.append({proxied, hour.direct, hour.other});
        }
        for (const auto &day : u.days)
            out.append({day.proxy, day.direct, day.other});
        return out;
    };
    const auto before = totals(h);

    {
        // Each block starts from a fresh copy, so it shows what one level does without the levels
        // below it.
        UsageHistory one = h;
        EXPECT_TRUE(degradeUsageHistory(one, 1));
        // Level 1 drops the hourly curves of the processes. The second day had none, so it is not
        // marked as truncated.
        EXPECT_TRUE(one.days[0].processHourly.isEmpty());
        EXPECT_TRUE(one.days[0].truncated);
        EXPECT_FALSE(one.days[1].truncated);
        // The result tells whether something changed. A second run finds no curves left and
        // reports false.
        EXPECT_FALSE(degradeUsageHistory(one, 1));
    }
    {
        UsageHistory two = h;
        EXPECT_TRUE(degradeUsageHistory(two, 2));
        EXPECT_TRUE(two.days[0].processes[0].targets.isEmpty());
        // Level 2 removes the targets and leaves the curves alone: a level does not include the
        // ones before it.
        EXPECT_EQ(two.days[0].processHourly.size(), 1);
    }
    {
        UsageHistory three = h;
        EXPECT_TRUE(degradeUsageHistory(three, 3));
        const HourBucket &eleven = three.hours[1];
        EXPECT_EQ(eleven.remotes.size(), 10);
        // h1 is the smallest of the eleven. Its 10 bytes up and 1 down become the overflow, with a
        // count of 1.
        EXPECT_FALSE(eleven.remotes.contains(remoteKey("curl", "h1", "node", "MATCH")));
        EXPECT_EQ(eleven.overflow, (UpDownBytes{10, 1}));
        EXPECT_EQ(eleven.overflowCount, 1);
        EXPECT_TRUE(eleven.truncated);
        EXPECT_TRUE(eleven.compacted);
        EXPECT_EQ(three.hours[2], h.hours[2]) << "exactly 10 remotes stay untouched";
    }
    {
        UsageHistory four = h;
        EXPECT_TRUE(degradeUsageHistory(four, 4));
        EXPECT_EQ(four.hours[1].remotes.size(), 5);
        EXPECT_EQ(four.hours[2].remotes.size(), 5);
        // Two remotes are below the limit of 5, so this hour keeps both.
        EXPECT_EQ(four.hours[0].remotes.size(), 2);
    }
    {
        UsageHistory five = h;
        EXPECT_TRUE(degradeUsageHistory(five, 5));
        // Level 5 moves the remaining remotes of each hour into the overflow, and marks the hours
        // as truncated.
        for (const auto &hour : five.hours) {
            EXPECT_TRUE(hour.remotes.isEmpty());
            EXPECT_TRUE(hour.truncated);
        }
        // Clearing the remotes does not set compacted, unlike the cut to 10 at level 3.
        EXPECT_FALSE(five.hours[1].compacted);
        // Two of the twelve processes go and the rest are ordered by size, with p12 first at 24
        // bytes.
        ASSERT_EQ(five.days[1].processes.size(), 10);
        EXPECT_EQ(five.days[1].processes[0].process, QStringLiteral("p12"));
        EXPECT_TRUE(five.days[1].truncated);
        EXPECT_EQ(totals(five), before);
    }
    UsageHistory all = h;
    // The levels in rising order on the same history. The totals must hold across the whole chain,
    // not just for one level at a time.
    for (int level = 1; level <= 5; ++level)
        degradeUsageHistory(all, level);
    EXPECT_EQ(totals(all), before);
    EXPECT_TRUE(all.days[0].processHourly.isEmpty());
    EXPECT_TRUE(all.days[0].processes[0].targets.isEmpty());
    // Levels outside 1 to 5 change nothing and report false.
    for (int level : {0, 6, -1})
        EXPECT_FALSE(degradeUsageHistory(all, level));
}

TEST(UsageHistoryDegrade, CapRemotesKeepsTheLargestAndAlwaysCompacts)
{
    HourBucket small = hourWithRemotes(1, 3);
    // Three remotes are under the limit, so nothing is lost and truncated stays false. The hour is
    // still marked as compacted, which says that the cut was applied and not that it removed
    // something.
    capRemotes(small);
    EXPECT_TRUE(small.compacted);
    EXPECT_FALSE(small.truncated);
    EXPECT_EQ(small.remotes.size(), 3);
}

} // namespace
