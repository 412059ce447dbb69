// The tray against a recording plug-in: the menu the tray state builds, the
// clicks and presses and what they run, the speed title's runner and its
// text, and the window that a close sends away with or without a tray.

#include "l10n/locale_name.h"
#include "l10n/message_lookup.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "shell/render_pause.h"
#include "shell/tray_controller.h"
#include "shell/window_controller.h"
#include "support/fake_app_controller.h"
#include "support/fake_clock.h"
#include "support/recording_clipboard.h"
#include "support/recording_tray_plugin.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::RecordingTrayPlugin;

// One object stands in for both the window and the frame surface, so the window controller and the
// render pause act on the same double. Only show, hide and minimize leave an entry in ops, which
// lets tests compare it with an exact list; focus, taskbar and frame calls go unrecorded.
class TrayWindow final : public MainWindowOps, public FrameSurface
{
public:
    void show() override { ops << "show"; }
    void hide() override { ops << "hide"; }
    void focus() override {}
    void restore() override { minimized = false; }
    void minimize() override
    {
        ops << "minimize";
        minimized = true;
    }
    bool isMinimized() const override { return minimized; }
    void setSkipTaskbar(bool) override {}
    QRectF bounds() const override { return {}; }
    void maximize() override {}
    void unmaximize() override {}
    bool isMaximized() const override { return false; }
    void startDragging() override {}
    void setClipboardText(const QString &) override {}
    void stopFrames() override {}
    void requestFrame() override {}

    QStringList ops;
    bool minimized = false;
};

// The menu as a person reads it: "[x] " for a check, "> " for a submenu
// with its items indented, "---" for a separator.
QStringList render(const QList<TrayMenuItem> &items, const QString &indent = {})
{
    // The result is flat, one entry per menu line, so a whole menu with its submenus compares as a
    // single string list.
    QStringList lines;
    for (const TrayMenuItem &item : items) {
        // There is no default branch: an item of a kind without a case here adds no line, so a new
        // kind needs its own case to show up in the comparisons.
        switch (item.kind) {
        case TrayMenuItemKind::separator:
            lines << indent + QStringLiteral("---");
            break;
        case TrayMenuItemKind::submenu:
            lines << indent + QStringLiteral("> ") + item.label;
            // The recursion carries the indent down, two spaces a level, so the checked JP inside
            // the Proxy submenu comes out as "  [x] JP" right after "> Proxy".
            lines << render(item.submenu, indent + QStringLiteral("  "));
            break;
        case TrayMenuItemKind::checkbox:
            lines << indent + (item.checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + item.label;
            break;
        case TrayMenuItemKind::normal:
            lines << indent + item.label;
            break;
        }
    }
    return lines;
}

// Collects the ids depth first, a parent before its children, separators included. Duplicates are
// kept on purpose: the menu test finds them by comparing this list's size with that of a set made
// from it.
QList<qint64> ids(const QList<TrayMenuItem> &items)
{
    QList<qint64> out;
    for (const TrayMenuItem &item : items)
        out << item.id << ids(item.submenu);
    return out;
}

// The pick in now stays unset unless it is passed, so a test can build a group that has no choice
// of its own next to one that has.
Group group(const QString &name, GroupType type, QStringList proxies, std::optional<QString> now = std::nullopt)
{
    Group g;
    g.name = name;
    g.type = type;
    g.now = std::move(now);
    for (const QString &p : proxies)
        g.all.append(Proxy{p, QStringLiteral("Shadowsocks"), std::nullopt});
    return g;
}

// Covers both sources of a check mark. Proxy has no pick of its own, so JP can only come from
// selectedMap; Auto has no entry in that map, so B can only come from the group's now. The state
// is taken by value, which leaves the caller's copy without groups.
TrayState withGroups(TrayState state)
{
    state.groups = {group(QStringLiteral("Proxy"), GroupType::Selector, {QStringLiteral("HK"), QStringLiteral("JP")}),
                    group(QStringLiteral("Auto"), GroupType::URLTest, {QStringLiteral("A"), QStringLiteral("B")},
                          QStringLiteral("B"))};
    state.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("JP"));
    return state;
}

