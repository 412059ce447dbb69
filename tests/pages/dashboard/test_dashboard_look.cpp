// The dashboard's pure functions: the title, the run time, the text metrics,
// the looks of the connect block and the line row, and the latency monitor's
// rule for taking inputs.

#include "pages/dashboard/dashboard_look.h"
#include "system_proxy/connect_button.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Checks plain functions from value to value, mostly with tables of inputs and expected results
// and without a window. Colours in the look tables are strings, either a theme role such as
// "primary" or a literal in #AARRGGBB form. Two of the tested types, TextMeasurer and
// LatencyMonitorInputs, remember earlier calls, so the steps in their tests build on each other
// and can't be reordered.
UserInfo userWithPlan(const QString &planType)
{
    UserInfo u;
    u.planType = planType;
    return u;
}

TEST(DashboardTitle, EnterpriseCodesOnly)
{
    for (const char *code : {"EF", "ES", "EL", "CP", "CI", "CO"})
        EXPECT_EQ(dashboardTitle(userWithPlan(QString::fromLatin1(code))), QStringLiteral("Brindlewave企业仪表盘"))
            << code;
    // The last code is lower case: "ES" gives the enterprise title and "es" does not, so the match
    // is case-sensitive. Unknown codes fall back to the plain title.
    for (const char *code : {"P", "A", "T", "XX", "", "es"})
        EXPECT_EQ(dashboardTitle(userWithPlan(QString::fromLatin1(code))), QStringLiteral("Brindlewave仪表盘")) << code;
    // Having no user at all gives the same plain title as an unknown plan.
    EXPECT_EQ(dashboardTitle(std::nullopt), QStringLiteral("Brindlewave仪表盘"));
}

