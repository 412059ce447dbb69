// The home page in a real (offscreen) window over fake seams: the layout
// switch at the breakpoint, the rail's and the bar's taps, gestures, the
// page animation, kept pages and the tools badge.
//
// With BW_SCREENSHOT_DIR set, the layout test also saves a narrow and a wide
// picture there, in Chinese.

#include "controls/donut_chart.h"
#include "pages/connections/history_pages_qml.h"
#include "stats/traffic_source_qml.h"
#include "support/qml_window.h"
#include "controls/app_colors.h"
#include "l10n/l10n.h"
#include "l10n/message_lookup.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "pages/home/app_root_model.h"
#include "pages/home/home_view_model.h"
#include "support/fake_app_controller.h"
#include "support/fake_update_badge.h"
#include "support/run_task.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFont>
#include <QDirIterator>
#include <QPointer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace bw {
namespace {

// Searches depth first through the visual children and returns the first match, or null. Hidden
// items are found too, so a hit says that an item exists, not that it can be seen. Where a name
// occurs more than once, as destinationLabel does, start from the item that holds the wanted one.
QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

QString stageModule(const QTemporaryDir &dir)
{
    return test::stageQmlModule(bw::test::qmlModuleDir(), dir);
}

// Member order matters here. Members are destroyed from the last to the first, so the window goes
// before the models its bindings read, the models before the container they refer to, and the
// engine before the temporary directory it imports from.
class HomePageQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A static initialiser runs once per process, however many tests use the fixture. The
        // style has to be chosen before any QML that imports Qt Quick Controls is loaded.
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Material"));
            return true;
        }();
        (void)styled;
        registerL10nQmlTypes();
        registerThemeQmlTypes();
        registerHomeQmlTypes();
        registerHistoryPagesQmlTypes();
        // The connection rows and the account page's traffic-source page.
        registerControlItemTypes();
        registerTrafficSourceQmlTypes();
        loadLocaleMessages(localeFromSetting(shotDir().isEmpty() ? QStringLiteral("en") : QStringLiteral("zh_CN")));
        ASSERT_TRUE(moduleDir.isValid());
        engine = std::make_unique<QQmlEngine>();
        // The path must be known before open() compiles its QML, which imports the staged module.
        engine->addImportPath(stageModule(moduleDir));
        c.set(profilesProvider, QList<Profile>{Profile{}});
        root = std::make_unique<AppRootModel>(c);
        model = std::make_unique<HomeViewModel>(c);
        // The context holds plain pointers and does not own the models; the fixture does.
        engine->rootContext()->setContextProperty(QStringLiteral("rootModel"), root.get());
        engine->rootContext()->setContextProperty(QStringLiteral("homeModel"), model.get());
    }

    static QString shotDir() { return qEnvironmentVariable("BW_SCREENSHOT_DIR"); }

    // Builds the window and returns once the container holds its width, so tests start in the
    // right layout. A second call replaces the earlier window but keeps the container and the
    // models, with the current page. The function returns void because the ASSERT_ macros need
    // that.
    void open(int width)
    {
        QQmlComponent component(engine.get());
        // Every label gets the same page component, whose counter starts at 0; a value set by a
        // test therefore tells a kept page from a rebuilt one. pushOn pushes with
        // StackView.Immediate, so no transition runs and the new depth can be checked at once.
        component.setData(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: %1; height: 640; visible: true
                AppRootBuilder {
                    anchors.fill: parent
                    root: rootModel
                    HomePage {
                        objectName: "home"
                        anchors.fill: parent
                        home: homeModel
                        pageBuilder: function(label) { return countingPage }
                    }
                }
                Component {
                    id: countingPage
                    HomePlaceholderPage { label: ""; property int counter: 0 }
                }
                Component {
                    id: subPage
                    Rectangle { objectName: "subPage"; color: "teal" }
                }
                function pushOn(stack) { stack.push(subPage, {}, StackView.Immediate) }
            }
        )")
                              .arg(width)
                              .toUtf8(),
                          QUrl());
        // The caller owns what create() returns. If the QML does not compile the pointer is null,
        // and the assertion below prints the component's errors.
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(test::waitUntil([&] { return c.read(viewSizeProvider).width == width; }));
    }

    QQuickItem *item(const QString &name) { return findItem(window->contentItem(), name); }
    QQuickItem *pageView() { return item(QStringLiteral("homePageView")); }
    // False for an item that does not exist as well as for a hidden one; tests that need to tell
    // these apart compare item() with nullptr.
    bool shown(const QString &name)
    {
        QQuickItem *i = item(name);
        return i != nullptr && i->isVisible();
    }
    void click(const QString &name)
    {
        QQuickItem *i = item(name);
        ASSERT_NE(i, nullptr) << name.toStdString();
        // The click goes through the window at the item's centre in scene coordinates, so it takes
        // the same way as a user's click. The item must already be laid out for the point to be
        // right.
        const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    void resize(int width)
    {
        window->setWidth(width);
        // Setting the window's width does not by itself mean that the layout has followed. Waiting
        // for the size in the container, and then handling pending events, lets the switch between
        // bar and rail take place first.
        ASSERT_TRUE(test::waitUntil([&] { return c.read(viewSizeProvider).width == width; }));
        QCoreApplication::processEvents();
    }
    void saveShot(const char *name)
    {
        if (shotDir().isEmpty())
            return;
        // The pictures show the tools entry with its dot.
        badge.set(UpdateBadgeState{.hasPendingHint = true});
        // Gives the dot and any running transition time to be drawn before the window is grabbed.
        QTest::qWait(400);
        window->grabWindow().save(QDir(shotDir()).filePath(QString::fromLatin1(name)));
        // Puts the badge back, so the checks after a picture see the same state with or without
        // the picture directory.
        badge.set(UpdateBadgeState{});
    }
    bool settled() { return !pageView()->property("animating").toBool(); }

    test::FakeAppController controller;
    test::FakeUpdateBadge badge;
    ProviderContainer c;
    QTemporaryDir moduleDir;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<AppRootModel> root;
    std::unique_ptr<HomeViewModel> model;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(HomePageQmlTest, AResizeAcrossTheBreakpointSwitchesBetweenBarAndRail)
{
    // One above the breakpoint, the narrowest window that has a rail; 600 below is the widest that
    // has the bar.
    open(601);
    EXPECT_TRUE(shown(QStringLiteral("navigationRail")));
    EXPECT_FALSE(shown(QStringLiteral("navigationBar")));
    EXPECT_TRUE(shown(QStringLiteral("railItem_requests")));
    // The side width is reported after the layout, so it needs a wait. It is then what the page
    // area leaves of the 601.
    EXPECT_TRUE(test::waitUntil([&] { return c.read(sideWidthProvider) > 0; }));
    const QQuickItem *area = item(QStringLiteral("pageArea"));
    EXPECT_EQ(c.read(sideWidthProvider), 601 - area->width());
    saveShot("home-wide.png");

    resize(600);
    EXPECT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("navigationBar")); }));
    EXPECT_FALSE(shown(QStringLiteral("navigationRail")));
    EXPECT_EQ(item(QStringLiteral("navigationBar"))->height(), 80);
    // The bar does not merely hide requests, it has no such item at all, hence the check against
    // nullptr.
    EXPECT_EQ(item(QStringLiteral("barItem_requests")), nullptr);
    saveShot("home-narrow.png");

    resize(900);
    EXPECT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("navigationRail")); }));
    EXPECT_FALSE(shown(QStringLiteral("navigationBar")));
}

