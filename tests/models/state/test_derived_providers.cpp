// The derived providers over a container seeded only by the test.

#include "models/state/derived_providers.h"
#include "models/state/database_streams.h"
#include "models/state/settings_providers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace bw;

// Checks values that are computed from other providers: tests put inputs into a ProviderContainer,
// read the derived provider and compare the result. Small builders make the groups, and small
// readers reduce results to names or labels so that order and content are compared together. The
// load status and the sign-in state also depend on functions installed outside any container;
// these are shared between tests, so a test that installs them puts a neutral source back at its
// end. Where streams are involved, their values are given as overrides when the container is
// built, and the result is awaited because it arrives later.
Group group(QString name, QList<QString> proxies, std::optional<bool> hidden = false,
            GroupType type = GroupType::Selector, std::optional<QString> now = std::nullopt)
{
    Group g;
    g.name = std::move(name);
    g.type = type;
    // An unset flag is kept apart from false, because the group filter treats the two differently.
    g.hidden = hidden;
    g.now = std::move(now);
    for (const QString &p : proxies)
        g.all.append(Proxy{p, QStringLiteral("Shadowsocks"), std::nullopt});
    return g;
}

QList<QString> names(const QList<Group> &groups)
{
    QList<QString> out;
    for (const Group &g : groups)
        out.append(g.name);
    return out;
}

QList<QString> proxyNames(const Group &g)
{
    QList<QString> out;
    for (const Proxy &p : g.all)
        out.append(p.name);
    return out;
}

QList<PageLabel> labels(const QList<NavigationItem> &items)
{
    QList<PageLabel> out;
    for (const NavigationItem &i : items)
        out.append(i.label);
    return out;
}

void setWidth(ProviderContainer &c, double width)
{
    c.set(viewSizeProvider, ViewSize{width, 500});
}

void setMode(ProviderContainer &c, Mode mode)
{
    // The callback receives a copy of the current config and returns the whole record, so the
    // fields other than the mode keep their values.
    c.update(patchClashConfigProvider, [mode](ClashConfig cfg) {
        cfg.mode = mode;
        return std::optional(cfg);
    });
}

TEST(LayoutProviders, ViewModeFollowsTheWidthBreakpoints)
{
    const struct
    {
        // Both bounds belong to the narrower mode: 600 is still mobile and 600.5 is laptop, 840 is
        // still laptop and 841 is desktop. NaN compares false with any number, so it passes no
        // upper bound and must end in the last mode, desktop.
        double width;
        ViewMode mode;
    } cases[] = {{0, ViewMode::mobile},      {600, ViewMode::mobile},  {600.5, ViewMode::laptop},
                 {840, ViewMode::laptop},    {841, ViewMode::desktop}, {std::nan(""), ViewMode::desktop}};
    ProviderContainer c;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.width);
        setWidth(c, row.width);
        EXPECT_EQ(c.read(viewModeProvider), row.mode);
        EXPECT_EQ(c.read(isMobileViewProvider), row.mode == ViewMode::mobile);
    }
}

TEST(LayoutProviders, ColumnsOfTheProxiesAndProfilesPages)
{
    const struct
    {
        // At 499 the standard layout gives 2 columns, tight one more and loose one fewer. The row
        // with 100 and loose guards the floor: taking one column away must not leave zero. The row
        // with 500 shows that this width still belongs to 2 columns.
        double contentWidth;
        ProxiesLayout layout;
        qint64 columns;
    } proxies[] = {{499, ProxiesLayout::standard, 2}, {499, ProxiesLayout::tight, 3}, {499, ProxiesLayout::loose, 1},
                   {751, ProxiesLayout::standard, 4}, {100, ProxiesLayout::loose, 1}, {500, ProxiesLayout::standard, 2}};
    ProviderContainer c;
    // The pages get the view width less the side width. With the side fixed at 100, a row asks for
    // its content width by setting the view to that width plus 100.
    c.set(sideWidthProvider, 100.0);
    for (const auto &row : proxies) {
        SCOPED_TRACE(row.contentWidth);
        setWidth(c, row.contentWidth + 100);
        c.update(proxiesStyleSettingProvider, [&](ProxiesStyleProps p) {
            p.layout = row.layout;
            return std::optional(p);
        });
        EXPECT_EQ(c.read(getProxiesColumnsProvider), row.columns);
    }
    const struct
    {
        // Here the result must never fall below one column, not even for a content width of 0. A
        // column is added only once there is full room for it, so 1000 gives 3.
        double contentWidth;
        int columns;
    } profiles[] = {{0, 1}, {279, 1}, {560, 2}, {1000, 3}};
    for (const auto &row : profiles) {
        SCOPED_TRACE(row.contentWidth);
        setWidth(c, row.contentWidth + 100);
        EXPECT_EQ(c.read(profilesStateProvider).columns, row.columns);
    }
}

