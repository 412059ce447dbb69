/*
 * Checks how LineMaps keeps the line ids, protocols and renames of proxies, and how it derives
 * from them which groups to watch. The tests feed maps and groups into a LineMaps built on a
 * recording host, then compare the resulting maps with what the host was asked to do: events,
 * ticks, dropped states and publishes. The fixture replaces the preferences, the clock and the log
 * sink, so stored JSON and warnings can be compared as well. Order is the point of several tests:
 * renames may come before or after the maps, and live maps before or after the restored ones.
 * Renames are stored by a background job, so tests that read them back have to wait.
 */
#include "failover/line_maps.h"
#include "failover/prefs_write_seam.h"

#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/serialized_prefs_write.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace bw;

namespace {

// The tests compare fields through dump(), and the expected strings are not in alphabetical order:
// the order in which the fields are added is part of what is checked.
struct Event
{
    QString name;
    Json fields;
};

// Stands in for the manager: records what the map changes ask of it.
class RecordingHost final : public LineMapsHost
{
public:
    bool active = false;
    // When set, the host is active exactly while these maps hold line ids,
    // as the manager is.
    const LineMaps *activeWithLinesOf = nullptr;
    FailoverPolicyDocument document;
    // Group name to its original proxy.
    QMap<QString, QString> states;
    int cooldowns = 0;
    QList<Event> events;
    QList<QString> ticks;
    int arms = 0;
    int viewPublishes = 0;
    int statusPublishes = 0;

    bool isManagerActive() override
    {
        // Worked out anew on each call, so the answer can flip while LineMaps installs a map; that
        // flip is what the activity test needs. With no maps set, the plain flag answers.
        return activeWithLinesOf ? !activeWithLinesOf->lineIdMap().isEmpty() : active;
    }
    const FailoverPolicyDocument &policyDocument() const override { return document; }
    void dropGroupStatesWithoutLine(const LineIdMap &lineIds) override
    {
        // Goes by the value: a state is dropped when its original proxy has no line id any more.
        states.removeIf([&](QMap<QString, QString>::iterator it) { return !lineIds.contains(it.value()); });
    }
    int dropGroupStatesOutside(const MonitoredSelection &selection) override
    {
        // Goes by the key instead: a state is dropped when its group is not watched. The count
        // returned tells the caller whether anything went.
        return int(states.removeIf([&](QMap<QString, QString>::iterator it) { return !selection.contains(it.key()); }));
    }
    int noCandidateCooldownCount() const override { return cooldowns; }
    void clearNoCandidateCooldowns() override { cooldowns = 0; }
    void armTickTimer() override { ++arms; }
    // Keeps the reason alone; the restriction passed with it is not recorded, so these tests say
    // nothing about it.
    void requestTick(const QString &reason, const TickRestriction &) override { ticks.append(reason); }
    void recordFailoverEvent(const QString &name, const Json &fields) override { events.append({name, fields}); }
    void publishGroupViews() override { ++viewPublishes; }
    void publishManagerStatus() override { ++statusPublishes; }

    QList<QString> eventNames() const
    {
        QList<QString> out;
        for (const Event &e : events)
            out.append(e.name);
        return out;
    }
    // Gives the first event of that name, or null. The pointer leads into the list, so it holds
    // until the list is changed or cleared.
    const Event *event(const QString &name) const
    {
        for (const Event &e : events)
            if (e.name == name)
                return &e;
        return nullptr;
    }
};

// Leaving out now keeps the group's current choice unset, so that it can be resolved from the
// selected map alone.
Group group(const QString &name, GroupType type, const QList<QString> &members, const QString &now = QString(),
            bool hidden = false)
{
    Group g;
    g.name = name;
    g.type = type;
    for (const QString &m : members)
        g.all.append(Proxy{m, QStringLiteral("Shadowsocks"), std::nullopt});
    if (!now.isEmpty())
        g.now = now;
    g.hidden = hidden;
    return g;
}

// Flattens the selection into a list so that a comparison covers the order of the groups too.
QList<std::pair<QString, QString>> pairsOf(const MonitoredSelection &s)
{
    QList<std::pair<QString, QString>> out;
    for (const auto &e : s)
        out.append(e);
    return out;
}

// The overrides are optionals so that SetUp can put them in place and TearDown can take them out
// in reverse order, while the preferences, clock and log list they point to still exist.
class LineMapsTest : public ::testing::Test
{
protected:
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    std::optional<ScopedOverride<Clock *>> m_useClock;
    void SetUp() override
    {
        m_usePreferences.emplace(installedPreferences(), &m_prefs);
        m_useClock.emplace(installedClock(), &m_clock);
        // The sink captures this fixture and outlives it unless cleared, so TearDown removes it
        // first.
        setAppLogListSink([this](const Log &record) { m_logs.append(record); });
        // A minimal policy with failover switched on; anything else in the document is left to the
        // parser.
        auto doc = parseFailoverPolicyDocument({{"global", {{"enabled", true}}}}, 0, 0);
        m_host.document = *doc;
    }
    void TearDown() override
    {
        setAppLogListSink({});
        m_useClock.reset();
        m_usePreferences.reset();
    }