// Every rail label stands whole inside the rail in every language, the
// selected one's heavier weight included: "Инструменты" was cut at the
// window's left edge.
TEST_F(HomePageQmlTest, EveryRailLabelStandsWholeInsideTheRailInEveryLanguage)
{
    open(800);
    QQuickItem *rail = item(QStringLiteral("navigationRail"));
    ASSERT_NE(rail, nullptr);
    // Labels sit deep inside the rail's items, so both rectangles are taken to scene coordinates,
    // where their edges can be compared.
    const QRectF railRect = rail->mapRectToScene(QRectF(0, 0, rail->width(), rail->height()));
    const QVariantList items = model->property("items").toList();
    // With a profile and without the logs setting the rail has six items: dashboard, proxies,
    // requests, connections, shop and tools. The check keeps the loops below from passing over an
    // empty list.
    ASSERT_GE(items.size(), 6);
    for (const char *locale : {"en", "ja", "ru", "zh_CN"}) {
        // Loading also switches the texts that the open window shows. The returned set is the
        // measure for what each label must read.
        const LocalizedTexts texts = loadLocaleMessages(localeFromSetting(QString::fromLatin1(locale)));
        for (qsizetype selected = 0; selected < items.size(); ++selected) {
            const QString picked = items[selected].toMap().value(QStringLiteral("label")).toString();
            click(QStringLiteral("railItem_") + picked);
            ASSERT_TRUE(test::waitUntil([&] { return model->currentIndex() == selected; }));
            // Qt Quick lays items out when they are polished, just before a frame. Measuring
            // earlier could give the widths from before the selection, without the heavier weight.
            if (QQuickTest::qIsPolishScheduled(window.get()))
                ASSERT_TRUE(QQuickTest::qWaitForPolish(window.get()));
            for (const QVariant &entry : items) {
                const QString label = entry.toMap().value(QStringLiteral("label")).toString();
                SCOPED_TRACE(QStringLiteral("%1 %2 with %3 selected").arg(QString::fromLatin1(locale), label, picked)
                                 .toStdString());
                // Searched from the item itself, since every rail item has a destinationLabel of
                // its own.
                QQuickItem *text =
                    findItem(item(QStringLiteral("railItem_") + label), QStringLiteral("destinationLabel"));
                ASSERT_NE(text, nullptr);
                EXPECT_EQ(text->property("text").toString(), texts.text(label));
                EXPECT_FALSE(text->property("truncated").toBool());
                const QRectF shown = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
                // Half a pixel is allowed for rounding between the painted text and the item's
                // width. Together with truncated this catches text that is drawn past its item as
                // well as text that is shortened.
                EXPECT_LE(text->property("paintedWidth").toDouble(), text->width() + 0.5);
                EXPECT_GE(shown.left(), railRect.left());
                EXPECT_LE(shown.right(), railRect.right());
            }
        }
    }
}

