// The home navigation without a window: the items each layout shows, the tap
// and back rules over fake page navigators, the pager's moves, the text scale
// and the width reports; and the title-bar record the pages share.

#include "models/records/app_log.h"
#include "models/records/page_states.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "models/values/record.h"
#include "pages/home/app_root_model.h"
#include "pages/home/home_navigation.h"
#include "pages/home/home_view_model.h"
#include "pages/home/root_scale.h"
#include "support/fake_app_controller.h"
#include "support/fake_update_badge.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace bw {
namespace {

// Cuts the items down to their labels in order, so the cases below can state an expected layout as
// a plain list.
QList<PageLabel> labels(const QList<NavigationItem> &items)
{
    QList<PageLabel> out;
    for (const NavigationItem &i : items)
        out.append(i.label);
    return out;
}

// A page navigator with `depth` routes; can be told to fail.
class FakeStack final : public PageStack
{
public:
    int depth = 1;
    bool fails = false;
    int pops = 0;
    int popsToFirst = 0;

    bool canPop() const override
    {
        // The failure sits in the question that comes before a pop, so a failing navigator throws
        // before its depth or counters change.
        if (fails)
            throw std::runtime_error("navigator detached");
        return depth > 1;
    }
    void pop() override
    {
        ++pops;
        --depth;
    }
    void popToFirst() override
    {
        ++popsToFirst;
        depth = 1;
    }
};

// Collects app log lines for as long as it lives. The sink captures this object, so the destructor
// takes it out before lines is destroyed; a test must keep the object alive over the code whose
// lines it wants.
struct LoggedLines
{
    LoggedLines() { setAppLogListSink([this](const Log &l) { lines.append(l); }); }
    ~LoggedLines() { setAppLogListSink({}); }
    QList<Log> lines;
};

// Only the width decides between bar and rail in these tests, so the height stays fixed.
void setWidth(ProviderContainer &c, double width)
{
    c.set(viewSizeProvider, ViewSize{width, 700});
}

TEST(HomeItems, FollowTheBreakpointProfilesGroupsAndTheLogsSetting)
{
    using L = PageLabel;
    struct Case
    {
        const char *name;
        double width;
        bool profile;
        bool init;
        bool group;
        bool openLogs;
        QList<L> expected;
    };
    // The breakpoint is inclusive: 600 is still the bar and 601 is already the rail. The bar
    // leaves out requests, connections and logs whatever the settings say, and proxies needs
    // either a profile or a visible group after initialisation.
    const QList<Case> cases = {
        {"600 is the bar, no proxies without a profile", 600, false, false, false, false,
         {L::dashboard, L::shop, L::tools}},
        {"bar with a profile", 600, true, false, false, false, {L::dashboard, L::proxies, L::shop, L::tools}},
        {"601 is the rail", 601, true, false, false, false,
         {L::dashboard, L::proxies, L::requests, L::connections, L::shop, L::tools}},
        {"a group before initialisation counts for nothing", 900, false, false, true, false,
         {L::dashboard, L::requests, L::connections, L::shop, L::tools}},
        {"a group once initialised", 900, false, true, true, false,
         {L::dashboard, L::proxies, L::requests, L::connections, L::shop, L::tools}},
        {"logs with the setting", 841, true, false, false, true,
         {L::dashboard, L::proxies, L::requests, L::connections, L::logs, L::shop, L::tools}},
        {"logs never in the bar", 400, true, false, false, true, {L::dashboard, L::proxies, L::shop, L::tools}},
    };
    for (const Case &k : cases) {
        // A fresh container for each case keeps a profile, group or setting from leaking into the
        // next one.
        ProviderContainer c;
        setWidth(c, k.width);
        if (k.profile)
            c.set(profilesProvider, QList<Profile>{Profile{}});
        c.set(initProvider, k.init);
        if (k.group) {
            Group g;
            g.name = QStringLiteral("Auto");
            g.hidden = false;
            c.set(groupsProvider, QList<Group>{g});
        }
        // Changes a copy of the current settings and writes it back, so the fields other than
        // openLogs keep their values.
        AppSettingProps app = c.read(appSettingProvider);
        app.openLogs = k.openLogs;
        c.set(appSettingProvider, app);
        EXPECT_EQ(labels(c.read(currentNavigationItemsStateProvider).value), k.expected) << k.name;
        EXPECT_EQ(c.read(isMobileViewProvider), k.width <= 600) << k.name;
    }
}

class HomeNavigationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts in the rail layout with a profile, so proxies is among the items. Tests that need
        // the bar narrow the width themselves.
        setWidth(c, 900);
        c.set(profilesProvider, QList<Profile>{Profile{}});
        nav.registerStack(PageLabel::proxies, &proxiesStack);
        nav.registerStack(PageLabel::dashboard, &dashboardStack);
    }

    ProviderContainer c;
    HomeNavigation nav{c};
    FakeStack proxiesStack;
    FakeStack dashboardStack;
    // Never handed to the navigation, yet the close requests made by handleBack are recorded in
    // its calls.
    test::FakeAppController controller;
};