    // Matches a part of the text but the exact level, which is warning unless the caller says
    // otherwise.
    bool logged(const QString &text, LogLevel level = LogLevel::warning) const
    {
        for (const Log &l : m_logs)
            if (l.logLevel == level && l.payload.contains(text))
                return true;
        return false;
    }

    // "Wrap" is the name of a group in the table below and still has a line id, which makes it an
    // entry wrapper. DIRECT is left out on purpose of the cases that need a proxy without a line.
    static LineIdMap lines()
    {
        return {{QStringLiteral("HK 01"), 1}, {QStringLiteral("HK 02"), 2}, {QStringLiteral("JP 01"), 3},
                {QStringLiteral("Wrap"), 4}};
    }

    test::TempAppRoot m_root;
    test::MemoryPreferences m_prefs;
    test::FakeClock m_clock;
    QList<Log> m_logs;
    RecordingHost m_host;
};

// Each row gives groups and a selection, and expects the watched pairs in order and the one event,
// if any, that reports them.
TEST_F(LineMapsTest, MonitoredSelectionByCase)
{
    const auto S = GroupType::Selector;
    const auto U = GroupType::URLTest;
    struct Row
    {
        const char *label;
        QList<Group> groups;
        SelectedMap selected;
        bool showAll;
        QList<std::pair<QString, QString>> expected;
        const char *event; // nullptr: none
    };
    // Traces: in the nested row Main is set to Region, which has no selection of its own, so its
    // current JP 01 decides and both groups carry that proxy. In the cycle G1 leads to G2 and
    // back, so no proxy is reached and nothing is watched. In the wrapper row the chosen HK 02 has
    // an id, yet the target stays Wrap because Wrap has one itself. The hidden H is kept through
    // its explicit selection, and the URLTest group joins it as the fallback.
    const Row rows[] = {
        {"rank: the Selector keeps the shared proxy first",
         {group("B", U, {"HK 01"}, "HK 01"), group("A", S, {"HK 01", "HK 02"})},
         {{"A", "HK 01"}},
         true,
         {{"A", "HK 01"}, {"B", "HK 01"}},
         "selectedmap_inferred"},
        {"entry wrapper is watched under its own name",
         {group("Wrap", S, {"HK 02"}, "HK 02")},
         {{"Wrap", "HK 02"}},
         false,
         {{"Wrap", "Wrap"}},
         "selectedmap_focused"},
        {"nested group resolves through its choice",
         {group("Main", S, {"Region", "HK 01"}), group("Region", S, {"JP 01"}, "JP 01")},
         {{"Main", "Region"}},
         false,
         {{"Main", "JP 01"}, {"Region", "JP 01"}},
         "selectedmap_focused"},
        {"a cycle resolves to nothing",
         {group("G1", S, {"G2", "HK 01"}), group("G2", S, {"G1", "HK 02"})},
         {{"G1", "G2"}, {"G2", "G1"}},
         false,
         {},
         nullptr},
        {"hidden Selector is never focused: empty fallback",
         {group("Auto", U, {"HK 02"}, "HK 02"), group("H", S, {"HK 01"}, QString(), true)},
         {{"H", "HK 01"}},
         false,
         {{"H", "HK 01"}, {"Auto", "HK 02"}},
         "selectedmap_focused_empty_fallback"},
        {"a proxy without a line is dropped",
         {group("Main", S, {"DIRECT", "HK 01"})},
         {{"Main", "DIRECT"}},
         false,
         {},
         nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // A host and maps of its own for each row, so no signature from the row before can
        // suppress an event.
        RecordingHost host;
        host.document = m_host.document;
        LineMaps maps(host);
        maps.applySidecarMap(lines());
        // Installing the map records an event of its own, which must not be counted for the row.
        host.events.clear();
        // Toggled with no groups at all, so just the mode changes; the event it records is cleared
        // as well.
        if (row.showAll)
            maps.toggleShowAllSelectorGroups(true, {}, {});
        host.events.clear();

        EXPECT_EQ(pairsOf(maps.buildMonitoredSelection(row.groups, row.selected)), row.expected);
        // The repeat has to give the same pairs without a second event, because the signature has
        // not changed.
        EXPECT_EQ(pairsOf(maps.buildMonitoredSelection(row.groups, row.selected)), row.expected);
        if (row.event)
            EXPECT_EQ(host.eventNames(), QList<QString>{QString::fromLatin1(row.event)});
        else
            EXPECT_TRUE(host.events.isEmpty());
        // An empty selection leaves no signature, which matches the rows that expect no event.
        EXPECT_EQ(maps.selectionSignature().has_value(), !row.expected.isEmpty());
    }
}

// The signature is what keeps repeated builds quiet: an event is due when it differs from the last
// one, and switching the mode clears it.
TEST_F(LineMapsTest, SignatureEventOncePerChangeWithItsFields)
{
    LineMaps maps(m_host);
    maps.applySidecarMap(lines());
    m_host.events.clear();
    const QList<Group> groups = {group("Main", GroupType::Selector, {"Region", "HK 01"}),
                                 group("Region", GroupType::Selector, {"JP 01"}, "JP 01")};
    SelectedMap selected = {{QStringLiteral("Main"), QStringLiteral("Region")}};
    maps.buildMonitoredSelection(groups, selected);
    maps.buildMonitoredSelection(groups, selected);
    ASSERT_EQ(m_host.events.size(), 1);
    // Main and Region are both inferred, and the single explicit entry, Main, is already one of
    // them: the union stays 2 and the overlay 0. The size 4 is that of lines().
    EXPECT_EQ(m_host.events[0].fields.dump(),
              R"({"union_count":2,"inferred_focused":2,"explicit_overlay":0,"explicit_count":1,"sidecar_size":4})");
    // Made of the mode and each group with its resolved proxy: Main reads JP 01 because it goes
    // through Region.
    EXPECT_EQ(maps.selectionSignature(), QStringLiteral("focused|Main=JP 01|Region=JP 01"));

    // Main now resolves to HK 01, so the first of the two builds reports a change and the second
    // does not, which makes two events in all.
    selected.insert(QStringLiteral("Main"), QStringLiteral("HK 01"));
    maps.buildMonitoredSelection(groups, selected);
    maps.buildMonitoredSelection(groups, selected);
    EXPECT_EQ(m_host.events.size(), 2);

    // Show-all: the toggle clears the signature, rebuilds, drops states outside.
    m_host.active = true;
    // Both proxies have line ids, so what decides is the group: Main is watched and stays, Gone is
    // not and is dropped.
    m_host.states = {{QStringLiteral("Main"), QStringLiteral("HK 01")},
                     {QStringLiteral("Gone"), QStringLiteral("HK 02")}};
    m_host.events.clear();
    maps.toggleShowAllSelectorGroups(true, groups, selected);
    EXPECT_EQ(m_host.eventNames(), (QList<QString>{QStringLiteral("dev_show_all_inferred_toggled"),
                                                   QStringLiteral("selectedmap_inferred")}));
    EXPECT_EQ(m_host.events[1].fields.dump(), R"({"groups":2,"sidecar_size":4,"mode":"dev_show_all"})");
    EXPECT_EQ(m_host.states.keys(), QList<QString>{QStringLiteral("Main")});
    EXPECT_EQ(m_host.viewPublishes, 2); // the map install, then the drop
    EXPECT_EQ(m_host.ticks, QList<QString>{QStringLiteral("dev_show_all_toggled")});
    // Setting the mode to the value it already has does nothing: the event count stays at 2.
    maps.toggleShowAllSelectorGroups(true, groups, selected);
    EXPECT_EQ(m_host.events.size(), 2);
}

// Groups named by a rename or remap need not be watched themselves; the restriction translates
// each into the watched group that carries the same line.
TEST_F(LineMapsTest, RemapRestrictionFindsTheGroupCarryingTheLine)
{
    LineMaps maps(m_host);
    maps.applySidecarMap(lines());
    // Final is hidden and so not watched, but it leads through Region to JP 01, which Region
    // carries. Direct ends at a proxy without a line, and the name Nope belongs to no group;
    // neither adds anything.
    const QList<Group> groups = {group("Region", GroupType::Selector, {"JP 01"}, "JP 01"),
                                 group("Final", GroupType::Selector, {"Region"}, "Region", true),
                                 group("Direct", GroupType::Selector, {"DIRECT"}, "DIRECT")};
    const SelectedMap selected;
    const MonitoredSelection selection = maps.buildMonitoredSelection(groups, selected);
    ASSERT_EQ(pairsOf(selection), (QList<std::pair<QString, QString>>{{"Region", "JP 01"}}));
    EXPECT_EQ(maps.remapRestriction({QStringLiteral("Final"), QStringLiteral("Direct"), QStringLiteral("Nope")},
                                    selection, groups, selected),
              QSet<QString>{QStringLiteral("Region")});
    // No names give an empty restriction.
    EXPECT_TRUE(maps.remapRestriction({}, selection, groups, selected).isEmpty());
}

// A new map replaces the old one as a whole, and states whose proxy lost its line go without an
// event of their own.
TEST_F(LineMapsTest, SidecarMapReplacesWholeAndDropsStatesSilently)
{
    LineMaps maps(m_host);
    // Of these two, HK 01 is absent from the map installed next, so Main is dropped while JP
    // stays.
    m_host.states = {{QStringLiteral("Main"), QStringLiteral("HK 01")},
                     {QStringLiteral("JP"), QStringLiteral("JP 01")}};
    m_host.cooldowns = 3;
    // Two proxies on one line: the last one is the line's proxy.
    maps.applySidecarMap({{QStringLiteral("JP 01"), 3}, {QStringLiteral("JP 01b"), 3}});
    EXPECT_EQ(maps.reverseMap().value(3), QStringLiteral("JP 01b"));
    EXPECT_EQ(m_host.states.keys(), QList<QString>{QStringLiteral("JP")});
    EXPECT_EQ(m_host.eventNames(),
              (QList<QString>{QStringLiteral("no_candidate_cooldown_cleared"), QStringLiteral("sidecar_updated")}));
    // The count is taken before clearing, hence 3 here and 0 left on the host. This event comes
    // before sidecar_updated.
    EXPECT_EQ(m_host.events[0].fields.dump(), R"({"reason":"yaml_updated","count":3})");
    EXPECT_EQ(m_host.events[1].fields.dump(), R"({"proxy_count":2,"manager_active":false})");
    EXPECT_EQ(m_host.cooldowns, 0);
    // Read without waiting: the line ids are stored by the time the call returns, unlike the
    // rename map.
    EXPECT_EQ(m_prefs.getString(QString::fromLatin1(kSidecarMapKey)), QStringLiteral(R"({"JP 01":3,"JP 01b":3})"));

    // JP 01 is not in this map, so its id, its reverse entry and the last state all go; a merge
    // would have kept them.
    maps.applySidecarMap({{QStringLiteral("HK 01"), 1}});
    EXPECT_FALSE(maps.lineIdMap().contains(QStringLiteral("JP 01")));
    EXPECT_FALSE(maps.reverseMap().contains(3));
    EXPECT_TRUE(m_host.states.isEmpty());
}

// Counts the flips of the host's activity. The timer is armed again at each flip, but the tick on
// activation needs a processed rename map, since until then the names may not be the ones the core
// knows.
TEST_F(LineMapsTest, ActivityChangeRearmsAndTicksOnceRenamesAreKnown)
{
    LineMaps maps(m_host);
    m_host.activeWithLinesOf = &maps;
    maps.applySidecarMap({{QStringLiteral("P"), 7}});
    // Inactive to active: the first flip.
    EXPECT_EQ(m_host.arms, 1);
    EXPECT_TRUE(m_host.ticks.isEmpty()); // no rename processed yet
    EXPECT_EQ(m_host.events.last().fields.dump(), R"({"proxy_count":1,"manager_active":true})");

    // A new id for P and a protocol map leave the host active, so the count stays at 1.
    maps.applySidecarMap({{QStringLiteral("P"), 8}});
    maps.applyProtocolMap({{QStringLiteral("P"), QStringLiteral("ss")}});
    EXPECT_EQ(m_host.arms, 1);

    maps.applyProxyRenameMap({{QStringLiteral("X"), QStringLiteral("Y")}}); // nothing of ours renamed
    EXPECT_TRUE(maps.renameProcessed());
    // An empty map turns the host inactive, the second flip; the next map makes the third and,
    // with the renames now processed, the one tick.
    maps.applySidecarMap({});
    EXPECT_EQ(m_host.arms, 2);
    maps.applySidecarMap({{QStringLiteral("P2"), 8}});
    EXPECT_EQ(m_host.arms, 3);
    EXPECT_EQ(m_host.ticks, QList<QString>{QStringLiteral("manager_activated")});
    // A lower bound, so that an additional publish does not break the test.
    EXPECT_GE(m_host.statusPublishes, 5);
}

TEST_F(LineMapsTest, RenameMovesTheLineIdAndTheProtocol)
{
    LineMaps maps(m_host);
    maps.applySidecarMap({{QStringLiteral("P"), 7}, {QStringLiteral("Q"), 8}});
    // Q has no protocol, which must not get in the way of moving its line id or P's.
    maps.applyProtocolMap({{QStringLiteral("P"), QStringLiteral("ssr")}});
    m_host.active = true;
    m_host.events.clear();

    // One name is unknown and the other is renamed to itself, so nothing moves: no event and no
    // tick, but the renames still count as processed.
    maps.applyProxyRenameMap(
        {{QStringLiteral("Unknown"), QStringLiteral("X")}, {QStringLiteral("Q"), QStringLiteral("Q")}});
    EXPECT_TRUE(m_host.events.isEmpty());
    EXPECT_TRUE(m_host.ticks.isEmpty());
    EXPECT_TRUE(maps.renameProcessed());

    maps.applyProxyRenameMap({{QStringLiteral("P"), QStringLiteral("P2")}});
    EXPECT_EQ(maps.lineIdMap(), (LineIdMap{{QStringLiteral("P2"), 7}, {QStringLiteral("Q"), 8}}));
    // The renamed entry stays in front, where P was. The order matters because, of several proxies
    // on one line, the last is taken for the reverse map.
    EXPECT_EQ(maps.lineIdMap().keys().first(), QStringLiteral("P2"));
    EXPECT_EQ(maps.protocolMap(), (ProtocolMap{{QStringLiteral("P2"), QStringLiteral("ssr")}}));
    EXPECT_EQ(maps.reverseMap().value(7), QStringLiteral("P2"));
    // The tick is asked for because the host is active here.
    EXPECT_EQ(m_host.ticks, QList<QString>{QStringLiteral("rename_applied")});
    const Event *renamed = m_host.event(QStringLiteral("rename_applied"));
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->fields.dump(), R"({"renamed_count":1})");
    EXPECT_EQ(m_prefs.getString(QString::fromLatin1(kProtocolMapKey)), QStringLiteral(R"({"P2":"ssr"})"));
}

// A large subscription renames every one of its lines; the store keeps what a
// restart reads back, and of two maps written close together the later one.
TEST_F(LineMapsTest, TheStoredRenameMapIsTheNewestAndHoldsWhatARestartReadsBack)
{
    const QString key = QString::fromLatin1(kRenameMapKey);
    const auto renamesOf = [](int lines, const QString &prefix) {
        ProxyRenameMap renames;
        for (int i = 0; i < lines; ++i)
            renames.insert(QStringLiteral("line %1").arg(i, 5, 10, QLatin1Char('0')), prefix + QString::number(i));
        return renames;
    };
    const auto stored = [&] {
        // Waiting for the key alone would not do for the second call, because the first write
        // already created it; the count of running jobs shows that the later writes are done.
        EXPECT_TRUE(test::waitUntil([&] { return backgroundJobsInFlight() == 0 && m_prefs.contains(key); }));
        return Json::parse(m_prefs.getString(key).value_or(QString()).toStdString());
    };
    LineMaps maps(m_host);
    // An oversized rename map is cut to the cap, keeping the first names in sorted order. This
    // differs from the line id map, which is refused as a whole.
    maps.applyProxyRenameMap(renamesOf(kLineMapCap + 500, QStringLiteral("🇭🇰 ")));
    const Json big = stored();
    EXPECT_EQ(big.size(), std::size_t(kLineMapCap));
    EXPECT_EQ(big.begin().key(), "line 00000");

    maps.applyProxyRenameMap(renamesOf(kLineMapCap + 500, QStringLiteral("🇯🇵 ")));
    // Sent right after a large map, whose preparation takes longer; the older, slower write must
    // not end up replacing this one.
    maps.applyProxyRenameMap({{QStringLiteral("line 00000"), QStringLiteral("🇸🇬 0")}});
    EXPECT_EQ(stored().dump(), R"({"line 00000":"🇸🇬 0"})");
}

// The configuration is fetched and transformed before the first reply brings
// the line maps, and every reply after it sends them under the service's names.
TEST_F(LineMapsTest, RenamesHeardBeforeTheMapsMoveEveryMapThatFollows)
{
    LineMaps maps(m_host);
    m_host.activeWithLinesOf = &maps;
    const QString flagged = QStringLiteral("🇭🇰 香港 01");
    maps.applyProxyRenameMap({{QStringLiteral("香港 01"), flagged}});
    // There are no line ids yet, so nothing is moved and nothing reported; the renames are just
    // remembered.
    EXPECT_TRUE(m_host.events.isEmpty());

    // The remembered rename is applied as the map comes in: the first name arrives under its new
    // spelling, and the second, which no rename mentions, passes unchanged.
    maps.applySidecarMap({{QStringLiteral("香港 01"), 1001}, {QStringLiteral("DIRECT-ish"), 9}});
    maps.applyProtocolMap({{QStringLiteral("香港 01"), QStringLiteral("ss")}});
    EXPECT_EQ(maps.lineIdMap(), (LineIdMap{{flagged, 1001}, {QStringLiteral("DIRECT-ish"), 9}}));
    EXPECT_EQ(maps.reverseMap().value(1001), flagged);
    EXPECT_EQ(maps.protocolMap(), (ProtocolMap{{flagged, QStringLiteral("ss")}}));
    EXPECT_TRUE(maps.isMonitorableProxy(flagged));
    // The manager came alive with names it can probe: it ticks at once.
    EXPECT_EQ(m_host.ticks, QList<QString>{QStringLiteral("manager_activated")});

    // The next heartbeat's map, under the service's names again.
    maps.applySidecarMap({{QStringLiteral("香港 01"), 1001}});
    // The heartbeat's spelling is translated again on each arrival, so the old name does not come
    // back.
    EXPECT_EQ(maps.lineIdMap(), (LineIdMap{{flagged, 1001}}));

    // A later start applies the stored profile without fetching it again.
    ASSERT_TRUE(test::waitUntil([&] { return m_prefs.contains(QString::fromLatin1(kRenameMapKey)); }));
    // A second object that has heard no renames; it gets them from the preferences through
    // restoreLineMaps.
    LineMaps restarted(m_host);
    restarted.restoreLineMaps();
    restarted.applySidecarMap({{QStringLiteral("香港 01"), 1001}});
    EXPECT_EQ(restarted.lineIdMap(), (LineIdMap{{flagged, 1001}}));

    // Forgets the renames, so the same map is now taken over under the service's own name.
    maps.reset();
    maps.applySidecarMap({{QStringLiteral("香港 01"), 1001}});
    EXPECT_EQ(maps.lineIdMap(), (LineIdMap{{QStringLiteral("香港 01"), 1001}}));
}

// What is held in memory does not depend on what could be stored: a failed save costs a warning,
// not the map.
TEST_F(LineMapsTest, SavesCapAndSurviveRefusedWrites)
{
    LineMaps maps(m_host);
    // 2001 entries, one above the cap of 2000. All of them are used, but none is stored, so no
    // cut-off map can be read back at a restart.
    LineIdMap big;
    for (int i = 1; i <= 2001; ++i)
        big.insert(QStringLiteral("p%1").arg(i), i);
    maps.applySidecarMap(big);
    EXPECT_EQ(maps.lineIdMap().size(), 2001);
    EXPECT_FALSE(m_prefs.contains(QString::fromLatin1(kSidecarMapKey)));
    EXPECT_TRUE(logged(QStringLiteral(
        "[secure-storage] saveFailoverSidecarMap rejected oversized map (entries=2001, cap=2000)")));

    // From here each write fails. The maps are still replaced, from 2001 entries to 1, and each
    // refused save leaves its own warning.
    m_prefs.refuseWrites(true);
    maps.applySidecarMap({{QStringLiteral("HK 01"), 1}});
    maps.applyProtocolMap({{QStringLiteral("HK 01"), QStringLiteral("ss")}});
    EXPECT_EQ(maps.lineIdMap(), (LineIdMap{{QStringLiteral("HK 01"), 1}}));
    EXPECT_EQ(maps.protocolMap().size(), 1);
    EXPECT_TRUE(logged(QStringLiteral(
        "[secure-storage] saveFailoverSidecarMap persist failed: prefs flush returned false")));
    EXPECT_TRUE(logged(QStringLiteral(
        "[secure-storage] saveFailoverProtocolMap persist failed: prefs flush returned false")));
}

// Preference writes run one after another through a shared queue, and saves from this module have
// to take their turn in it.
TEST_F(LineMapsTest, ASaveWaitsForThePreferenceWritesQueuedBeforeIt)
{
    setFailoverPrefsWriteRunner(serializedPrefsWriteRunner());
    OneShot<bool> release;
    // Occupies the queue until release is completed. The lambda holds a copy, which shares its
    // state with the one completed below.
    QCoro::Task<void> earlier =
        runSerializedPrefsWrite<void>([release](PrefsWriteContext) -> QCoro::Task<void> { co_await release; });
    QCoro::Task<bool> saving = saveFailoverProtocolMap({{QStringLiteral("HK 01"), QStringLiteral("ss")}});
    // Gives the save a chance to run, so that the check after it shows it really waits in the
    // queue and was not simply not started.
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_prefs.contains(QString::fromLatin1(kProtocolMapKey))) << "written past the queue";
    release.complete(true);
    EXPECT_TRUE(test::runTask(std::move(saving)));
    test::runTask(std::move(earlier));
    EXPECT_EQ(m_prefs.getString(QString::fromLatin1(kProtocolMapKey)), QStringLiteral(R"({"HK 01":"ss"})"));
    // The runner is a process-wide setting that outlives the fixture, so it is removed for the
    // tests that follow.
    setFailoverPrefsWriteRunner({});
}