TEST(NavigationProviders, NineItemsWithTheirModesAndTheLayoutsThatShowThem)
{
    using M = NavigationItemMode;
    // An item that is switched off stays in the list with no modes instead of being left out.
    // Positions therefore hold whatever the flags are, and the checks below can index the list: 1
    // is proxies, 3 is requests, 5 is resources and 6 is logs.
    const QList<NavigationItem> all = navigationItems(true, true);
    ASSERT_EQ(all.size(), 9);
    const QList<PageLabel> order = {PageLabel::dashboard, PageLabel::proxies,   PageLabel::profiles,
                                    PageLabel::requests,  PageLabel::connections, PageLabel::resources,
                                    PageLabel::logs,      PageLabel::shop,      PageLabel::tools};
    EXPECT_EQ(labels(all), order);
    EXPECT_EQ(all[0].icon, 0xE5DAu);
    EXPECT_EQ(all[3].icon, 0xF059Du);
    EXPECT_EQ(all[3].description, QStringLiteral("requestsDesc"));
    EXPECT_FALSE(all[3].keep);
    // Profiles has no modes even with both flags on, so neither the navigation nor the more-tools
    // list shows it.
    EXPECT_TRUE(all[2].modes.isEmpty());
    EXPECT_EQ(all[5].modes, QList<M>{M::more});
    EXPECT_EQ(all[1].builder, QStringLiteral("proxies"));
    // With both flags off, proxies and logs lose their modes but keep their places.
    EXPECT_TRUE(navigationItems(false, false)[1].modes.isEmpty());
    EXPECT_TRUE(navigationItems(false, false)[6].modes.isEmpty());

    ProviderContainer c;
    // No profiles and not initialised: the proxies item shows nowhere.
    setWidth(c, 1000);
    EXPECT_EQ(labels(c.read(currentNavigationItemsStateProvider).value),
              (QList<PageLabel>{PageLabel::dashboard, PageLabel::requests, PageLabel::connections, PageLabel::shop,
                                PageLabel::tools}));
    // Resources carries only the mode for the more-tools list, so it is found there even at
    // desktop width.
    EXPECT_EQ(labels(c.read(moreToolsSelectorStateProvider).navigationItems), QList<PageLabel>{PageLabel::resources});

    // A stored profile is enough to bring the proxies item in; no groups are set here and
    // initProvider is left alone.
    Profile p;
    p.id = 7;
    c.set(profilesProvider, QList<Profile>{p});
    c.update(appSettingProvider, [](AppSettingProps a) {
        a.openLogs = true;
        return std::optional(a);
    });
    // The width 600 is the widest mobile view. Requests, connections and logs leave the main list
    // there and join resources under more tools, in the order of the full list.
    setWidth(c, 600);
    EXPECT_EQ(labels(c.read(currentNavigationItemsStateProvider).value),
              (QList<PageLabel>{PageLabel::dashboard, PageLabel::proxies, PageLabel::shop, PageLabel::tools}));
    EXPECT_EQ(labels(c.read(moreToolsSelectorStateProvider).navigationItems),
              (QList<PageLabel>{PageLabel::requests, PageLabel::connections, PageLabel::resources, PageLabel::logs}));

    c.set(currentPageLabelProvider, PageLabel::shop);
    // The index counts within the visible items, not the nine: dashboard, proxies, shop, tools
    // puts shop at 2, although it is at 7 in the full list.
    EXPECT_EQ(c.read(navigationStateProvider).currentIndex, 2);
    // Profiles is not among the visible items, so no index fits and the first one is used. A
    // negative index must not reach the navigation bar.
    c.set(currentPageLabelProvider, PageLabel::profiles);
    EXPECT_EQ(c.read(navigationStateProvider).currentIndex, 0);
}

