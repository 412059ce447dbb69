// The proxies page in a real (offscreen) window over the page's models, a
// fetch double and the in-memory profile store: the search over both views,
// the menu and its sheets, the refresh button, the style sheet, the tabs and
// their chooser, the one-list view, and the panels shown without groups.
//
// With BW_SCREENSHOT_DIR set, pictures of the page in both modes, of each
// empty panel and of the settings sheet narrow and wide are saved there.

#include "controls/page_images.h"
#include "controls/page_text.h"
#include "pages/proxies/proxies_page_qml.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "pages/proxies/proxies_page_model.h"
#include "pages/proxies/proxy_groups_model.h"
#include "pages/proxies/proxy_tabs.h"
#include "storage/db/profile_store.h"
#include "support/fake_clock.h"
#include "support/fake_page_neighbours.h"
#include "support/memory_profile_store.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

namespace bw {
namespace {

using test::waitUntil;

// A fetch that always succeeds but takes 1000 ms of fake time, so it stays pending until a test
// advances the clock. That leaves room to look at the page in the middle of a refresh.
class HeldFetch final : public ProxiesPageHooks
{
public:
    QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced() override
    {
        // Counted at the start, so a second fetch would be noticed while the first is still held.
        ++fetches;
        co_await bw::clock().sleep(1000);
        SubscriptionFetchResult r;
        r.observation = ApplyObservation::applied;
        co_return r;
    }
    int fetches = 0;
};

// Builds a visible group whose lines are named exactly as given; the searches in these tests match
// on those names.
Group group(const QString &name, const QStringList &proxies)
{
    Group g;
    g.name = name;
    g.hidden = false;
    g.testUrl = QStringLiteral("http://127.0.0.1/generate_204");
    for (const QString &p : proxies)
        g.all.append(Proxy{p, QStringLiteral("Trojan"), std::nullopt});
    return g;
}

// The page gets its models through the names pageModelObj and groupsModelObj, which SetUp puts
// into the root context. The source can therefore be loaded only after SetUp has set them.
const char *const kPage = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 800; height: 600; visible: true
        ProxiesPage { anchors.fill: parent; pageModel: pageModelObj; groupsModel: groupsModelObj }
    }
)";