// Covers what restoring accepts, and that it gives way to a map that is already there.
TEST_F(LineMapsTest, StoredMapsNeverReplaceOnesThatArrivedFirst)
{
    // Kept are the positive whole numbers, also when written as text: 1 for a and "2" for b. Zero,
    // "x", 1.5 and -3 are dropped one by one without spoiling the rest.
    ASSERT_TRUE(m_prefs.setString(QString::fromLatin1(kSidecarMapKey),
                                  QStringLiteral(R"({"a":1,"b":"2","c":0,"d":"x","e":1.5,"f":-3})")));
    // " ss " is trimmed and kept, and anytls is kept as it is; "SS" in capitals and trojan are
    // dropped.
    ASSERT_TRUE(m_prefs.setString(QString::fromLatin1(kProtocolMapKey),
                                  QStringLiteral(R"({"a":" ss ","b":"SS","c":"trojan","d":"anytls"})")));
    {
        LineMaps maps(m_host);
        maps.restoreLineMaps();
        EXPECT_EQ(maps.lineIdMap(), (LineIdMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}}));
        EXPECT_EQ(maps.protocolMap(), (ProtocolMap{{QStringLiteral("a"), QStringLiteral("ss")},
                                                   {QStringLiteral("d"), QStringLiteral("anytls")}}));
    }
    {
        LineMaps maps(m_host);
        maps.applySidecarMap({{QStringLiteral("live"), 9}});
        maps.applyProtocolMap({{QStringLiteral("live"), QStringLiteral("vmess")}});
        // The stored entries are not even merged in: a and b stay away although live has a
        // different name.
        maps.restoreLineMaps();
        EXPECT_EQ(maps.lineIdMap(), (LineIdMap{{QStringLiteral("live"), 9}}));
        EXPECT_EQ(maps.protocolMap(), (ProtocolMap{{QStringLiteral("live"), QStringLiteral("vmess")}}));
    }
    // A stored value that is no object reads as absent.
    for (const QString &bad : {QStringLiteral("[1]"), QStringLiteral("not json"), QStringLiteral("\"x\"")}) {
        // An array, broken text and a bare string each leave the map empty, without an exception
        // leaving restoreLineMaps.
        ASSERT_TRUE(m_prefs.setString(QString::fromLatin1(kSidecarMapKey), bad));
        LineMaps maps(m_host);
        maps.restoreLineMaps();
        EXPECT_TRUE(maps.lineIdMap().isEmpty());
    }
}

} // namespace