TEST(NavigationProviders, CurrentGroupsMakeTheProxiesItemAppearOnceInitialised)
{
    ProviderContainer c;
    setWidth(c, 1000);
    // No profile is stored, so the item depends on the groups alone, and those count only after
    // initialisation.
    c.set(groupsProvider, QList<Group>{group("Proxy", {"a"})});
    EXPECT_FALSE(labels(c.read(currentNavigationItemsStateProvider).value).contains(PageLabel::proxies));
    // The same container is read before and after, so this also shows that the navigation state is
    // recomputed when the flag changes.
    c.set(initProvider, true);
    EXPECT_TRUE(labels(c.read(currentNavigationItemsStateProvider).value).contains(PageLabel::proxies));
}

TEST(GroupProviders, ModeHiddenGroupsAndInternalNodes)
{
    ProviderContainer c;
    // Internal nodes are those whose name starts with _e, digits and a further underscore, so
    // _e12_node and _e3_ are dropped. The others each miss one part: _e_node has no digits, _e7
    // has no closing underscore, and x_e1_y does not have the pattern at its start.
    c.set(groupsProvider, QList<Group>{group("GLOBAL", {"DIRECT"}), group("Proxy", {"hk-01", "_e12_node", "_e_node",
                                                                                     "x_e1_y", "_e7", "_e3_"}),
                                       group("Secret", {"a"}, true), group("Unsaid", {"b"}, std::nullopt)});
    setMode(c, Mode::rule);
    const QList<Group> rule = c.read(currentGroupsStateProvider).value;
    // GLOBAL is left out in rule mode. Secret is hidden outright, and Unsaid goes too, because a
    // group shows only when its flag is explicitly false.
    EXPECT_EQ(names(rule), QList<QString>{"Proxy"});
    EXPECT_EQ(proxyNames(rule[0]), (QList<QString>{"hk-01", "_e_node", "x_e1_y", "_e7"}));
    setMode(c, Mode::global);
    // Global mode adds GLOBAL but does not lift the hidden flag, so Secret and Unsaid stay out.
    EXPECT_EQ(names(c.read(currentGroupsStateProvider).value), (QList<QString>{"GLOBAL", "Proxy"}));
    setMode(c, Mode::direct);
    // Direct mode uses no groups, so the list is empty although the source still holds four.
    EXPECT_TRUE(c.read(currentGroupsStateProvider).value.isEmpty());
}

TEST(GroupProviders, ASelectionChangeAloneDoesNotChangeTheCurrentGroups)
{
    ProviderContainer c;
    c.set(groupsProvider, QList<Group>{group("Proxy", {"a", "b"}, false, GroupType::Selector, "a")});
    int changes = 0;
    // The subscription lasts as long as this object, so it must be kept in a variable for the
    // whole test.
    auto sub = c.listen(currentGroupsStateProvider, [&](const GroupsState &, const GroupsState &) { ++changes; });
    // Only the selection moves from a to b. Listeners are told of a change in value, so the groups
    // have to compare equal with the selection left out.
    c.set(groupsProvider, QList<Group>{group("Proxy", {"a", "b"}, false, GroupType::Selector, "b")});
    EXPECT_EQ(changes, 0);
    c.set(groupsProvider, QList<Group>{group("Proxy", {"a", "b", "c"}, false, GroupType::Selector, "b")});
    EXPECT_EQ(changes, 1);

    // A nested group among the lines holds a selection of its own: its
    // change alone is no change either, nor is the first one it holds.
    const auto nested = [](std::optional<QString> inner) {
        // The outer selection stays b throughout, so that only the nested one varies between the
        // calls.
        Group outer = group("Proxy", {"a", "Auto"}, false, GroupType::Selector, "b");
        outer.all[1].now = std::move(inner);
        return QList<Group>{outer};
    };
    // The lines go from a, b, c to a, Auto, which is the second real change. The two calls after
    // it alter only the selection inside Auto and must leave the count at 2.
    c.set(groupsProvider, nested(QStringLiteral("hk")));
    EXPECT_EQ(changes, 2) << "the lines changed";
    c.set(groupsProvider, nested(QStringLiteral("jp")));
    c.set(groupsProvider, nested(std::nullopt));
    EXPECT_EQ(changes, 2);
    // Ignoring selections in the comparison must not cost any lines: both are still there.
    EXPECT_EQ(proxyNames(c.read(currentGroupsStateProvider).value.at(0)), (QList<QString>{"a", "Auto"}));
}