TEST_F(HomePageQmlTest, ASecondRailTapReturnsToTheFirstRouteWhileTheBarLeavesIt)
{
    open(900);
    click(QStringLiteral("railItem_proxies"));
    EXPECT_EQ(c.read(currentPageLabelProvider), PageLabel::proxies);
    QQuickItem *stack = nullptr;
    // The predicate also stores the item it finds, so stack is set once the wait succeeds.
    ASSERT_TRUE(test::waitUntil([&] { return (stack = item(QStringLiteral("pageStack_proxies"))) != nullptr; }));
    // The page fills its navigator once the frame that answers the tap is drawn.
    ASSERT_TRUE(test::waitUntil([&] { return stack->property("depth").toInt() == 1; }));
    // A QML function without typed parameters takes its arguments as QVariant, so the stack is
    // wrapped as one.
    QMetaObject::invokeMethod(window.get(), "pushOn", Q_ARG(QVariant, QVariant::fromValue<QObject *>(stack)));
    ASSERT_EQ(stack->property("depth").toInt(), 2);
    click(QStringLiteral("railItem_proxies"));
    EXPECT_EQ(stack->property("depth").toInt(), 1);
    EXPECT_EQ(c.read(currentPageLabelProvider), PageLabel::proxies);

    // In the mobile view a page has no navigator of its own; a navigator that
    // is registered anyway is left as it is by the bar.
    resize(500);
    ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("barItem_proxies")); }));
    // The switch to the bar has removed the page's navigator, so stack must not be used from here
    // on.
    EXPECT_EQ(item(QStringLiteral("pageStack_proxies")), nullptr);
    QObject *extra = nullptr;
    std::unique_ptr<QQuickItem> loose;
    {
        QQmlComponent component(engine.get());
        // These three functions are written out because the model works with a registered stack
        // through such calls. pop(null) unwinds a StackView to its first item.
        component.setData("import QtQuick\nimport QtQuick.Controls\nStackView { function canGoBack() { return depth > 1 }\n"
                          "function popOne() { pop() }\nfunction popToFirst() { pop(null) }\n"
                          "initialItem: Item {} }",
                          QUrl());
        loose.reset(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_TRUE(loose) << component.errorString().toStdString();
        extra = loose.get();
    }
    model->registerStack(QStringLiteral("proxies"), extra);
    QMetaObject::invokeMethod(window.get(), "pushOn", Q_ARG(QVariant, QVariant::fromValue<QObject *>(extra)));
    ASSERT_EQ(extra->property("depth").toInt(), 2);
    // Two taps, because it is the second tap on the current page that would empty the stack in the
    // rail view. Here both must leave the depth at 2.
    click(QStringLiteral("barItem_proxies"));
    click(QStringLiteral("barItem_proxies"));
    EXPECT_EQ(extra->property("depth").toInt(), 2);
    EXPECT_EQ(c.read(currentPageLabelProvider), PageLabel::proxies);
    // loose is destroyed at the end of this test, before the fixture's model, so its entry is
    // taken out first.
    model->unregisterStack(QStringLiteral("proxies"), extra);
}

