// Which line the bundle says the user is on, and where the failover moved
// lines: the selection walked down the core's groups over a table of group
// trees, and the route states around it.

#include "diagnostics/runtime_snapshot.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

// The defaults describe a visible selector with no current member, so a table row spells out only
// what matters to it. A null now leaves the field as Group builds it.
Group group(const char *name, GroupType type = GroupType::Selector, const char *now = nullptr, bool hidden = false)
{
    Group g;
    g.name = QString::fromUtf8(name);
    g.type = type;
    if (now)
        g.now = QString::fromUtf8(now);
    g.hidden = hidden;
    return g;
}

// Builds the stored choices, group name to member name, in the order given.
OrderedMap<QString, QString> picks(std::initializer_list<std::pair<const char *, const char *>> list)
{
    OrderedMap<QString, QString> m;
    for (const auto &[k, v] : list)
        m.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return m;
}

// Index and count default to 0, the form of a line that has no entry replicas.
LineRouteState route(const char *selected, const char *routed, const char *phase, int index = 0, int count = 0)
{
    LineRouteState s;
    s.selected = QString::fromUtf8(selected);
    s.routed = QString::fromUtf8(routed);
    s.phase = QString::fromLatin1(phase);
    s.entryIndex = index;
    s.entryReplicaCount = count;
    return s;
}

} // namespace