TEST(GroupProviders, TheQueryKeepsMatchingProxiesAndDropsEmptiedGroups)
{
    ProviderContainer c;
    c.set(groupsProvider, QList<Group>{group("Asia", {"hk-01", "jp-01"}), group("Europe", {"de-01"})});
    // The match ignores case, so HK finds hk-01. Europe has no match, and a group left without
    // proxies is dropped rather than shown empty.
    const QList<Group> hk = c.read(filterGroupsStateProvider(QStringLiteral("HK"))).value;
    ASSERT_EQ(names(hk), QList<QString>{"Asia"});
    EXPECT_EQ(proxyNames(hk[0]), QList<QString>{"hk-01"});
    EXPECT_EQ(c.read(filterGroupsStateProvider(QString())).value.size(), 2);

    // The list on the proxies page takes its query from the provider with its own tag, so setting
    // that is enough to filter it.
    c.set(queryProvider(QueryTag::proxies), QStringLiteral("de"));
    EXPECT_EQ(names(c.read(proxiesListStateProvider).groups), QList<QString>{"Europe"});
}

TEST(GroupProviders, SelectedProxyNameTestUrlAndDelay)
{
    ProviderContainer c;
    Profile p;
    p.id = 1;
    // Both groups have a stored choice of b and a current proxy of a, so the results below show
    // which of the two wins for each group type.
    p.selectedMap.insert(QStringLiteral("Auto"), QStringLiteral("b"));
    p.selectedMap.insert(QStringLiteral("Pick"), QStringLiteral("b"));
    c.set(profilesProvider, QList<Profile>{p});
    c.set(currentProfileIdProvider, std::optional<qint64>(1));
    c.set(groupsProvider, QList<Group>{group("Auto", {"a", "b"}, false, GroupType::URLTest, "a"),
                                       group("Pick", {"a", "b"}, false, GroupType::Selector, "a")});
    // A URLTest group picks its proxy by itself, so the current one, a, wins over the stored
    // choice.
    EXPECT_EQ(c.read(getSelectedProxyNameProvider(QStringLiteral("Auto"))), QStringLiteral("a"));
    // A Selector follows the user, so the stored b wins over the current a.
    EXPECT_EQ(c.read(getSelectedProxyNameProvider(QStringLiteral("Pick"))), QStringLiteral("b"));
    // An unknown group yields no name rather than an empty one.
    EXPECT_EQ(c.read(getSelectedProxyNameProvider(QStringLiteral("None"))), std::nullopt);

    c.update(appSettingProvider, [](AppSettingProps a) {
        a.testUrl = QStringLiteral("  http://127.0.0.1/t  ");
        return std::optional(a);
    });
    // A blank argument counts as no argument and falls back to the app setting. Either way the
    // result is trimmed, which matters because it is also the key into the delay map.
    EXPECT_EQ(c.read(realTestUrlProvider(QStringLiteral("   "))), QStringLiteral("http://127.0.0.1/t"));
    EXPECT_EQ(c.read(realTestUrlProvider(QStringLiteral(" x "))), QStringLiteral("x"));

    DelayMap delays;
    delays[QStringLiteral("http://127.0.0.1/t")][QStringLiteral("b")] = 120;
    c.set(delayDataSourceProvider, delays);
    // The key names a group and no test URL. Pick resolves to its selected proxy b, the URL falls
    // back to the trimmed app setting, and the entry found there is 120.
    EXPECT_EQ(c.read(getDelayProvider(DelayKey{QStringLiteral("Pick"), std::nullopt})), std::optional<qint64>(120));
    // No delay is stored for a, and that stays distinct from a delay of 0.
    EXPECT_EQ(c.read(getDelayProvider(DelayKey{QStringLiteral("a"), std::nullopt})), std::nullopt);

    c.update(appSettingProvider, [](AppSettingProps a) {
        a.testUrl = QStringLiteral(" ");
        return std::optional(a);
    });
    // The setting is blank as well now, so there is nothing left to fall back on.
    EXPECT_EQ(c.read(realTestUrlProvider(std::nullopt)), QString());
}