TEST_F(HomePageQmlTest, ADragNeverChangesThePage)
{
    // Both layouts are tried in one test; open() replaces the window for the second width.
    for (int width : {500, 900}) {
        open(width);
        QQuickItem *area = item(QStringLiteral("homePageView"));
        const double offset = area->property("offset").toDouble();
        // Starts 20 pixels inside the right edge at half height and moves left, the direction that
        // would lead to the next page.
        const QPoint start = area->mapToScene(QPointF(area->width() - 20, area->height() / 2)).toPoint();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
        // Ten small moves with a pause between them look like a real drag. For an area 500 wide
        // each step is int(500 / 12) = 41 pixels, so the last move is 410 from the start and the
        // release 416, well over half a page.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window.get(), start - QPoint(step * int(area->width() / 12), 0), 10);
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start - QPoint(int(area->width() * 10 / 12), 0));
        // Leaves time for a late snap or page change to begin, which the checks below would then
        // notice.
        QTest::qWait(50);
        EXPECT_EQ(c.read(currentPageLabelProvider), PageLabel::dashboard) << width;
        EXPECT_EQ(area->property("offset").toDouble(), offset) << width;
        EXPECT_FALSE(area->property("animating").toBool()) << width;
    }
}

TEST_F(HomePageQmlTest, ThePageChangeAnimatesOnlyInTheMobileView)
{
    open(500);
    QQuickItem *view = pageView();
    click(QStringLiteral("barItem_tools"));
    // Read straight after the tap, while the move is still under way.
    EXPECT_TRUE(view->property("animating").toBool());
    ASSERT_TRUE(test::waitUntil([&] { return settled(); }));
    // The offset is the page's index times the view's width. In the bar tools is item 3, after
    // dashboard, proxies and shop.
    EXPECT_EQ(view->property("offset").toDouble(), 3 * view->width());

    resize(900);
    click(QStringLiteral("railItem_requests"));
    EXPECT_FALSE(view->property("animating").toBool());
    // In the rail requests is item 2. The offset is already final without a wait, which shows that
    // the view jumped.
    EXPECT_EQ(view->property("offset").toDouble(), 2 * view->width());
}