TEST(FormatRunTime, TwoDigitsAndTheCap)
{
    // Milliseconds are cut off and not rounded: 61'500 is 61 whole seconds, so 00:01:01, and
    // 3'599'999 stays at 00:59:59. 359'999'000 is exactly 99:59:59, and from 100 hours on the text
    // stays there. 3'600'000'000 also lies beyond a signed 32-bit value.
    const std::vector<std::pair<std::optional<qint64>, const char *>> cases = {
        {std::nullopt, "00:00:00"},  {0, "00:00:00"},           {61'500, "00:01:01"},
        {3'599'999, "00:59:59"},     {359'999'000, "99:59:59"}, {360'000'000, "99:59:59"},
        {3'600'000'000, "99:59:59"}, {36'000'000, "10:00:00"},
    };
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(formatRunTime(ms), QString::fromLatin1(text)) << (ms ? *ms : -1);
}

TEST(TextMetrics, FormulasAcrossTheScale)
{
    // Lower end: everything shrinks.
    EXPECT_DOUBLE_EQ(textScaleFactor(0.8, 16), 14.4);
    EXPECT_DOUBLE_EQ(scaledTextFactor(10, 0.8), 9.0);
    // Two columns are 2 * 174 - 14 = 334 at scale 1, and 334 * 0.9 is 300.6. That has no exact
    // binary form, hence the tolerance.
    EXPECT_NEAR(cardWidthForColumns(0.8, 2), 300.6, 1e-9);
    EXPECT_DOUBLE_EQ(defaultCardPadding(0.8), 14.4);
    // At 1.0 nothing changes.
    EXPECT_DOUBLE_EQ(textScaleFactor(1.0, 16), 16);
    EXPECT_DOUBLE_EQ(scaledTextFactor(16, 1.0), 16);
    // 508, which is three cards of 160 with two gaps of 14 between them.
    EXPECT_DOUBLE_EQ(cardWidthForColumns(1.0, 3), 3 * 174 - 14);
    // Upper end: cards grow, padding never does.
    EXPECT_DOUBLE_EQ(textScaleFactor(1.4, 16), 16);
    EXPECT_DOUBLE_EQ(scaledTextFactor(10, 1.4), 12);
    EXPECT_DOUBLE_EQ(cardWidthForColumns(1.4, 1), 192);
    // No columns means no width; the plain formula would give a negative one, as 0 * 174 - 14 is
    // below zero.
    EXPECT_DOUBLE_EQ(cardWidthForColumns(1.4, 0), 0);
}

TEST(TextMetrics, LineHeightsMeasuredOncePerContext)
{
    // Counts how often the callback really runs, which the returned height alone can't show.
    int measured = 0;
    auto measure = [&] {
        ++measured;
        return 20.0;
    };
    TextMeasurer first;
    EXPECT_EQ(measureLineHeight(&first, QLatin1String(kBodyMediumHeight), measure), 20.0);
    // The same key with a callback that would give 99 must still return 20, which proves the
    // stored height is used.
    EXPECT_EQ(measureLineHeight(&first, QLatin1String(kBodyMediumHeight), [] { return 99.0; }), 20.0);
    measureLineHeight(&first, QLatin1String(kTitleMediumHeight), measure);
    // One measurement for each of the two keys; the repeated lookup added none.
    EXPECT_EQ(measured, 2);
    EXPECT_TRUE(first.cache.contains(QLatin1String("bodyMediumHeight")));
    EXPECT_TRUE(first.cache.contains(QLatin1String("titleMediumHeight")));
    // A new measurer starts with an empty cache, so the same key is measured again and the count
    // goes to 3.
    TextMeasurer next;
    measureLineHeight(&next, QLatin1String(kBodyMediumHeight), measure);
    EXPECT_EQ(measured, 3);
}

TEST(TextMetrics, MutedAndResizedStyles)
{
    const TextStyle coloured{0xFF112233u, 14, 400};
    // Muting replaces the alpha and keeps the colour: FF becomes CC, 204 of 255 or 80 percent.
    EXPECT_EQ(*mutedTextStyle(coloured).argb, 0xCC112233u);
    // A style without a colour comes back unchanged; muting doesn't invent one.
    EXPECT_TRUE(mutedTextStyle(TextStyle{}) == TextStyle{});
    // The second argument is a difference and not a new size: 14 - 2 = 12.
    EXPECT_EQ(resizedTextStyle(coloured, -2).fontSize, 12);
    EXPECT_TRUE(resizedTextStyle(coloured, 3).argb == coloured.argb);
}

TEST(ConnectLook, TheEightStates)
{
    using S = ConnectButtonState;
    // One expected look. The glow and the icon have no column, because the loop derives them from
    // connected and busy.
    struct Row
    {
        S state;
        const char *bg, *fg, *pillBg, *pillText;
        bool busy, connected, dot;
    };
    // Busy states draw on theme roles, while failed and the connected states use fixed colours. A
    // pill background can be the main colour with a low alpha: #1FF57C00 is #FFF57C00 at 31 of
    // 255, about 12 percent. The degraded state counts as connected but has no dot.
    const std::vector<Row> rows = {
        {S::autoRecovering, "primaryContainer", "onPrimaryContainer", "primaryContainer", "onPrimaryContainer", true,
         false, false},
        {S::preparing, "primaryContainer", "onPrimaryContainer", "primaryContainer", "onPrimaryContainer", true, false,
         false},
        {S::connecting, "primaryContainer", "onPrimaryContainer", "primaryContainer", "onPrimaryContainer", true, false,
         false},
        {S::disconnecting, "surfaceVariant", "onSurfaceVariant", "surfaceVariant", "onSurfaceVariant", true, false,
         false},
        {S::failed, "#FFF57C00", "#FFFFFFFF", "#1FF57C00", "#FFF57C00", false, false, false},
        {S::disconnected, "primary", "onPrimary", "surfaceVariant", "onSurface", false, false, false},
        {S::connected, "#FF4CAF50", "#FFFFFFFF", "#1F4CAF50", "#FF388E3C", false, true, true},
        {S::connectedWithProxyDegraded, "#FFFF9800", "#FFFFFFFF", "#24FF9800", "#FFEF6C00", false, true, false},
    };
    for (const Row &r : rows) {
        const ConnectLook look = connectLook(r.state);
        const std::string name(memberName(r.state));
        EXPECT_EQ(look.background, QLatin1String(r.bg)) << name;
        EXPECT_EQ(look.foreground, QLatin1String(r.fg)) << name;
        EXPECT_EQ(look.pillBackground, QLatin1String(r.pillBg)) << name;
        EXPECT_EQ(look.pillText, QLatin1String(r.pillText)) << name;
        EXPECT_EQ(look.busy, r.busy) << name;
        EXPECT_EQ(look.connected, r.connected) << name;
        // Glow is the opposite of connected, so the busy states and failed have it too.
        EXPECT_EQ(look.glow, !r.connected) << name;
        EXPECT_EQ(look.dot, r.dot) << name;
        // A busy look carries no icon. The test below guards the dereference, so the code point is
        // compared only where there is one.
        EXPECT_EQ(look.icon.has_value(), !r.busy) << name;
        if (look.icon)
            EXPECT_EQ(*look.icon, r.state == S::failed ? 0xF00C1u : 0xF00B8u) << name;
    }
}

TEST(LatencyLook, ThresholdsStalenessAndTheOtherKinds)
{
    using F = CurrentProxyLatencyStatus;
    // Builds a latency with a fixed proxy name, so that just the freshness and the delay differ
    // between the cases.
    auto at = [](F freshness, std::optional<qint64> ms) {
        CurrentProxyLatency l;
        l.proxyName = QStringLiteral("HK 01");
        l.freshness = freshness;
        l.delayMs = ms;
        return latencyLook(l);
    };
    // Pairs on both sides of each limit: 199 is still green and 200 orange, 499 is orange and 500
    // red, so each limit belongs to the slower colour.
    const std::vector<std::pair<qint64, const char *>> colours = {
        {1, "#FF4CAF50"}, {199, "#FF4CAF50"}, {200, "#FFFF9800"}, {499, "#FFFF9800"}, {500, "#FFF44336"}};
    for (const auto &[ms, colour] : colours) {
        const LatencyLook fresh = at(F::fresh, ms);
        EXPECT_EQ(fresh.kind, LatencyLook::Kind::delay);
        EXPECT_EQ(fresh.text, QString::number(ms) + QStringLiteral("ms"));
        EXPECT_EQ(fresh.color, QLatin1String(colour)) << ms;
        EXPECT_EQ(fresh.opacity, 1.0);
    }
    // Age doesn't change the colour, which still follows the 150 ms; it lowers the opacity.
    const LatencyLook stale = at(F::stale, 150);
    EXPECT_EQ(stale.color, QLatin1String("#FF4CAF50"));
    EXPECT_EQ(stale.opacity, 0.55);

    // Checking and unstable have their own texts and need no delay value.
    EXPECT_EQ(at(F::checking, std::nullopt).text, QStringLiteral("正在检查"));
    EXPECT_EQ(at(F::checking, std::nullopt).opacity, 0.7);
    EXPECT_EQ(at(F::unstable, std::nullopt).text, QStringLiteral("暂时无响应"));
    EXPECT_EQ(at(F::unstable, std::nullopt).color, QLatin1String("#FFFF9800"));
    // Nothing is shown when the kind is unknown or unsupported, even with a delay of 120, nor when
    // the delay is missing, zero or negative.
    for (const auto &[f, ms] : std::vector<std::pair<F, std::optional<qint64>>>{
             {F::unknown, 120}, {F::unsupported, 120}, {F::fresh, std::nullopt}, {F::fresh, 0}, {F::stale, -1}})
        EXPECT_EQ(at(f, ms).kind, LatencyLook::Kind::none);
}

TEST(LatencyMonitorInputs, TakesOnlyWhileRunningAndOnANewValue)
{
    LatencyMonitorInputs inputs;
    QList<Group> groups{Group{}};
    OrderedMap<QString, QString> selections;
    selections.insert(QStringLiteral("G"), QStringLiteral("A"));

    // An offer made while not running is refused and leaves nothing stored, so hasInputs() stays
    // false.
    EXPECT_FALSE(inputs.offer(false, groups, Mode::rule, selections));
    EXPECT_FALSE(inputs.hasInputs());
    EXPECT_TRUE(inputs.offer(true, groups, Mode::rule, selections));
    // Copies of the same values are the same values.
    const QList<Group> sameGroups = groups;
    // A copied QList shares its data with the original until one of them is changed, so the copy
    // can be recognised as the same list.
    const OrderedMap<QString, QString> sameSelections = selections;
    EXPECT_FALSE(inputs.offer(true, sameGroups, Mode::rule, sameSelections));
    // An equal but separately made list is a new value.
    QList<Group> equalGroups;
    // The content equals the first list but sits in its own storage, so it counts as new: lists
    // are told apart by identity and not by comparing elements.
    equalGroups.append(Group{});
    EXPECT_TRUE(inputs.offer(true, equalGroups, Mode::rule, selections));
    // The list and the selections are the same as in the last offer, so the mode alone is enough
    // to make it new.
    EXPECT_TRUE(inputs.offer(true, equalGroups, Mode::direct, selections));
    EXPECT_EQ(inputs.mode(), Mode::direct);
    OrderedMap<QString, QString> other = selections;
    // The key exists already, so this replaces "A" by "B" in the copy and leaves the original
    // selections alone.
    other.insert(QStringLiteral("G"), QStringLiteral("B"));
    EXPECT_TRUE(inputs.offer(true, equalGroups, Mode::direct, other));
    EXPECT_FALSE(inputs.offer(false, groups, Mode::rule, selections));
    // The refused offer carried rule, yet the mode is still direct: a stop keeps the last inputs
    // taken.
    EXPECT_EQ(inputs.mode(), Mode::direct);
}

TEST(ConnectButtonState, RunStateToButton)
{
    using S = ConnectButtonState;
    const CoreRecoveryUiSnapshot idle;
    const CoreRecoveryUiSnapshot timedOut{CoreRecoveryUiState::failed, StartupFailureReason::startupIpcTimeout};
    const CoreRecoveryUiSnapshot recovering{CoreRecoveryUiState::recovering, std::nullopt};
    const auto c = CoreStatus::connected, d = CoreStatus::disconnected, g = CoreStatus::connecting;
    // Shortens the calls and derives the first argument from the core status, so the two can't
    // disagree in a case below.
    auto state = [](CoreStatus core, bool applying, bool init, bool want, bool mismatch, bool unconfirmed,
                    const CoreRecoveryUiSnapshot &rec, bool tun) {
        return connectButtonState(core == CoreStatus::connecting, core, applying, init, want, mismatch, unconfirmed,
                                  rec, tun);
    };
    // A failed recovery outranks a core that is connected and wanted, and its reason is passed on.
    EXPECT_EQ(state(c, false, true, true, false, false, timedOut, false).state, S::failed);
    EXPECT_TRUE(state(c, false, true, true, false, false, timedOut, false).failureReason ==
                StartupFailureReason::startupIpcTimeout);
    // With the idle snapshot these same inputs give failed, as a later check shows; a running
    // recovery takes precedence.
    EXPECT_EQ(state(d, false, true, true, false, false, recovering, false).state, S::autoRecovering);
    EXPECT_EQ(state(d, false, false, false, false, false, idle, false).state, S::preparing);
    EXPECT_EQ(state(g, false, true, true, false, false, idle, false).state, S::connecting);
    // The core is still connected but no longer wanted, so the button is on its way to off.
    EXPECT_EQ(state(c, false, true, false, true, false, idle, false).state, S::disconnecting);
    // Wanted but disconnected, with nothing in progress, also counts as failed; without a recovery
    // snapshot behind it there is no reason to report.
    EXPECT_EQ(state(d, false, true, true, false, false, idle, false).state, S::failed);
    EXPECT_FALSE(state(d, false, true, true, false, false, idle, false).failureReason.has_value());
    EXPECT_EQ(state(d, false, true, false, false, false, idle, false).label, QStringLiteral("一键启动"));
    // An unconfirmed system setting limits the label, but the same inputs with TUN on count as
    // plainly connected.
    EXPECT_EQ(state(c, false, true, true, false, true, idle, false).label, QStringLiteral("已启动（系统设置受限）"));
    EXPECT_EQ(state(c, false, true, true, false, true, idle, true).state, S::connected);
    EXPECT_TRUE(state(c, false, true, true, false, false, idle, false).on);
}

} // namespace
} // namespace bw