TEST(RuntimeSnapshot, TheSelectedLineIsWalkedDownTheGroups)
{
    using T = GroupType;
    // Each row is one group tree with the choices made in it. GLOBAL is passed over in rule mode
    // but used in global mode. For the URLTest group the core's current member wins over the
    // stored choice: the pick says 大阪, the answer is 东京. The walk takes at most four steps, so g0
    // to g4 are followed, g5 is reported as the leaf, and its own pick is never looked at.
    const struct
    {
        const char *name;
        QList<Group> groups;
        const char *mode;
        OrderedMap<QString, QString> selections;
        // In order: the group the walk ended on, the text to show, the leaf without its entry
        // prefix, and whether the walk ended at a hidden automatic group. The text is the leaf
        // alone when both carry the same flag, otherwise both joined, as in "g4 · g5".
        std::optional<SelectedLineResolution> expected;
    } cases[] = {
        {"direct mode", {group("节点选择")}, "direct", picks({{"节点选择", "东京"}}), std::nullopt},
        {"no visible group", {group("隐藏", T::Fallback, "a", true)}, "global", {}, std::nullopt},
        {"GLOBAL first in rule mode",
         {group("GLOBAL", T::Selector, "DIRECT"), group("节点选择")},
         "rule",
         picks({{"节点选择", "香港 01"}}),
         SelectedLineResolution{"节点选择", "香港 01", "香港 01", false}},
        {"GLOBAL first in global mode",
         {group("GLOBAL", T::Selector, "DIRECT"), group("节点选择")},
         "global",
         {},
         SelectedLineResolution{"GLOBAL", "DIRECT", "DIRECT", false}},
        {"a hidden fallback behind the first group",
         {group("节点选择"), group("备用", T::Fallback, "b", true)},
         "rule",
         picks({{"节点选择", "备用"}}),
         SelectedLineResolution{"节点选择", "备用", "备用", true}},
        {"more than four steps",
         {group("g0"), group("g1"), group("g2"), group("g3"), group("g4"), group("g5")},
         "rule",
         picks({{"g0", "g1"}, {"g1", "g2"}, {"g2", "g3"}, {"g3", "g4"}, {"g4", "g5"}, {"g5", "leaf"}}),
         SelectedLineResolution{"g4", "g4 · g5", "g5", false}},
        {"the same flag on line and leaf, the leaf an entry replica",
         {group("节点选择"), group("🇯🇵 日本", T::URLTest, "_e1_🇯🇵 东京 01")},
         "rule",
         picks({{"节点选择", "🇯🇵 日本"}, {"🇯🇵 日本", "🇯🇵 大阪"}}),
         SelectedLineResolution{"🇯🇵 日本", "🇯🇵 东京 01", "🇯🇵 东京 01", false}},
        {"different flags",
         {group("节点选择"), group("🇯🇵 日本", T::Selector, "🇸🇬 新加坡")},
         "rule",
         picks({{"节点选择", "🇯🇵 日本"}}),
         SelectedLineResolution{"🇯🇵 日本", "🇯🇵 日本 · 🇸🇬 新加坡", "🇸🇬 新加坡", false}},
        {"no choice in the first group", {group("节点选择")}, "rule", {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolveSelectedLine(c.groups, QString::fromLatin1(c.mode), c.selections), c.expected) << c.name;

    EXPECT_EQ(stripEntryPrefix(QStringLiteral("_e12_东京")), QStringLiteral("东京"));
    // The prefix needs digits between "_e" and the next underscore, and must stand at the very
    // start; anything else is part of the name.
    EXPECT_EQ(stripEntryPrefix(QStringLiteral("_e_东京")), QStringLiteral("_e_东京"));
    EXPECT_EQ(stripEntryPrefix(QStringLiteral("x_e1_东京")), QStringLiteral("x_e1_东京"));
    EXPECT_EQ(leadingFlag(QStringLiteral("🇯🇵 东京")), std::optional<QString>(QStringLiteral("🇯🇵")));
    // A flag is a pair of regional indicator characters, so a single one does not count.
    EXPECT_EQ(leadingFlag(QStringLiteral("🇯 东京")), std::nullopt);
    // Two names without a flag do not share one, even when the texts are equal. This is why
    // flagless names are joined in the walk above.
    EXPECT_FALSE(sameLeadingFlag(QStringLiteral("东京"), QStringLiteral("东京")));
}

TEST(RuntimeSnapshot, TheModeLineSaysDirectOrUnresolvedWithoutALine)
{
    Json direct = Json::object();
    writeSelectedLineKeys(direct, QStringLiteral("direct"), std::nullopt);
    // Compares the whole dump, which pins the key order and shows that no further key is written.
    EXPECT_EQ(direct.dump(), R"j({"mode":"direct","selected_line":"(direct)"})j");
    Json global = Json::object();
    writeSelectedLineKeys(global, QStringLiteral("global"), std::nullopt);
    EXPECT_EQ(global["selected_line"], "(unresolved)");
    Json none = Json::object();
    writeSelectedLineKeys(none, std::nullopt, std::nullopt);
    EXPECT_TRUE(none.empty()) << "an unread mode writes nothing";
}

TEST(RuntimeSnapshot, TheCurrentRouteAndFiveOfSevenDivergedLines)
{
    const SelectedLineResolution current{"当前", "东京", "东京", false};
    OrderedMap<QString, LineRouteState> states;
    // Same line after stripping "_e2_", but another replica of it: that counts as diverged, with
    // the kind entry_backup.
    states.insert(QStringLiteral("当前"), route("东京", "_e2_东京", "healthy", 1, 3));
    states.insert(QStringLiteral("平稳"), route("a", "a", "healthy", 0, 1));
    // Four even entries moved to another line and three odd ones to a replica, seven diverged in
    // all. With the two states above, nine are tracked. The current line is diverged as well but
    // is not counted among the seven.
    for (int i = 0; i < 7; ++i) {
        LineRouteState s = i % 2 ? route("b", "_e1_b", "verifying", 1, 2) : route("c", "d", "failedOver");
        // Only the first line gets a time, 1767225600000 ms, which is midnight UTC on 1 January
        // 2026 in the expected text.
        if (i == 0)
            s.lastFailoverAtMs = 1767225600000;
        states.insert(QStringLiteral("线路%1").arg(i), s);
    }
    Json j = Json::object();
    writeRoutedKeys(j, current, states, std::nullopt);
    EXPECT_EQ(j["current_route"].dump(),
              R"({"selected":"东京","is_current_selected":true,"routed_raw":"_e2_东京","routed_display":"东京",)"
              R"("phase":"healthy","route_kind":"entry_backup","is_diverged":true,"entry_index":1,"entry_replica_count":3})");
    ASSERT_EQ(j["routed_lines"].size(), 5u);
    EXPECT_EQ(j["routed_lines_count"], 7);
    EXPECT_EQ(j["routed_lines_truncated"], true);
    EXPECT_EQ(j["failover_tracked"], 9);
    EXPECT_EQ(j["routed_lines"][0].dump(),
              R"({"selected":"c","routed_raw":"d","routed_display":"d","route_kind":"line_failover",)"
              R"("phase":"failedOver","last_failover_at":"2026-01-01T00:00:00.000Z"})");
    EXPECT_EQ(j["routed_lines"][1]["route_kind"], "entry_backup");
    EXPECT_FALSE(j.contains("failover_last_no_candidate_at"));

    // A line the failover keeps no state for.
    Json bare = Json::object();
    // The states are empty, so the current route falls back to no_failover_state. The last
    // argument is the time no candidate was found; in the first half it was empty and its key was
    // absent.
    writeRoutedKeys(bare, SelectedLineResolution{"别处", "x", "x", false}, {}, 1767225600000);
    EXPECT_EQ(bare["current_route"]["route_kind"], "no_failover_state");
    EXPECT_EQ(bare["current_route"]["is_diverged"], false);
    EXPECT_EQ(bare["routed_lines_truncated"], false);
    EXPECT_EQ(bare["failover_last_no_candidate_at"], "2026-01-01T00:00:00.000Z");
}