TEST_F(HomeNavigationTest, ASecondRailTapReturnsTheCurrentPageToItsFirstRoute)
{
    nav.handleNavigationTap(PageLabel::proxies);
    EXPECT_EQ(c.read(currentPageLabelProvider), PageLabel::proxies);
    EXPECT_EQ(proxiesStack.popsToFirst, 0) << "the first tap only changes the page";

    // With proxies already current and three routes deep, the next tap takes the whole stack back
    // to one route in a single popToFirst, not in two pops.
    proxiesStack.depth = 3;
    nav.handleNavigationTap(PageLabel::proxies);
    EXPECT_EQ(proxiesStack.popsToFirst, 1);
    EXPECT_EQ(proxiesStack.depth, 1);
    EXPECT_EQ(c.read(currentPageLabelProvider), PageLabel::proxies);

    // In the mobile view the same tap only sets the page.
    setWidth(c, 500);
    proxiesStack.depth = 2;
    nav.handleNavigationTap(PageLabel::proxies);
    EXPECT_EQ(proxiesStack.popsToFirst, 1);
    EXPECT_EQ(proxiesStack.depth, 2);
}

TEST_F(HomeNavigationTest, AFailingNavigatorFallsBackToThePageChangeWithItsLine)
{
    // Must exist before the tap, or the warning would be written before anything collects it.
    LoggedLines log;
    c.set(currentPageLabelProvider, PageLabel::proxies);
    proxiesStack.fails = true;
    // The tapped page is the current one in the rail view, so the tap first asks the navigator
    // whether it can pop. That throws, and the tap is still answered by setting the page, with one
    // warning that carries the exception's text.
    nav.handleNavigationTap(PageLabel::proxies);
    EXPECT_EQ(c.read(currentPageLabelProvider), PageLabel::proxies);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines.first().logLevel, LogLevel::warning);
    // Only the start is compared, up to the line break after the message; what follows it in the
    // payload is left open.
    EXPECT_TRUE(log.lines.first().payload.startsWith(
        QStringLiteral("[APP] [nav] handleNavigationTap fallback -> toPage (tap=proxies current=proxies "
                       "isMobileView=false): navigator detached\n")))
        << log.lines.first().payload.toStdString();
}

TEST_F(HomeNavigationTest, BackPopsASubPageElseClosesTheWindowAndNeverPopsTheHomeRoute)
{
    c.set(currentPageLabelProvider, PageLabel::dashboard);
    // Two routes, so the first back pops to depth 1. From then on canPop is false and each further
    // back asks for the window to close, which gives one pop and two close calls.
    dashboardStack.depth = 2;
    nav.handleBack();
    EXPECT_EQ(dashboardStack.pops, 1);
    EXPECT_TRUE(controller.calls.isEmpty());

    nav.handleBack();
    nav.handleBack();
    EXPECT_EQ(dashboardStack.pops, 1) << "the page itself stays";
    EXPECT_EQ(dashboardStack.depth, 1);
    EXPECT_EQ(controller.calls, (QStringList{"handleWindowClose", "handleWindowClose"}));

    // A page without a navigator of its own (the mobile view) closes at once.
    c.set(currentPageLabelProvider, PageLabel::tools);
    nav.handleBack();
    EXPECT_EQ(controller.calls.size(), 3);
}