// A page's first build can take a few hundred ms: the tap's own answer, the
// rail's selection and the empty page area, reaches the screen first.
TEST_F(HomePageQmlTest, ATapDrawsTheRailsSelectionBeforeThePageIsBuilt)
{
    open(900);
    // The first page must be finished, so that the frames watched below belong to the tap.
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("page_dashboard")) != nullptr; }));
    bool drawn = false;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] {
        // Once true it stays true, so a single frame with proxies selected and its page not yet
        // there is enough. Later frames, drawn with the page, cannot undo it.
        drawn = drawn || (item(QStringLiteral("railItem_proxies"))->property("selected").toBool() &&
                          item(QStringLiteral("page_proxies")) == nullptr);
    });
    click(QStringLiteral("railItem_proxies"));
    EXPECT_TRUE(item(QStringLiteral("railItem_proxies"))->property("selected").toBool());
    // The navigator is there at once and empty; only the page inside it comes later.
    EXPECT_NE(item(QStringLiteral("pageStack_proxies")), nullptr);
    EXPECT_EQ(item(QStringLiteral("page_proxies")), nullptr) << "built in the same turn as the tap";
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("page_proxies")) != nullptr; }));
    EXPECT_TRUE(drawn) << "no frame with the selection came before the page";
}

TEST_F(HomePageQmlTest, AKeptPageKeepsItsStateAndTheOthersStartAgain)
{
    open(900);
    QQuickItem *dashboard = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dashboard = item(QStringLiteral("page_dashboard"))) != nullptr; }));
    // Marks this very instance: a page built again would start from 0.
    dashboard->setProperty("counter", 5);
    click(QStringLiteral("railItem_proxies"));
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("page_proxies")) != nullptr; }));
    item(QStringLiteral("page_proxies"))->setProperty("counter", 7);
    // Waits for the dashboard to be gone, so that the 0 read at the end can only come from a new
    // page.
    EXPECT_TRUE(test::waitUntil([&] { return item(QStringLiteral("page_dashboard")) == nullptr; }))
        << "the dashboard is not kept";

    click(QStringLiteral("railItem_tools"));
    click(QStringLiteral("railItem_proxies"));
    // No wait on purpose. A page that had to be built would not be there yet, as the test before
    // this one shows.
    ASSERT_NE(item(QStringLiteral("page_proxies")), nullptr) << "a kept page is there at once";
    EXPECT_EQ(item(QStringLiteral("page_proxies"))->property("counter").toInt(), 7);
    click(QStringLiteral("railItem_dashboard"));
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("page_dashboard")) != nullptr; }));
    EXPECT_EQ(item(QStringLiteral("page_dashboard"))->property("counter").toInt(), 0);
}

TEST_F(HomePageQmlTest, TheToolsDotFollowsTheNotifier)
{
    open(900);
    QQuickItem *tools = item(QStringLiteral("railItem_tools"));
    ASSERT_NE(tools, nullptr);
    QQuickItem *dot = findItem(tools, QStringLiteral("updateDot"));
    ASSERT_NE(dot, nullptr);
    EXPECT_FALSE(dot->isVisible());
    badge.set(UpdateBadgeState{.hasPendingHint = true});
    // Checked without a wait, since the change passes from the badge through the model to the
    // binding directly.
    EXPECT_TRUE(dot->isVisible());
    // Replaces the whole state, so the hint is gone, and a running check alone shows no dot.
    badge.set(UpdateBadgeState{.checking = true});
    EXPECT_FALSE(dot->isVisible());
    // The other rail items have a dot item too, only hidden, so the search finds one and its
    // visibility can be read.
    EXPECT_EQ(findItem(item(QStringLiteral("railItem_proxies")), QStringLiteral("updateDot"))->isVisible(), false);
}