// Joins the page's QML to real models over an in-memory store. Tests drive it with clicks, keys
// and changes of state, then read the result from the items, the container or the store. Nothing
// is loaded in SetUp, so a test can change the state before its page is made.
class ProxiesPageQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The types and images have to be registered before a test loads QML that uses them.
        registerPageTextQmlTypes();
        registerProxiesPageQmlTypes();
        installPageImages(qml.engine.get());
        // The column count follows this view size and not the window, which is 800 wide in kPage.
        // At 600 the list has three columns, which the fold test relies on.
        container.set(viewSizeProvider, ViewSize{600, 600});
        Profile profile;
        profile.id = 1;
        profile.label = QStringLiteral("p");
        profile.url = QStringLiteral("http://127.0.0.1/sub");
        profile.currentGroupName = QStringLiteral("Alpha");
        // The profile goes into both the store and the container: the page reads the container,
        // while writes of the current group and the folds pass through the store and are checked
        // there.
        ASSERT_TRUE(test::runTask(storeProfile(store, profile)).hasValue());
        container.set(profilesProvider, QList<Profile>{profile});
        container.set(currentProfileIdProvider, std::optional<qint64>(1));
        // The groups are set before the models are made, so the page starts with its tabs ready.
        setGroups(8);
        container.set(currentPageLabelProvider, PageLabel::proxies);
        pageModel = std::make_unique<ProxiesPageModel>(container, store, hooks);
        groupsModel = std::make_unique<ProxyGroupsModel>(container, store);
        qml.engine->rootContext()->setContextProperty(QStringLiteral("pageModelObj"), pageModel.get());
        qml.engine->rootContext()->setContextProperty(QStringLiteral("groupsModelObj"), groupsModel.get());
    }

    // Alpha with 5 proxies, Beta with 3, and filler groups up to count.
    void setGroups(int count)
    {
        QList<Group> groups{
            group(QStringLiteral("Alpha"), {"hk-1", "hk-2", "sg-1", "sg-2", "jp-1"}),
            group(QStringLiteral("Beta"), {"us-1", "us-2", "hk-3"}),
        };
        // Filler numbering starts at 2, so a count of 8 adds the groups 2 to 7, and a count of 2
        // or less leaves just Alpha and Beta. The flag and the markup in their names must survive
        // as plain text, since items are looked up by these names.
        for (int i = 2; i < count; ++i)
            groups.append(group(QStringLiteral("🇯🇵 Group <b>%1</b>").arg(i), {QStringLiteral("de-%1").arg(i)}));
        container.set(groupsProvider, groups);
    }
    void load(const char *source = kPage) { ASSERT_TRUE(qml.load(QString::fromUtf8(source))); }
    // Sends one key per char to the item that has the focus, so the text must be ASCII and a field
    // must be focused first. Typing again appends: "hk" followed by "zz" searches for "hkzz".
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(qml.window.get(), *c);
    }
    QString currentGroup()
    {
        return container.read(currentProfileProvider)->currentGroupName.value_or(QString());
    }
    bool shown(const QString &name) { return qml.shown(name); }
    // Shown and wholly inside the window: a sheet that slides in is clicked
    // only once it has arrived.
    bool inPlace(const QString &name)
    {
        // A missing item counts as not in place, so this can be polled before the sheet exists. In
        // a window 800 wide, an option reaching from 700 to 850 is shown but not yet in place, and
        // a click at its middle could miss.
        QQuickItem *item = qml.item(name);
        if (!item || !qml.shown(name))
            return false;
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRectF(0, 0, qml.window->width(), qml.window->height()).contains(r);
    }
    // The menu has grown in (its rows are tiny while it scales up).
    bool menuOpened()
    {
        // The anchor and its route may both be missing before the menu is first opened; that reads
        // as not opened and not as a failure.
        QQuickItem *anchor = qml.item(QStringLiteral("proxiesMenu"));
        QObject *route = anchor ? anchor->property("route").value<QObject *>() : nullptr;
        return route != nullptr && route->property("opened").toBool();
    }
    // Gives the names in the model's order, so a comparison with a list checks the order of the
    // tabs as well.
    QStringList shownTabs()
    {
        QStringList names;
        for (const QString &n : groupsModel->names())
            if (shown(QStringLiteral("groupTab_") + n))
                names.append(n);
        return names;
    }
    // A tap beside the side sheet.
    void dismissSheet() { QTest::mouseClick(qml.window.get(), Qt::LeftButton, {}, QPoint(40, 300)); }
    // The assertion ends just this helper when it fails, not the calling test, because it is a
    // fatal check inside a void function.
    void toList() { ASSERT_TRUE(pageModel->setStyleField(QStringLiteral("type"), QStringLiteral("list"))); }

    test::ScopedFakeClock clock;
    test::FakeAccountSession session;
    test::FakeCoreRecovery recovery;
    ProviderContainer container;
    test::MemoryProfileStore store;
    HeldFetch hooks;
    std::unique_ptr<ProxiesPageModel> pageModel;
    std::unique_ptr<ProxyGroupsModel> groupsModel;
    // Declared last so that the window and the engine are destroyed first, while the models their
    // bindings read are still alive. Moving it above pageModel would turn that round.
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(ProxiesPageQmlTest, TypingASearchNarrowsBothViews)
{
    load();
    ASSERT_TRUE(waitUntil([&] { return shownTabs().size() == 8; }));
    EXPECT_EQ(qml.item(QStringLiteral("scaffoldTitle"))->property("text").toString(), QStringLiteral("Proxies"));
    qml.saveShot(QStringLiteral("proxies_tabs.png"));
    // Opening the search gives its field the focus; without this click the keys below would not
    // reach it.
    ASSERT_TRUE(qml.click(QStringLiteral("searchButton")));
    type("hk");
    // Alpha matches through hk-1 and hk-2, and Beta through hk-3. The fillers hold only de- lines,
    // so their tabs go.
    ASSERT_TRUE(waitUntil([&] { return shownTabs() == QStringList{"Alpha", "Beta"}; }));
    EXPECT_EQ(container.read(queryProvider(QueryTag::proxies)), QStringLiteral("hk"));

    // The view changes while the query stays, so the list has to open already narrowed.
    toList();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("proxiesListView")); }));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("groupHeader_Beta")); }));
    // A filler's header must not exist at all, which is stronger than being hidden.
    EXPECT_EQ(qml.item(QStringLiteral("groupHeader_🇯🇵 Group <b>2</b>")), nullptr);

    // No match: the no-match panel, with the text as typed.
    type("zz");
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("lineNoMatchState")); }));
    EXPECT_EQ(qml.item(QStringLiteral("linePanelText"))->property("text").toString(),
              QStringLiteral("关键字「hkzz」无匹配,试试其它关键字"));
    qml.saveShot(QStringLiteral("proxies_no_match.png"));
}