TEST_F(HomeNavigationTest, ThePagerAnimatesOnlyInTheMobileViewWithTheSettingAndNoJump)
{
    // The index counts the items now shown. At width 900 they are dashboard 0, proxies 1, requests
    // 2, connections 3, shop 4 and tools 5. At 480 requests and connections drop out, so tools is
    // 3 and shop is 2. A label that is not shown has no index and gives std::nullopt.
    EXPECT_EQ(nav.navigateHome(PageLabel::tools), (PageMove{5, false})) << "beside the rail it jumps";
    EXPECT_EQ(nav.navigateHome(PageLabel::resources), std::nullopt) << "a page not shown moves nothing";
    setWidth(c, 480);
    EXPECT_EQ(nav.navigateHome(PageLabel::tools), (PageMove{3, true}));
    // The second argument asks for a jump and overrules the animation that the mobile view would
    // otherwise use.
    EXPECT_EQ(nav.navigateHome(PageLabel::tools, true), (PageMove{3, false}));
    AppSettingProps app = c.read(appSettingProvider);
    app.isAnimateToPage = false;
    c.set(appSettingProvider, app);
    EXPECT_EQ(nav.navigateHome(PageLabel::shop), (PageMove{2, false}));
}

TEST(RootScale, TheTextScaleIsClampedAndEveryBuildStartsEmptyCaches)
{
    // The flag in TextScale chooses between its own number and the platform's, and the choice is
    // then held within 0.8 and 1.4. So 2.0 with the flag becomes 1.4, while without the flag the
    // 2.0 is ignored and the platform's 0.5 becomes 0.8.
    EXPECT_EQ(effectiveTextScale(TextScale{true, 2.0}, 1.0), 1.4);
    EXPECT_EQ(effectiveTextScale(TextScale{false, 2.0}, 0.5), 0.8);
    EXPECT_EQ(effectiveTextScale(TextScale{true, 1.1}, 0.5), 1.1);
    EXPECT_EQ(effectiveTextScale(TextScale{false, 1.0}, 1.2), 1.2);

    ProviderContainer c;
    setPlatformTextScaleSource([] { return 0.5; });
    QObject context;
    EXPECT_EQ(buildRootTextMetrics(c, &context), 0.8);
    // Puts one entry into each cache, so that finding them empty after the next build shows that
    // nothing was carried over.
    globalState().textMeasurer()->cache.insert(QStringLiteral("bodyMediumHeight"), 20);
    globalState().scaleRecord()->colorCache.insert(QStringLiteral("primary"), 0xFF000000);
    const auto before = globalState().textMeasurer();

    ThemeProps theme = c.read(themeSettingProvider);
    theme.textScale = TextScale{true, 1.2};
    c.set(themeSettingProvider, theme);
    EXPECT_EQ(buildRootTextMetrics(c, &context), 1.2);
    EXPECT_NE(globalState().textMeasurer(), before);
    EXPECT_TRUE(globalState().textMeasurer()->cache.isEmpty());
    EXPECT_TRUE(globalState().scaleRecord()->colorCache.isEmpty());
    EXPECT_EQ(globalState().scaleRecord()->textScale, 1.2);
    EXPECT_EQ(globalState().textMeasurer()->context, &context);
    // The source is shared by the whole process; an empty one here keeps the 0.5 from reaching
    // later tests.
    setPlatformTextScaleSource({});

    // An inset of 240 in a height of 800 is kept, while 250 counts as implausible and is replaced
    // by 20.
    EXPECT_EQ(guardedTopInset(250, 800), 20);
    EXPECT_EQ(guardedTopInset(240, 800), 240);
}