TEST(GroupProviders, LoadStatusFollowsItsOrder)
{
    struct Row
    {
        const char *name;
        bool profile, init, preparing, pending, groups;
        CoreRecoveryUiState recovery;
        bool degraded, notPushed;
        GroupsLoadStatus expected;
    };
    using R = CoreRecoveryUiState;
    using S = GroupsLoadStatus;
    // Most rows also raise flags of lower rank, so a swapped check gives a wrong status. The first
    // row has groups and a failed recovery, yet the missing profile wins. The degraded row has a
    // refresh pending and still reports the core, while the last row has a refresh pending and an
    // unpushed config and reports loading. A pending refresh therefore ranks below degraded and
    // above not pushed.
    const Row rows[] = {
        {"no profile", false, false, true, true, true, R::failed, true, true, S::profileMissing},
        {"not initialised", true, false, false, false, true, R::failed, true, true, S::loading},
        {"apply preparing", true, true, true, false, true, R::failed, true, true, S::loading},
        {"recovering", true, true, false, false, true, R::recovering, false, false, S::loading},
        {"recovery failed", true, true, false, false, true, R::failed, false, false, S::coreUnreachable},
        {"groups", true, true, false, true, true, R::idle, true, true, S::ready},
        {"degraded", true, true, false, true, false, R::idle, true, true, S::coreUnreachable},
        {"not pushed", true, true, false, false, false, R::idle, false, true, S::configNotPushed},
        {"empty", true, true, false, false, false, R::idle, false, false, S::empty},
        {"refresh pending", true, true, false, true, false, R::idle, false, true, S::loading},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The sources are installed before the container exists, so the first computation of the
        // status already reads this row.
        GroupsLoadSources src;
        src.recoveryState = [&] { return row.recovery; };
        src.callHealthDegraded = [&] { return row.degraded; };
        src.configNotPushed = [&] { return row.notPushed; };
        setGroupsLoadSources(src);
        // A new container for each row keeps values of the row before from leaking into this one.
        ProviderContainer c;
        c.set(currentProfileIdProvider, row.profile ? std::optional<qint64>(1) : std::nullopt);
        c.set(initProvider, row.init);
        c.set(applyPreparingProvider, row.preparing);
        c.set(uiRefreshLoadingProvider, row.pending);
        c.set(groupsProvider, row.groups ? QList<Group>{group("Proxy", {"a"})} : QList<Group>());
        EXPECT_EQ(c.read(groupsLoadStatusProvider), row.expected);
    }
    // The installed functions refer to the local rows, so they must be gone before this test
    // returns.
    setGroupsLoadSources({});
}

TEST(GroupProviders, AnOutsideSignalRecomputesTheLoadStatus)
{
    // Held in a plain variable, which no provider watches. Changing it tells nobody; only the
    // signal does.
    CoreRecoveryUiState recovery = CoreRecoveryUiState::recovering;
    std::function<void()> fire;
    int ended = 0;
    GroupsLoadSources src;
    src.recoveryState = [&] { return recovery; };
    src.subscribe = [&](std::function<void()> f) {
        // Keeps the callback handed to the source, so that the test can raise the signal itself.
        // The function returned is what ends the subscription, and it is counted.
        fire = std::move(f);
        return std::function<void()>([&] { ++ended; });
    };
    setGroupsLoadSources(src);
    {
        ProviderContainer c;
        c.set(currentProfileIdProvider, std::optional<qint64>(1));
        c.set(initProvider, true);
        // Declared before the subscription, so it outlives the listener that appends to it.
        QList<GroupsLoadStatus> seen;
        auto sub = c.listen(groupsLoadStatusProvider,
                            [&](GroupsLoadStatus, GroupsLoadStatus next) { seen.append(next); });
        // The read computes the status while recovery is still running, which gives the later
        // signal a value to differ from.
        EXPECT_EQ(c.read(groupsLoadStatusProvider), GroupsLoadStatus::loading);
        recovery = CoreRecoveryUiState::failed;
        // The status is computed again from the sources, finds failed and reports one change, from
        // loading to coreUnreachable.
        fire();
        EXPECT_EQ(seen, QList<GroupsLoadStatus>{GroupsLoadStatus::coreUnreachable});
    }
    // Asks for at least one end, not an exact number; what matters is that the subscription does
    // not outlive its container.
    EXPECT_GE(ended, 1);
    setGroupsLoadSources({});
}