TEST_F(ProxiesPageQmlTest, MenuEntriesOpenTheirSheets)
{
    load();
    ASSERT_TRUE(qml.click(QStringLiteral("proxiesMenuButton")));
    // Waiting for the rows to be shown is not enough: they are shown while the menu is still
    // scaling up, when a click could miss them.
    ASSERT_TRUE(waitUntil([&] { return menuOpened(); }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("proxiesMenuSettings")); }));
    // Without an external provider the menu has no entry for them. The second half of the test
    // adds one and finds the entry there.
    EXPECT_FALSE(shown(QStringLiteral("proxiesMenuProviders")));
    ASSERT_TRUE(qml.click(QStringLiteral("proxiesMenuSettings")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("proxiesStyleSheet")); }));
    dismissSheet();
    // The sheet has to be gone before the menu button is clicked again, or the click could land on
    // the closing sheet.
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("proxiesStyleSheet")); }));

    container.set(providersProvider, QList<ExternalProvider>{ExternalProvider{}});
    ASSERT_TRUE(qml.click(QStringLiteral("proxiesMenuButton")));
    ASSERT_TRUE(waitUntil([&] { return menuOpened(); }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("proxiesMenuProviders")); }));
    ASSERT_TRUE(qml.click(QStringLiteral("proxiesMenuProviders")));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("providersPlaceholder")); }));
}

TEST_F(ProxiesPageQmlTest, TheRefreshButtonIsDisabledWhileRefreshing)
{
    load();
    ASSERT_TRUE(qml.click(QStringLiteral("proxiesRefreshButton")));
    // The clock is not moved here, so the fetch stays held and the checks below all see the same
    // refresh.
    ASSERT_TRUE(waitUntil([&] { return pageModel->refreshing(); }));
    EXPECT_FALSE(qml.item(QStringLiteral("proxiesRefreshButton"))->isEnabled());
    EXPECT_TRUE(shown(QStringLiteral("proxiesRefreshRing")));
    // Passes when the click is refused, and also when it is delivered but starts no second fetch.
    // What counts is that one fetch is running.
    EXPECT_FALSE(qml.click(QStringLiteral("proxiesRefreshButton")) && hooks.fetches > 1);
    // Exactly the hold of HeldFetch: the fetch ends now, and the button comes back with the snack.
    clock->advance(1000);
    ASSERT_TRUE(waitUntil([&] { return !pageModel->refreshing(); }));
    EXPECT_TRUE(qml.item(QStringLiteral("proxiesRefreshButton"))->isEnabled());
    EXPECT_EQ(hooks.fetches, 1);
    ASSERT_TRUE(waitUntil([&] { return qml.item(QStringLiteral("appSnackBarText")) != nullptr; }));
    QQuickItem *snack = qml.item(QStringLiteral("appSnackBarText"));
    EXPECT_EQ(snack->property("text").toString(), QStringLiteral("线路已更新"));
    // The snack stays for 2000 ms, read from its property so that the test need not wait it out.
    EXPECT_EQ(snack->property("shownForMs").toInt(), 2000);
}