class TrayControllerTest : public ::testing::Test
{
protected:
    // The expected labels are English, so the messages are loaded before any menu is built. The
    // sink keeps the payload of each log line for linesWith.
    void SetUp() override
    {
        loadLocaleMessages(localeFromSetting(QStringLiteral("en")));
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
    }
    // The sink holds a pointer to this fixture, so it is replaced here, before the members it
    // writes to are destroyed.
    void TearDown() override { setAppLogListSink({}); }

    // Drives the build through runTask so that the tests can read tray.menu on the next line.
    void build(const TrayState &state, Traffic traffic = {})
    {
        bw::test::runTask(controller.buildTrayMenu(traffic, state));
    }
    // Counts the log lines that contain the text, so a prefix in front of the message does not
    // matter. A line that holds the text twice still counts once.
    int linesWith(const QString &text) const
    {
        int n = 0;
        for (const QString &l : lines)
            n += l.contains(text) ? 1 : 0;
        return n;
    }

    // Declaration order matters from here on. Each double is built before the override or
    // controller that points to it, and because members are destroyed in reverse, each override
    // and controller goes before the object it refers to.
    bw::test::ScopedFakeClock clock;
    RecordingTrayPlugin tray;
    const ScopedOverride<TrayPlugin *> useTray{installedTrayPlugin(), &tray};
    bw::test::RecordingClipboard board;
    const ScopedOverride<Clipboard *> useBoard{installedClipboard(), &board};
    bw::test::FakeAppController app;
    TrayWindow window;
    WindowController windows{window};
    const ScopedOverride<WindowController *> useWindows{installedWindowController(), &windows};
    RenderPauseController pause{window};
    const ScopedOverride<RenderPauseController *> usePause{installedRenderPauseController(), &pause};
    TrayController controller{tray};
    // Declared last and so destroyed first, which is fine because TearDown has already taken the
    // log sink away.
    QStringList lines;
};

TEST_F(TrayControllerTest, MenuFollowsTheRunStateGroupsAndMode)
{
    // Keeps the default mode, which the expected menu shows as a checked Rule. The other three
    // states are derived from this one, so each case differs only in the fields set below.
    TrayState stopped;
    stopped.port = 7890;
    TrayState started = withGroups(stopped);
    started.isStart = true;
    started.mode = Mode::global;
    started.tunEnable = true;
    started.showTrayTitle = true;
    started.autoLaunch = true;
    TrayState direct = stopped;
    // Neither of the two offered modes matches direct, so both lines are expected unchecked.
    // systemProxy is set too, and still no "System proxy" line may appear, because that item
    // belongs to the started menu.
    direct.mode = Mode::direct;
    direct.systemProxy = true;
    TrayState stoppedWithGroups = withGroups(stopped);

    // The end shared by the three stopped menus. The started case has Auto launch checked and
    // therefore spells out its whole list.
    const QStringList tail = {"[ ] Auto launch", "Copying environment variables", "---", "Exit"};
    const struct
    {
        const char *name;
        TrayState state;
        QStringList menu;
    } cases[] = {
        {"stopped, no groups: no TUN, no system proxy, no second group separator", stopped,
         QStringList{"Show", "[ ] Start", "[ ] Speed statistics", "---", "[x] Rule", "[ ] Global", "---"} + tail},
        {"started with groups: the selection or the core's pick is checked", started,
         {"Show", "[ ] Stop", "[x] Speed statistics", "---", "[ ] Rule", "[x] Global", "---", "> Proxy", "  [ ] HK",
          "  [x] JP", "> Auto", "  [ ] A", "  [x] B", "---", "[x] TUN", "[ ] System proxy", "---", "[x] Auto launch",
          "Copying environment variables", "---", "Exit"}},
        {"direct is never offered and leaves both modes unchecked", direct,
         QStringList{"Show", "[ ] Start", "[ ] Speed statistics", "---", "[ ] Rule", "[ ] Global", "---"} + tail},
        {"stopped with groups keeps the groups but not the started items", stoppedWithGroups,
         QStringList{"Show", "[ ] Start", "[ ] Speed statistics", "---", "[x] Rule", "[ ] Global", "---",
                     "> Proxy", "  [ ] HK", "  [x] JP", "> Auto", "  [ ] A", "  [x] B", "---"} +
             tail},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        build(c.state);
        // The whole list is compared, so a wrong order, a doubled separator or an extra item fails
        // just as a missing one does.
        EXPECT_EQ(render(tray.menu), c.menu);
        // A set drops repeats, so equal sizes mean unique ids. The started menu has 21 entries
        // counting separators and submenu items, and all 21 ids must differ, since a click brings
        // back nothing but an id.
        const QList<qint64> all = ids(tray.menu);
        EXPECT_EQ(QSet<qint64>(all.begin(), all.end()).size(), all.size()) << "every item has its own id";
        for (const qint64 id : all)
            EXPECT_TRUE(id >= TrayController::kFirstItemId && id <= TrayController::kLastItemId);
    }
    // The assertion ends the test when no icon was set, so the dereferences below have a value.
    // The last state built was a stopped one.
    ASSERT_TRUE(tray.icon.has_value());
    EXPECT_EQ(tray.icon->path, QStringLiteral("assets/images/icon/status_1.png"));
    EXPECT_TRUE(tray.icon->isTemplate);
    EXPECT_EQ(tray.icon->size, 18);
    EXPECT_EQ(tray.toolTip, QStringLiteral("Brindlewave"));
}