TEST(OtherProviders, HotKeyBindingTrayTitleAndProxyState)
{
    ProviderContainer c;
    // An action without a binding still gives a record that names the action, with no key and no
    // modifiers, so callers need no null check.
    const HotKeyAction none = c.read(getHotKeyActionProvider(HotAction::tun));
    EXPECT_EQ(none.action, HotAction::tun);
    EXPECT_EQ(none.key, std::nullopt);
    EXPECT_TRUE(none.modifiers.isEmpty());
    HotKeyAction bound;
    bound.action = HotAction::mode;
    bound.key = 77;
    c.set(hotKeyActionsProvider, QList<HotKeyAction>{bound});
    EXPECT_EQ(c.read(getHotKeyActionProvider(HotAction::mode)), bound);

    EXPECT_EQ(c.read(trayTitleStateProvider).traffic, Traffic());
    EXPECT_FALSE(c.read(proxyStateProvider).isStart);
    // Having a run time at all is what counts as started.
    c.set(runTimeProvider, std::optional<qint64>(5));
    EXPECT_TRUE(c.read(proxyStateProvider).isStart);
    EXPECT_TRUE(c.read(isStartProvider));
    EXPECT_EQ(c.read(proxyStateProvider).port, 7890);
}

} // namespace

namespace {

TEST(OtherProviders, UpdateParamsReadTheSignInStateWhenComputed)
{
    ProviderContainer c;
    c.update(patchClashConfigProvider, [](ClashConfig cfg) {
        cfg.externalController = ExternalControllerStatus::open;
        cfg.mixedPort = 7891;
        return std::optional(cfg);
    });
    // The source is a plain function, not a provider, so it is consulted when the params are
    // computed.
    setAuthStateSource([] { return AuthState::unauthenticated; });
    EXPECT_EQ(c.read(updateParamsProvider).externalController, ExternalControllerStatus::open);
    // A second container computes the params anew under the other sign-in state, with the same
    // config copied over. That leaves the sign-in state as the only difference between the two
    // results.
    ProviderContainer signedIn;
    signedIn.set(patchClashConfigProvider, c.read(patchClashConfigProvider));
    setAuthStateSource([] { return AuthState::authenticated; });
    const UpdateParams p = signedIn.read(updateParamsProvider);
    // The config still says open, but when signed in the params carry close. The other fields pass
    // through, as the port shows.
    EXPECT_EQ(p.externalController, ExternalControllerStatus::close);
    EXPECT_EQ(p.mixedPort, 7891);
    // The source is shared by all containers, so the signed-in state must not stay behind for
    // later tests.
    setAuthStateSource([] { return AuthState::unknown; });
}

// Database streams with no database behind them, for seeding; installed
// while the object lives.
class SeededStreams final : public DatabaseStreams
{
public:
    // Installing returns the streams that were active before; they are kept so that the destructor
    // can put them back.
    SeededStreams() : m_previous(installDatabaseStreams(this)) {}
    // The previous streams return before the members below are destroyed, so the installed pointer
    // never refers to a dead object.
    ~SeededStreams() override { installDatabaseStreams(m_previous); }