TEST_F(ProxiesPageQmlTest, TheStyleSheetWritesOneFieldAndShowsIconStyleOnlyInListMode)
{
    load();
    EXPECT_TRUE(shown(QStringLiteral("proxiesLocateButton")));
    EXPECT_TRUE(shown(QStringLiteral("proxiesDelayTestButton")));
    // Sets another field away from its default first. The taps below must leave it alone, which a
    // configuration full of defaults could not show.
    pageModel->setStyleField(QStringLiteral("cardType"), QStringLiteral("shrink"));
    ASSERT_TRUE(qml.click(QStringLiteral("proxiesMenuButton")));
    ASSERT_TRUE(waitUntil([&] { return menuOpened(); }));
    // The click itself is repeated until it succeeds, as the entry may not accept it at the first
    // try.
    ASSERT_TRUE(waitUntil([&] { return qml.click(QStringLiteral("proxiesMenuSettings")); }));
    // The sheet slides in from the side, so the option is clicked only when it lies wholly inside
    // the window.
    ASSERT_TRUE(waitUntil([&] { return inPlace(QStringLiteral("styleOption_layout_tight")); }));
    EXPECT_FALSE(shown(QStringLiteral("styleSection_iconStyle")));
    qml.saveShot(QStringLiteral("proxies_settings_wide.png"));

    ASSERT_TRUE(qml.click(QStringLiteral("styleOption_layout_tight")));
    // Starts from the defaults plus the two fields set so far. Comparing the whole struct after
    // each tap shows that the tap wrote its own field and no other.
    ProxiesStyleProps expected;
    expected.layout = ProxiesLayout::tight;
    expected.cardType = ProxyCardType::shrink;
    EXPECT_EQ(container.read(configProvider).proxiesStyleProps, expected);

    ASSERT_TRUE(qml.click(QStringLiteral("styleOption_type_list")));
    expected.type = ProxiesType::list;
    EXPECT_EQ(container.read(configProvider).proxiesStyleProps, expected);
    // The icon style section comes with the list type while the sheet stays open, so its option is
    // waited for again.
    ASSERT_TRUE(waitUntil([&] { return inPlace(QStringLiteral("styleOption_iconStyle_icon")); }));
    ASSERT_TRUE(qml.click(QStringLiteral("styleOption_iconStyle_icon")));
    expected.iconStyle = ProxiesIconStyle::icon;
    EXPECT_EQ(container.read(configProvider).proxiesStyleProps, expected);
    // Locating and testing from the page's own buttons belong to the tab view; they were shown at
    // the start and go with it.
    EXPECT_FALSE(shown(QStringLiteral("proxiesLocateButton")));
    EXPECT_FALSE(shown(QStringLiteral("proxiesDelayTestButton")));

    // Narrow: a bottom sheet.
    dismissSheet();
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("proxiesStyleSheet")); }));
    // At 420 wide the same menu entry opens the sheet in its narrow form. The icon style section
    // is still there, because the list type was kept.
    qml.window->resize(420, 700);
    ASSERT_TRUE(qml.click(QStringLiteral("proxiesMenuButton")));
    ASSERT_TRUE(waitUntil([&] { return menuOpened(); }));
    ASSERT_TRUE(waitUntil([&] { return qml.click(QStringLiteral("proxiesMenuSettings")); }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("styleSection_iconStyle")); }));
    qml.saveShot(QStringLiteral("proxies_settings_narrow.png"));
}

// A page made after the groups came (the running app lists them before the
// page is first opened) still makes the shown group current for a profile
// that names none, so the floating delay test has a group to test.
TEST_F(ProxiesPageQmlTest, AProfileWithoutACurrentGroupTakesTheShownOneWhenThePageIsMade)
{
    // Copies the current profile and takes away just its group name, so the rest of the state is
    // that of the other tests.
    Profile fresh = *container.read(currentProfileProvider);
    fresh.currentGroupName = std::nullopt;
    ASSERT_TRUE(test::runTask(storeProfile(store, fresh)).hasValue());
    container.set(profilesProvider, QList<Profile>{fresh});
    load();
    // Nothing is tapped here: loading the page is enough to make Alpha, the first tab, current.
    // The choice is also written to the store and reaches the button.
    ASSERT_TRUE(waitUntil([&] { return currentGroup() == QStringLiteral("Alpha"); }));
    EXPECT_EQ(store.profiles.value(1).currentGroupName, QStringLiteral("Alpha"));
    EXPECT_EQ(qml.item(QStringLiteral("proxiesDelayTestButton"))->property("groupName").toString(),
              QStringLiteral("Alpha"));
}