TEST_F(TrayControllerTest, ClickRunsItsActionThenResumesRenderingBriefly)
{
    TrayState state = withGroups(TrayState{});
    // Stop, TUN and System proxy appear only in a started menu, so one started state with groups
    // offers every label in the table.
    state.isStart = true;
    state.port = 7890;
    const struct
    {
        const char *label;
        const char *call;
    } cases[] = {
        {"Stop", "updateStart"},
        {"Speed statistics", "toggleShowTrayTitle"},
        {"Rule", "changeMode:rule"},
        {"Global", "changeMode:global"},
        {"HK", "selectProxyFromTray:Proxy/HK"},
        {"B", "selectProxyFromTray:Auto/B"},
        {"TUN", "toggleTun"},
        {"System proxy", "toggleSystemProxy"},
        {"Auto launch", "toggleAutoLaunch"},
        {"Exit", "exitApp"},
    };
    // A hidden window is the condition for the second half of each case: the pause returns after a
    // click only while the window is away.
    bw::test::runTask(windows.hideMainWindow());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        build(state);
        // Cleared for each case so that the comparison below also catches a click that runs a
        // second action.
        app.calls.clear();
        // Each case starts from a paused state set by hand; otherwise finding rendering unpaused
        // after the click would prove nothing.
        pause.pauseRendering();
        tray.clickItem(tray.idOf(QString::fromLatin1(c.label)));
        EXPECT_EQ(app.calls, QStringList{QString::fromLatin1(c.call)});
        EXPECT_FALSE(pause.paused()) << "frames come back for the click";
        // Advances by exactly the delay, so the pause has to be due at that very moment and not
        // one tick later.
        clock->advance(RenderPauseController::kPauseDelayMs);
        EXPECT_TRUE(pause.paused()) << "and stop again while the window stays hidden";
    }

    // Kept out of the table because its effect lands on the clipboard and not in app.calls. The
    // port in the copied text is the state's 7890.
    tray.clickItem(tray.idOf(QStringLiteral("Copying environment variables")));
    EXPECT_EQ(board.texts, QStringList{QStringLiteral("export all_proxy=http://127.0.0.1:7890")});

    // Show brings the window back, which then keeps its frames.
    window.ops.clear();
    tray.clickItem(tray.idOf(QStringLiteral("Show")));
    EXPECT_TRUE(window.ops.contains(QStringLiteral("show")));
    EXPECT_FALSE(pause.paused());
    // The same wait that brought the pause back for a hidden window has to pass without effect now
    // that Show has put it on screen.
    clock->advance(RenderPauseController::kPauseDelayMs);
    EXPECT_FALSE(pause.paused()) << "a window on screen is never paused by a menu click";

    // An id from no current menu does nothing.
    app.calls.clear();
    // Paused by hand first, so that staying paused shows the unknown id did not even wake
    // rendering, which a click on a real item does.
    pause.pauseRendering();
    tray.clickItem(1);
    EXPECT_TRUE(app.calls.isEmpty());
    EXPECT_TRUE(pause.paused());
}

TEST_F(TrayControllerTest, PressesShowTheWindowOrTheMenu)
{
    build(TrayState{});
    // The release that follows a press must stay silent, or a single click on the icon would act
    // twice.
    tray.press(TrayEventKind::release);
    EXPECT_TRUE(window.ops.isEmpty());
    EXPECT_EQ(tray.popUps, 0);

    tray.press(TrayEventKind::rightPress);
    EXPECT_EQ(tray.popUps, 1);
    EXPECT_TRUE(window.ops.isEmpty());

    // ops was empty up to here, so the exact list proves that the left press alone showed the
    // window, and did so once.
    tray.press(TrayEventKind::leftPress);
    EXPECT_EQ(window.ops, QStringList{QStringLiteral("show")});
    EXPECT_TRUE(app.calls.isEmpty());
}