    const StreamProvider<QList<Profile>> &profiles() const override { return m_profiles; }
    const StreamProvider<QList<Script>> &scripts() const override { return m_scripts; }
    const StreamProvider<QList<Rule>> &effectiveRules(qint64 profileId) const override { return m_rules(profileId); }

private:
    const DatabaseStreams *m_previous;
    // The stream bodies emit nothing, so a provider gives no data until a test overrides it with a
    // value.
    StreamProvider<QList<Profile>> m_profiles{QString(), [](Ref &, StreamSink<QList<Profile>>) {}};
    StreamProvider<QList<Script>> m_scripts{QString(), [](Ref &, StreamSink<QList<Script>>) {}};
    // Gives one provider per profile id, which lets a test override the rules of a single profile.
    StreamProviderFamily<QList<Rule>, qint64> m_rules{QString(), [](Ref &, StreamSink<QList<Rule>>, qint64) {}};
};

TEST(StoredDataProviders, SetupStateGathersTheProfileScriptRulesAndDns)
{
    Script script;
    script.id = 5;
    script.label = QStringLiteral("override");
    const QList<Rule> rules = {Rule{11, QStringLiteral("DOMAIN,a.test,DIRECT"), std::nullopt}};
    // Declared before the container, so the container, whose overrides come from these streams, is
    // destroyed first.
    SeededStreams streams;
    // Only the scripts and the rules of profile 3 get data. The profile itself is set directly
    // below, and its script id 5 matches the script here.
    ProviderContainer c({streams.scripts().overrideWithValue(AsyncValue<QList<Script>>::data({script})),
                         streams.effectiveRules(3).overrideWithValue(AsyncValue<QList<Rule>>::data(rules))});
    Profile p;
    p.id = 3;
    p.scriptId = 5;
    p.overwriteType = OverwriteType::script;
    // The odd 123 milliseconds at the end show up any rounding to seconds in the setup state.
    p.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(1767225600123);
    c.set(profilesProvider, QList<Profile>{p});
    c.set(overrideDnsProvider, true);
    c.set(currentProfileIdProvider, std::optional<qint64>(3));

    // Watched, as the apply watches it.
    auto sub = c.listen(currentSetupStateProvider, [](const auto &, const auto &) {});
    // The state is gathered from asynchronous values and is null until all of them have arrived.
    test::waitUntil([&] { return c.read(currentSetupStateProvider).has_value(); });
    const std::optional<SetupState> s = c.read(currentSetupStateProvider);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->profileId, std::optional<qint64>(3));
    EXPECT_EQ(s->profileLastUpdateDate, std::optional<qint64>(1767225600123));
    EXPECT_EQ(s->overwriteType, OverwriteType::script);
    EXPECT_EQ(s->script, std::optional<Script>(script));
    EXPECT_EQ(s->addedRules, rules);
    EXPECT_TRUE(s->overrideDns);

    // Without a profile id: no profile, no rules, the standard mode.
    test::waitUntil([&] { return c.read(setupStateProvider(std::nullopt)).hasData(); });
    // The current profile is still 3, so a null id really means no profile and does not stand for
    // the current one.
    const AsyncValue<SetupState> none = c.read(setupStateProvider(std::nullopt));
    ASSERT_TRUE(none.hasData());
    EXPECT_EQ(none.value().profileId, std::nullopt);
    EXPECT_EQ(none.value().overwriteType, OverwriteType::standard);
    EXPECT_TRUE(none.value().addedRules.isEmpty());
    EXPECT_EQ(none.value().script, std::nullopt);
}

} // namespace

namespace {

// A page that watched a setting and changed it goes away before the save.
TEST(SettingsProviders, AChangeOutlivesThePageThatWatchedIt)
{
    bw::ProviderContainer c;
    {
        // The subscription ends with this block, so by the time the config is read below nobody is
        // watching it.
        const auto page = c.listen(bw::configProvider, [](const bw::Config &, const bw::Config &) {});
        bw::ClashConfig patch;
        patch.mixedPort = 7999;
        c.set(bw::patchClashConfigProvider, patch);
        c.update(bw::overrideDnsProvider, [](bool) { return true; });
    }
    // The config is put together from the separate settings. If a setting were dropped with its
    // last watcher, the port would be back at its default here.
    const bw::Config saved = c.read(bw::configProvider);
    EXPECT_EQ(saved.patchClashConfig.mixedPort, 7999);
    EXPECT_TRUE(saved.overrideDns);
}

} // namespace