TEST_F(ProxiesPageQmlTest, TabsFollowTheCurrentGroupBothWays)
{
    load();
    QObject *pages = qml.item(QStringLiteral("groupTabPages"));
    ASSERT_NE(pages, nullptr);
    ASSERT_TRUE(waitUntil([&] { return pages->property("currentIndex").toInt() == 0; }));

    // A swipe makes its group current after the frame.
    QPoint at(600, 350);
    QTest::mousePress(qml.window.get(), Qt::LeftButton, {}, at);
    // Ten moves of 50 carry the pointer from x 600 to 100, so the drag covers 500 of the window's
    // 800 and passes half a page. The delay of 10 ms per move makes it a drag over time and not a
    // jump.
    for (int i = 0; i < 10; ++i) {
        at.rx() -= 50;
        QTest::mouseMove(qml.window.get(), at, 10);
    }
    QTest::mouseRelease(qml.window.get(), Qt::LeftButton, {}, at, 10);
    ASSERT_TRUE(waitUntil([&] { return currentGroup() == QStringLiteral("Beta"); }));
    EXPECT_EQ(pages->property("currentIndex").toInt(), 1);
    EXPECT_EQ(store.profiles.value(1).currentGroupName, QStringLiteral("Beta"));
    // So does a tap on a tab.
    ASSERT_TRUE(qml.click(QStringLiteral("groupTab_Alpha")));
    ASSERT_TRUE(waitUntil([&] { return currentGroup() == QStringLiteral("Alpha"); }));
    // Puts Beta back and waits for its page, so that the change to Alpha below really moves the
    // tab and starts from a settled view.
    ASSERT_TRUE(test::runTask(updateCurrentGroupName(container, store, QStringLiteral("Beta"))));
    ASSERT_TRUE(waitUntil([&] { return pages->property("currentIndex").toInt() == 1; }));

    // A current group from elsewhere moves the tab, and writes once.
    store.calls.clear();
    ASSERT_TRUE(test::runTask(updateCurrentGroupName(container, store, QStringLiteral("Alpha"))));
    ASSERT_TRUE(waitUntil([&] { return pages->property("currentIndex").toInt() == 0; }));
    // Two frames give the moved tab the time to write its group back, if it did. The one call
    // allowed is the update made by the test itself; a second would mean that the tab echoes the
    // change it has just followed.
    qml.frame();
    qml.frame();
    EXPECT_EQ(store.calls.size(), 1);

    // The chooser shows only while the strip overflows; choosing the current
    // group writes nothing.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("groupChooserButton")); }));
    // Eight tabs are more than the strip can hold, so the chooser is there. Alpha is already
    // current, so choosing it closes the sheet and leaves the store untouched.
    ASSERT_TRUE(qml.click(QStringLiteral("groupChooserButton")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("groupChip_Alpha")); }));
    store.calls.clear();
    ASSERT_TRUE(qml.click(QStringLiteral("groupChip_Alpha")));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("groupChooserSheet")); }));
    EXPECT_TRUE(store.calls.isEmpty());

    // Two tabs fit the strip. The chooser goes, and the padding on the right falls back to 16.
    setGroups(2);
    ASSERT_TRUE(waitUntil([&] { return shownTabs().size() == 2; }));
    qml.frame();
    EXPECT_FALSE(shown(QStringLiteral("groupChooserButton")));
    EXPECT_EQ(qml.item(QStringLiteral("groupTabStrip"))->property("rightPadding").toDouble(), 16);
}