TEST_F(TrayControllerTest, TitleRunnerSetsOnlyTheNewestAndEachChangeOnce)
{
    // The three pairs render as "0 B/s \n 0 B/s", "2 KB/s \n 1 MB/s" and "2 KB/s \n 3 MB/s". The
    // last two differ only in the second line, which is enough to tell which one was sent.
    const Traffic slow{Number(0), Number(0)};
    const Traffic fast{Number(1536), Number(1048576)};
    const Traffic faster{Number(2048), Number(3 * 1048576)};

    // The plug-in holds the first title unanswered, so the next two updates arrive while a set is
    // still in progress and the later one replaces the earlier.
    tray.holdTitles = true;
    bw::test::runTask(controller.updateTrayTitle(true, slow));
    bw::test::runTask(controller.updateTrayTitle(true, fast));
    bw::test::runTask(controller.updateTrayTitle(true, faster));
    // Switched off before the release, so that the follow-up title is not held as well.
    tray.holdTitles = false;
    tray.releaseTitle();
    // Waits until the second recorded call has become the controller's last title. value(1) gives
    // an empty text while there is no second call, where an index would be out of range.
    ASSERT_TRUE(bw::test::waitUntil([this] { return controller.lastTitle() == tray.titleCalls.value(1); }));
    EXPECT_EQ(tray.titleCalls, (QStringList{"0 B/s \n 0 B/s", "2 KB/s \n 3 MB/s"})) << "the middle title is skipped";
    // The fake clock has not moved during this test, so the stored time has to equal the present
    // one exactly.
    EXPECT_EQ(controller.lastTitleSetAtMs(), clock->nowMs());

    bw::test::runTask(controller.updateTrayTitle(true, faster));
    EXPECT_EQ(tray.titleCalls.size(), 2) << "an unchanged title costs no call";

    // Off is the empty text, set once like any other title.
    bw::test::runTask(controller.updateTrayTitle(false, faster));
    bw::test::runTask(controller.updateTrayTitle(false, fast));
    // mid(2) skips the two titles already checked. Two updates with different traffic leave one
    // empty entry, because the traffic plays no part once the display is off.
    EXPECT_EQ(tray.titleCalls.mid(2), QStringList{QString()});

    // A failed set is logged and the same title goes out again next time.
    tray.failNextTitle = QStringLiteral("bar gone");
    bw::test::runTask(controller.updateTrayTitle(true, fast));
    // The last title is still the empty one from switching off. Since a failed set does not
    // replace it, the next update with the same traffic counts as a change and is sent.
    EXPECT_EQ(controller.lastTitle(), QString());
    EXPECT_EQ(linesWith(QStringLiteral("[tray-title] setTitle failed title=\"2 KB/s \n 1 MB/s\": bar gone\n")), 1);
    bw::test::runTask(controller.updateTrayTitle(true, fast));
    // Both attempts are in the plug-in's list, the failed one and the repeat, and only the second
    // became the last title.
    EXPECT_EQ(tray.titleCalls.mid(3), (QStringList{"2 KB/s \n 1 MB/s", "2 KB/s \n 1 MB/s"}));
    EXPECT_EQ(controller.lastTitle(), QStringLiteral("2 KB/s \n 1 MB/s"));
}