TEST_F(HomePageQmlTest, TheBackKeyAndTheMouseBackButtonPopASubPageThenCloseTheWindow)
{
    open(900);
    QQuickItem *stack = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (stack = item(QStringLiteral("pageStack_dashboard"))) != nullptr; }));
    ASSERT_TRUE(test::waitUntil([&] { return stack->property("depth").toInt() == 1; }));
    // Two sub-pages on top of the page make a depth of 3: one for the back key to pop and one for
    // the mouse button.
    QMetaObject::invokeMethod(window.get(), "pushOn", Q_ARG(QVariant, QVariant::fromValue<QObject *>(stack)));
    QMetaObject::invokeMethod(window.get(), "pushOn", Q_ARG(QVariant, QVariant::fromValue<QObject *>(stack)));
    ASSERT_EQ(stack->property("depth").toInt(), 3);

    QTest::keyClick(window.get(), Qt::Key_Back);
    EXPECT_EQ(stack->property("depth").toInt(), 2);
    const QPoint middle(window->width() / 2, window->height() / 2);
    QTest::mouseClick(window.get(), Qt::BackButton, {}, middle);
    EXPECT_EQ(stack->property("depth").toInt(), 1);
    EXPECT_TRUE(controller.calls.isEmpty());

    // At depth 1 neither way pops any more; each asks the controller to close the window. The fake
    // only records that, so the window stays open for the checks that follow.
    QTest::keyClick(window.get(), Qt::Key_Back);
    QTest::mouseClick(window.get(), Qt::BackButton, {}, middle);
    EXPECT_EQ(stack->property("depth").toInt(), 1) << "the page's first route stays";
    EXPECT_EQ(controller.calls, (QStringList{"handleWindowClose", "handleWindowClose"}));
    EXPECT_NE(item(QStringLiteral("page_dashboard")), nullptr);
}

TEST_F(HomePageQmlTest, ANewItemCountRebuildsThePagesAndStandsOnTheCurrentLabel)
{
    open(900);
    click(QStringLiteral("railItem_tools"));
    QQuickItem *view = pageView();
    // Tools is item 5 while logs is not shown. Logs goes in before shop and moves tools to 6, so
    // the view must change its offset to stay on the same page.
    EXPECT_EQ(view->property("offset").toDouble(), 5 * view->width());
    // A QPointer becomes null when its object is deleted, so it can tell when the old page is gone
    // without touching a dead object.
    QPointer<QQuickItem> tools;
    ASSERT_TRUE(test::waitUntil([&] { return !(tools = item(QStringLiteral("page_tools"))).isNull(); }));

    AppSettingProps app = c.read(appSettingProvider);
    app.openLogs = true;
    c.set(appSettingProvider, app);
    EXPECT_TRUE(shown(QStringLiteral("railItem_logs")));
    // The old pages go through deferred deletion.
    EXPECT_TRUE(test::waitUntil([&] {
        // Delivers the waiting deletions by hand, so the predicate does not depend on when an
        // event loop would get to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return tools.isNull();
    })) << "the kept page is made anew";
    // The label has not changed, only its index, so the view must land on the new offset without
    // sliding there.
    EXPECT_FALSE(view->property("animating").toBool());
    EXPECT_EQ(view->property("offset").toDouble(), 6 * view->width());
    EXPECT_TRUE(test::waitUntil([&] { return item(QStringLiteral("page_tools")) != nullptr; }));
}

TEST_F(HomePageQmlTest, TheRootBuilderScalesTheTextsAndStartsNewMetrics)
{
    open(900);
    const auto firstMeasurer = globalState().textMeasurer();
    ThemeProps theme = c.read(themeSettingProvider);
    // Asks for more than is allowed; the root builder shows the clamped 1.4, and the new measurer
    // is made with the same number.
    theme.textScale = TextScale{true, 2.0};
    c.set(themeSettingProvider, theme);
    EXPECT_EQ(item(QStringLiteral("appRootBuilder"))->property("textScale").toDouble(), 1.4);
    EXPECT_NE(globalState().textMeasurer(), firstMeasurer);
    EXPECT_EQ(globalState().textMeasurer()->textScale, 1.4);
    QQuickItem *label = findItem(item(QStringLiteral("railItem_tools")), QStringLiteral("destinationLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 17);

    // Another theme change, the scale kept: the metrics are new all the same.
    const auto scaledMeasurer = globalState().textMeasurer();
    // Flips the value instead of setting it, so the theme really changes whatever the default is.
    theme.pureBlack = !theme.pureBlack;
    c.set(themeSettingProvider, theme);
    EXPECT_NE(globalState().textMeasurer(), scaledMeasurer);
}

} // namespace
} // namespace bw