// A large subscription's groups each with a screen of cards made the page
// slow to open: only the page in view is built, and the page's buttons act
// on it.
TEST_F(ProxiesPageQmlTest, OnlyTheTabPageInViewIsBuilt)
{
    load();
    ASSERT_TRUE(waitUntil([&] { return qml.item(QStringLiteral("groupTabGrid_Alpha")) != nullptr; }));
    // Asks whether the page items exist and not whether they are shown, because a page that is
    // built but hidden would cost its cards all the same.
    const auto builtPages = [&] {
        QStringList built;
        for (const QString &n : groupsModel->names())
            if (qml.item(QStringLiteral("groupTabPage_") + n))
                built.append(n);
        return built;
    };
    // Reads which page the delay test button would act on. An empty name means that it has none.
    const auto testedPage = [&] {
        QQuickItem *page = qml.item(QStringLiteral("proxiesDelayTestButton"))->property("visiblePage").value<QQuickItem *>();
        return page ? page->property("groupName").toString() : QString();
    };
    qml.frame();
    EXPECT_EQ(builtPages(), QStringList{QStringLiteral("Alpha")});
    EXPECT_EQ(testedPage(), QStringLiteral("Alpha"));

    ASSERT_TRUE(qml.click(QStringLiteral("groupTab_Beta")));
    // The page left goes once it has slid out.
    QQuickItem *pages = qml.item(QStringLiteral("groupTabPages"));
    // During the slide both pages may exist, so two things have to hold: Beta stands at x 0 of the
    // pages, and Alpha is no longer built. The position ends an animation in floating point, hence
    // the fuzzy comparison with zero.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *beta = qml.item(QStringLiteral("groupTabPage_Beta"));
        return beta && qFuzzyIsNull(beta->mapToItem(pages, QPointF(0, 0)).x()) &&
               builtPages() == QStringList{QStringLiteral("Beta")};
    }));
    EXPECT_EQ(testedPage(), QStringLiteral("Beta"));
}

TEST_F(ProxiesPageQmlTest, ASearchHidingTheCurrentGroupMakesTheFirstShownCurrent)
{
    load();
    ASSERT_TRUE(waitUntil([&] { return shownTabs().size() == 8; }));
    // Just Beta has us- lines, so Alpha's tab disappears while it is current and Beta becomes the
    // first one shown.
    pageModel->setQuery(QStringLiteral("us-"));
    ASSERT_TRUE(waitUntil([&] { return currentGroup() == QStringLiteral("Beta"); }));
    pageModel->setQuery(QString());
    ASSERT_TRUE(waitUntil([&] { return shownTabs().size() == 8; }));
    // The frame gives the returned tabs a chance to change the group. Clearing the search must not
    // bring Alpha back: the switch to Beta was a real change of the current group.
    qml.frame();
    EXPECT_EQ(currentGroup(), QStringLiteral("Beta"));
}

TEST_F(ProxiesPageQmlTest, TabOffsetsComeBackPerProfileAndGroupAfterARebuild)
{
    setGroups(2);
    QList<Group> groups = container.read(groupsProvider);
    // Alpha gets 65 lines in all, enough for its grid to be scrolled to 300 and beyond.
    for (int i = 0; i < 60; ++i)
        groups[0].all.append(Proxy{QStringLiteral("x-%1").arg(i), QStringLiteral("Trojan"), std::nullopt});
    container.set(groupsProvider, groups);
    load();
    QQuickItem *grid = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (grid = qml.item(QStringLiteral("groupTabGrid_Alpha"))) != nullptr; }));
    // The grid puts back its saved offset after it is made and then sets restored on its parent.
    // Scrolling before that could be undone by the restore.
    ASSERT_TRUE(waitUntil([&] { return grid->parentItem()->property("restored").toBool(); }));
    grid->setProperty("contentY", 300);
    qml.frame();
    // The saved offset is 16 more than contentY, so 300 is kept as 316. The restore takes the 16
    // off again, as the checks below find 300.
    EXPECT_EQ(groupsModel->savedOffset(groupsModel->scrollKeyOf(QStringLiteral("Alpha"))), 316);

    // Rebuild the page: the grid comes back at the same offset.
    toList();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("proxiesListView")); }));
    ASSERT_TRUE(pageModel->setStyleField(QStringLiteral("type"), QStringLiteral("tab")));
    ASSERT_TRUE(waitUntil([&] {
        // The grid is looked up again each time, since the pointer taken earlier belongs to the
        // page that the change to the list has taken down.
        QQuickItem *g = qml.item(QStringLiteral("groupTabGrid_Alpha"));
        return g != nullptr && g->property("contentY").toDouble() == 300;
    }));
    // The key holds the profile's id and the group's name, so equal group names in two profiles do
    // not share an offset.
    EXPECT_EQ(groupsModel->scrollKeyOf(QStringLiteral("Alpha")), QStringLiteral("1_proxiesTabList_Alpha"));

    // A line more in the group in view (a refresh while it is open) keeps
    // the offset too.
    groups[0].all.append(Proxy{QStringLiteral("x-new"), QStringLiteral("Trojan"), std::nullopt});
    container.set(groupsProvider, groups);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *g = qml.item(QStringLiteral("groupTabGrid_Alpha"));
        // The count of 66 shows that the new line has arrived, and restored that the offset has
        // been put back after it. Checking contentY before both hold could read a passing value.
        return g != nullptr && g->property("count").toInt() == 66 && g->parentItem()->property("restored").toBool();
    }));
    qml.frame();
    EXPECT_EQ(qml.item(QStringLiteral("groupTabGrid_Alpha"))->property("contentY").toDouble(), 300);
    EXPECT_EQ(groupsModel->savedOffset(groupsModel->scrollKeyOf(QStringLiteral("Alpha"))), 316);
}