TEST_F(TrayControllerTest, ByteSizesAreWholeNumbersOfTheLargestUnit)
{
    // Each unit is 1024 of the one below, so tb is 1024 to the fourth power bytes.
    const double kb = 1024, mb = kb * 1024, tb = mb * 1024 * 1024;
    const struct
    {
        // The unit is chosen before rounding: 1048575 bytes is just short of 1 MB, so it stays in
        // KB and 1023.999 rounds up to "1024 KB". Halves round up, as 1536 bytes is 1.5 KB and
        // gives "2 KB". TB is the last unit, so 2048 of them stay "2048 TB".
        double bytes;
        const char *text;
    } cases[] = {
        {0, "0 B"},           {1023, "1023 B"},       {1.5, "2 B"},     {1536, "2 KB"},
        {12 * kb, "12 KB"},   {1048575, "1024 KB"},   {mb, "1 MB"},     {3 * mb, "3 MB"},
        {tb, "1 TB"},         {2048 * tb, "2048 TB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatByteSize(c.bytes).joined(), QString::fromLatin1(c.text)) << c.bytes;
    // Number and unit come as two parts, and the space belongs to the unit, so joining them needs
    // no separator.
    EXPECT_EQ(formatByteSize(1536), (ByteSizeText{QStringLiteral("2"), QStringLiteral(" KB")}));
    EXPECT_EQ(formatSpeedPair(Traffic{Number(0), Number(0)}), QStringLiteral("0 B/s \n 0 B/s"));
    // 2.5 becomes 3, which tells rounding halves up apart from rounding halves to the even number,
    // where it would be 2.
    EXPECT_EQ(formatSpeedPair(Traffic{Number(1536), Number(2.5)}), QStringLiteral("2 KB/s \n 3 B/s"));
}

TEST_F(TrayControllerTest, FollowsTheContainerAndStopsAtDestroy)
{
    ProviderContainer container;
    // Has to live through the whole test, since it carries container changes to the controller.
    // Declared after the container, it is destroyed before it.
    const TrayStateFollower wrapper(container, controller);
    AppSettingProps settings = container.read(appSettingProvider);
    // Starts with the display off, so that the title appearing later can only come from the change
    // of the setting.
    settings.showTrayTitle = false;
    container.set(appSettingProvider, settings);
    bw::test::runTask(controller.updateTray(container));
    EXPECT_EQ(controller.lastTitle(), QString()) << "speed display off";
    EXPECT_EQ(linesWith(QStringLiteral("no system tray host")), 0);

    settings.showTrayTitle = true;
    settings.autoLaunch = true;
    // From here on no update is asked for directly; the set alone has to reach the tray, and since
    // that does not happen within the call, the test waits for the title.
    container.set(appSettingProvider, settings);
    ASSERT_TRUE(bw::test::waitUntil([this] { return tray.shownTitle == QStringLiteral("0 B/s \n 0 B/s"); }))
        << "switching it on shows zero before the first sample";
    EXPECT_TRUE(render(tray.menu).contains(QStringLiteral("[x] Auto launch")));
    EXPECT_TRUE(render(tray.menu).contains(QStringLiteral("[x] Speed statistics")));

    // The title follows the traffic list as well as the settings: one sample of 1536 and 0 turns
    // the zero title into "2 KB/s \n 0 B/s".
    container.set(trafficsProvider, BoundedList<Traffic>(600, {Traffic{Number(1536), Number(0)}}));
    ASSERT_TRUE(bw::test::waitUntil([this] { return tray.shownTitle == QStringLiteral("2 KB/s \n 0 B/s"); }));

    bw::test::runTask(controller.destroyTray());
    EXPECT_TRUE(tray.destroyed);
    // The count is taken after the destroy, then both routes to a rebuild are tried: a setting
    // that really changes, true to false, and a direct updateTray.
    const int sets = tray.menuSets;
    settings.autoLaunch = false;
    container.set(appSettingProvider, settings);
    bw::test::runTask(controller.updateTray(container));
    EXPECT_EQ(tray.menuSets, sets) << "nothing is rebuilt after the icon is gone";
}

TEST_F(TrayControllerTest, WithoutTrayHostTheMenuIsBuiltAndACloseMinimises)
{
    tray.host = false;
    build(TrayState{});
    // The second build is there for the log check: two builds without a host may leave only one
    // line, or each state change would repeat it.
    build(TrayState{});
    EXPECT_FALSE(tray.menu.isEmpty());
    EXPECT_EQ(linesWith(QStringLiteral("[tray] no system tray host; tray menu not shown")), 1);

    // With no tray icon to bring it back, a hidden window would be out of reach, so the close has
    // to minimise it instead.
    bw::test::runTaskWithFakeClock(*clock, windows.hideToTray());
    EXPECT_EQ(window.ops, QStringList{QStringLiteral("minimize")});

    // A tray that appears later is used at the next hide.
    tray.host = true;
    window.ops.clear();
    bw::test::runTaskWithFakeClock(*clock, windows.hideToTray());
    EXPECT_EQ(window.ops, QStringList{QStringLiteral("hide")});
}

} // namespace