// Without a scale of its own the root follows the desktop's font scaling as
// it changes, and builds again each time it moved; a scale of its own wins.
TEST(RootScale, TheRootFollowsTheDesktopsFontScaling)
{
    double desktop = 1.25;
    // Reads the local variable by reference, so assigning to desktop acts as the system changing
    // its scale. The source must be cleared before the variable goes out of scope.
    setPlatformTextScaleSource([&desktop] { return desktop; });
    ProviderContainer c;
    AppRootModel root(c);
    int scaleChanges = 0;
    int builds = 0;
    QObject::connect(&root, &AppRootModel::textScaleChanged, [&] { ++scaleChanges; });
    QObject::connect(&root, &AppRootModel::themeChanged, [&] { ++builds; });
    EXPECT_EQ(root.textScale(), 1.25);

    desktop = 1.1;
    root.platformTextScaleChanged();
    EXPECT_EQ(root.textScale(), 1.1);
    // A notice without a real change must do nothing, so both counts stay at 1 after two calls.
    root.platformTextScaleChanged();
    EXPECT_EQ(scaleChanges, 1);
    EXPECT_EQ(builds, 1);

    ThemeProps theme = c.read(themeSettingProvider);
    theme.textScale = TextScale{true, 1.0};
    c.set(themeSettingProvider, theme);
    // The theme now has a scale of its own, so 1.0 stays although the desktop moves to 1.3.
    desktop = 1.3;
    root.platformTextScaleChanged();
    EXPECT_EQ(root.textScale(), 1.0);
    setPlatformTextScaleSource({});
}

TEST(HomeViewModel, WidthReportsLeaveTheSideWidthAloneInTheMobileView)
{
    ProviderContainer c;
    AppRootModel root(c);
    HomeViewModel vm(c);
    // The view size comes first because the side width is what the page area leaves of it: 1000 -
    // 920 = 80.
    root.reportViewSize(1000, 700);
    vm.reportPageAreaWidth(920);
    EXPECT_EQ(c.read(sideWidthProvider), 80);
    EXPECT_EQ(c.read(contentWidthProvider), 920);

    root.reportViewSize(500, 700);
    vm.reportPageAreaWidth(500);
    EXPECT_EQ(c.read(sideWidthProvider), 80) << "nothing writes it in the mobile view";
}

TEST(HomeViewModel, TheToolsDotFollowsTheUpdateBadge)
{
    test::FakeUpdateBadge badge;
    ProviderContainer c;
    HomeViewModel vm(c);
    EXPECT_FALSE(vm.toolsDot());
    // Each set replaces the whole state, so the fields not named fall back to their defaults. That
    // way the pending hint and the finished download are each shown to light the dot alone.
    badge.set(UpdateBadgeState{.checking = true});
    EXPECT_FALSE(vm.toolsDot()) << "a running check is no update";
    badge.set(UpdateBadgeState{.hasPendingHint = true});
    EXPECT_TRUE(vm.toolsDot());
    badge.set(UpdateBadgeState{.downloadReady = true});
    EXPECT_TRUE(vm.toolsDot());
    badge.set(UpdateBadgeState{});
    EXPECT_FALSE(vm.toolsDot());
}

TEST(AppBarState, TextFormAndEqualityTellAClosedSearchFromAnEmptyField)
{
    Callback<void(const QString &)> onSearch([](const QString &) {});
    AppBarSearchState closed{onSearch, true, std::nullopt};
    AppBarSearchState shown = closed;
    // An empty query that is present differs from std::nullopt: the first is an open, empty search
    // field, the second a closed search. The text form keeps them apart as nothing after "query: "
    // against "null".
    shown.query = QString();

    EXPECT_EQ(toText(AppBarState{}), "AppBarState(actions: [], searchState: null, editState: null)");
    EXPECT_EQ(toText(AppBarState{{}, closed, std::nullopt}),
              "AppBarState(actions: [], searchState: AppBarSearchState(onSearch: Closure, autoAddSearch: true, "
              "query: null), editState: null)");
    EXPECT_EQ(toText(shown), "AppBarSearchState(onSearch: Closure, autoAddSearch: true, query: )");

    EXPECT_NE(closed, shown);
    EXPECT_NE((AppBarState{{}, closed, std::nullopt}), (AppBarState{{}, shown, std::nullopt}));
    EXPECT_EQ((AppBarState{{}, closed, std::nullopt}), (AppBarState{{}, closed, std::nullopt}));
    AppBarSearchState otherCallback = closed;
    // The lambda does the same as the first one, but it sits in a newly made Callback, so the two
    // states differ. Copies of one Callback, as in closed and shown, still compare equal.
    otherCallback.onSearch = Callback<void(const QString &)>([](const QString &) {});
    EXPECT_NE(closed, otherCallback) << "callbacks compare by identity";
    EXPECT_EQ(hashValue(AppBarState{{}, closed, std::nullopt}), hashValue(AppBarState{{}, closed, std::nullopt}));
}

} // namespace
} // namespace bw