TEST_F(ProxiesPageQmlTest, TheListFoldsRowsAndFloatsTheTopHeader)
{
    // The list is chosen before loading, so the page opens in it and the tabs are not built first.
    toList();
    load();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("groupHeader_Alpha")); }));
    // Cards of a folded group do not exist; they are made when the group is unfolded.
    EXPECT_EQ(qml.item(QStringLiteral("listCard_Alpha.hk-1")), nullptr);
    ASSERT_TRUE(qml.click(QStringLiteral("groupFoldButton_Alpha")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("listCard_Alpha.jp-1")); }));
    EXPECT_EQ(store.profiles.value(1).unfoldSet, QSet<QString>{QStringLiteral("Alpha")});
    // 600 wide: three columns, so five proxies make two rows.
    ASSERT_EQ(groupsModel->columns(), 3);
    // Five lines in three columns give the rows hk-1, hk-2, sg-1 and sg-2, jp-1. So the fourth
    // card stands lower than the first at the same x, and the fifth shares the fourth's row.
    QQuickItem *first = qml.item(QStringLiteral("listCard_Alpha.hk-1"));
    QQuickItem *fourth = qml.item(QStringLiteral("listCard_Alpha.sg-2"));
    QQuickItem *fifth = qml.item(QStringLiteral("listCard_Alpha.jp-1"));
    EXPECT_GT(fourth->mapToScene({}).y(), first->mapToScene({}).y());
    EXPECT_EQ(fourth->mapToScene({}).y(), fifth->mapToScene({}).y());
    EXPECT_EQ(fourth->mapToScene({}).x(), first->mapToScene({}).x());
    // Alpha is unfolded and Beta is not, and just the unfolded group's header offers to locate its
    // line.
    EXPECT_TRUE(shown(QStringLiteral("groupLocateButton_Alpha")));
    EXPECT_FALSE(shown(QStringLiteral("groupLocateButton_Beta")));

    // Mid-scroll: the header of the group at the top floats.
    for (const char *name : {"Beta", "🇯🇵 Group <b>2</b>", "🇯🇵 Group <b>3</b>"})
        ASSERT_TRUE(test::runTask(storeUnfoldSet(container, store, [&] {
            // The set is read anew in each pass, so a group is added to those unfolded before it,
            // Alpha included. Storing a set of one name would fold the others.
            QSet<QString> s = container.read(unfoldSetProvider);
            s.insert(QString::fromUtf8(name));
            return s;
        }())));
    QQuickItem *flick = qml.item(QStringLiteral("proxiesListFlick"));
    // The new rows have to be laid out before scrolling; until then Beta's offset may be old and
    // the content too short for the position wanted.
    ASSERT_TRUE(waitUntil([&] { return flick->property("contentHeight").toDouble() > 700; }));
    const double beta = groupsModel->headerOffsets().at(1).toDouble();
    // Beta's own header starts 10 above the top edge, so Beta is the group at the top and its name
    // belongs in the floating header.
    flick->setProperty("contentY", beta + 10);
    qml.frame();
    QQuickItem *floating = qml.item(QStringLiteral("floatingGroupHeader_Beta"));
    ASSERT_NE(floating, nullptr);
    EXPECT_TRUE(floating->isVisible());
    qml.saveShot(QStringLiteral("proxies_list_mid_scroll.png"));
}

TEST_F(ProxiesPageQmlTest, EachEmptyPanel)
{
    // A small window with the panel state alone. The alias lets the test switch panels from
    // outside, and the query has blanks around it to show that they are kept in the text.
    const char *source = R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 600; height: 500; visible: true
            property alias panel: empty.panel
            ProxiesEmptyState { id: empty; anchors.fill: parent; query: " hk " }
        }
    )";
    load(source);
    struct Row
    {
        const char *panel;
        const char *item;
        const char *text;
    };
    // A null text marks a panel that is checked by its item alone. The no-match text repeats the
    // query as typed, blanks included.
    const Row rows[] = {
        {"noMatch", "lineNoMatchState", "关键字「 hk 」无匹配,试试其它关键字"},
        {"loading", "lineLoadingState", "首次登录或网络较慢时可能需要 30 秒到 1 分钟"},
        {"profileMissing", "subscriptionPreparingState", "请稍候,稍后自动加载线路"},
        {"coreUnreachable", "coreConnectionErrorCard", nullptr},
        {"configNotPushed", "proxiesEmptyCard", nullptr},
        {"generic", "emptyStateView", nullptr},
    };
    for (const Row &row : rows) {
        // The same item is switched from panel to panel, so each wait also shows that the one
        // before gives way.
        qml.window->setProperty("panel", QString::fromLatin1(row.panel));
        ASSERT_TRUE(waitUntil([&] { return shown(QString::fromLatin1(row.item)); })) << row.panel;
        if (row.text)
            EXPECT_EQ(qml.item(QStringLiteral("linePanelText"))->property("text").toString(), QString::fromUtf8(row.text));
        qml.saveShot(QStringLiteral("proxies_empty_%1.png").arg(QString::fromLatin1(row.panel)));
    }
    // The loop ends on the generic panel, so its label is the one still on screen.
    EXPECT_EQ(qml.item(QStringLiteral("emptyStateLabel"))->property("text").toString(), QStringLiteral("No Proxies yet"));
}

// The floating button's press animation overshoots past a full shrink, which
// turns the idle button inside out for a few frames; the software renderer
// crashes drawing rounded corners under such a scale, so the button is not
// drawn then. Frames are drawn at each step of the curve's range.
TEST_F(ProxiesPageQmlTest, TheDelayTestButtonIsNotDrawnWhileItsPressTurnsItInsideOut)
{
    // The button stands alone here, without a page, and needs nothing but the groups model.
    load(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 300; height: 200; visible: true
            DelayTestButton { x: 40; y: 60; groupsModel: groupsModelObj }
        }
    )");
    QQuickItem *holder = qml.item(QStringLiteral("proxiesDelayTestButton"));
    ASSERT_NE(holder, nullptr);
    // The steps overshoot at both ends, stand close to the limit on either side, and come back to
    // rest, so the button must also reappear. At 0.98 the scale is 0.02 and it is drawn; at 0.995
    // it is 0.005 and at 1.05 it is -0.05, and it is not.
    for (const double progress : {-0.1, 0.0, 0.5, 0.98, 0.995, 1.0, 1.01, 1.05, 1.1, 0.999, 0.3, 0.0}) {
        SCOPED_TRACE(progress);
        // Sets the progress by hand, so the result does not depend on which values a running
        // animation happens to hit. The frame after it makes the renderer draw that very step.
        holder->setProperty("progress", progress);
        qml.frame();
        const double scale = 1 - progress;
        // The limit of 0.01 covers the negative scales and also the sliver just above zero.
        EXPECT_EQ(qml.shown(QStringLiteral("delayTestIdle")), scale >= 0.01);
    }
}

} // namespace
} // namespace bw
