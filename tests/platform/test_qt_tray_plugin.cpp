// The desktop's tray plug-in under the offscreen platform, which has no tray
// host: the menu is still built from the controller's items and clicks
// through to their actions, the title lands in the tooltip, the missing host
// is logged once, and a close to the tray minimises the window instead.

#include "controller/app_controller_init.h"
#include "l10n/locale_name.h"
#include "l10n/message_lookup.h"
#include "models/records/app_log.h"
#include "models/state/settings_providers.h"
#include "platform/preferences.h"
#include "platform/qt_tray_plugin.h"
#include "platform/state/provider_container.h"
#include "platform/update_shutdown.h"
#include "shell/main_window_view.h"
#include "shell/tray_controller.h"
#include "shell/window_controller.h"
#include "support/fake_app_controller.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_page_neighbours.h"
#include "support/memory_preferences.h"
#include "support/temp_app_root.h"
#include "support/run_task.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QQuickView>

#include <gtest/gtest.h>

namespace {

using namespace bw;

// A submenu gets its items when it is about to show, as when a person opens it.
void open(QMenu &menu)
{
    Q_EMIT menu.aboutToShow();
}

QStringList shown(const QMenu &menu, const QString &indent = {})
{
    QStringList lines;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator())
            lines << indent + QStringLiteral("---");
        else if (QMenu *inner = action->menu())
            lines << indent + QStringLiteral("> ") + action->text()
                  << (open(*inner), shown(*inner, indent + QStringLiteral("  ")));
        else
            lines << indent + (action->isCheckable() ? (action->isChecked() ? "[x] " : "[ ] ") : "") + action->text();
    }
    return lines;
}

QAction *actionNamed(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text && !action->menu())
            return action;
        if (QMenu *inner = action->menu()) {
            open(*inner);
            if (QAction *found = actionNamed(*inner, text))
                return found;
        }
    }
    return nullptr;
}

TEST(QtTrayPlugin, OffscreenBuildsTheMenuLogsTheMissingHostOnceAndMinimisesOnClose)
{
    loadLocaleMessages(localeFromSetting(QStringLiteral("en")));
    QStringList lines;
    setAppLogListSink([&lines](const Log &l) { lines.append(l.payload); });
    bw::test::FakeAppController app;
    QtTrayPlugin plugin;
    const ScopedOverride<TrayPlugin *> useTray(installedTrayPlugin(), &plugin);
    TrayController controller(plugin);
    ASSERT_FALSE(plugin.hasTrayHost());

    TrayState state;
    state.isStart = true;
    state.showTrayTitle = true;
    Group group;
    group.name = QStringLiteral("Proxy");
    group.all = {Proxy{QStringLiteral("HK"), QStringLiteral("Shadowsocks"), std::nullopt},
                 Proxy{QStringLiteral("JP"), QStringLiteral("Shadowsocks"), std::nullopt}};
    state.groups = {group};
    state.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("HK"));
    bw::test::runTask(controller.buildTrayMenu(Traffic{}, state));
    state.tunEnable = true;
    bw::test::runTask(controller.buildTrayMenu(Traffic{Number(2048), Number(0)}, state));

    EXPECT_EQ(lines.count(QStringLiteral("[APP] [tray] no system tray host; tray menu not shown")), 1);
    EXPECT_TRUE(plugin.iconLoaded()) << "the icon asset is bundled";
    ASSERT_NE(plugin.menu(), nullptr);
    EXPECT_EQ(shown(*plugin.menu()),
              (QStringList{"Show", "[ ] Stop", "[x] Speed statistics", "---", "[x] Rule", "[ ] Global", "---",
                           "> Proxy", "  [x] HK", "  [ ] JP", "---", "[x] TUN", "[ ] System proxy", "---",
                           "[ ] Auto launch", "Copying environment variables", "---", "Exit"}));
    ASSERT_TRUE(bw::test::waitUntil([&] { return controller.lastTitle() == QStringLiteral("2 KB/s \n 0 B/s"); }));
    EXPECT_EQ(plugin.shownToolTip(), QStringLiteral("Brindlewave\n2 KB/s \n 0 B/s"));

    // A click in a submenu reaches its action through the plug-in.
    QAction *jp = actionNamed(*plugin.menu(), QStringLiteral("JP"));
    ASSERT_NE(jp, nullptr);
    jp->trigger();
    EXPECT_EQ(app.calls, QStringList{QStringLiteral("selectProxyFromTray:Proxy/JP")});

    // With no tray to come back from, a close with minimise-on-exit
    // minimises, as the app controller wires it.
    bw::test::TempAppRoot root;
    bw::test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs(installedPreferences(), &prefs);
    bw::test::FakeAppLifecycle lifecycle;
    const ScopedOverride<AppLifecycle *> useLifecycle(installedAppLifecycle(), &lifecycle);
    UpdateShutdownFlag updateFlag;
    const ScopedOverride<UpdateShutdownFlag *> useFlag(installedUpdateShutdownFlag(), &updateFlag);
    bw::test::FakePageFeedback feedback;
    QQuickView view;
    view.resize(320, 240);
    view.show();
    MainWindowView window(&view);
    WindowController windows(window);
    const ScopedOverride<WindowController *> useWindows(installedWindowController(), &windows);
    {
        ProviderContainer container;
        AppSettingProps settings = container.read(appSettingProvider);
        settings.minimizeOnExit = true;
        container.set(appSettingProvider, settings);
        AppControllerInitHooks hooks;
        hooks.saveConfigToPreferences = [](Config) -> QCoro::Task<bool> { co_return true; };
        hooks.hideToTray = [&windows]() -> QCoro::Task<void> { co_await windows.hideToTray(); };
        int quits = 0;
        hooks.quit = [&quits] { ++quits; };
        AppControllerRuntime runtime(container, std::move(hooks));
        bw::test::runTask(runtime.handleWindowClose());
        EXPECT_EQ(quits, 0);
    }
    EXPECT_TRUE(view.windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(view.isVisible()) << "the window stays reachable from the task bar";

    bw::test::runTask(controller.destroyTray());
    EXPECT_EQ(plugin.menu(), nullptr);
    setAppLogListSink({});
}

// A group's submenu in a 50,000-line subscription: the menu is rebuilt with
// every change of the tray's state, so a group's lines become actions only
// when its submenu opens, and then as they were. (Opening the large group
// itself costs seconds: Qt checks each action added against those the menu
// holds; the small group shows the same fill.)
TEST(QtTrayPlugin, GroupLinesBecomeActionsOnlyWhenTheirSubmenuOpens)
{
    loadLocaleMessages(localeFromSetting(QStringLiteral("en")));
    bw::test::FakeAppController app;
    QtTrayPlugin plugin;
    TrayController controller(plugin);
    constexpr int kLines = 50000;
    TrayState state;
    Group large;
    large.name = QStringLiteral("Proxy");
    for (int i = 0; i < kLines; ++i)
        large.all.append(Proxy{QStringLiteral("line %1").arg(i), QStringLiteral("Shadowsocks"), std::nullopt});
    Group small;
    small.name = QStringLiteral("Auto");
    small.all = {Proxy{QStringLiteral("A"), QStringLiteral("Shadowsocks"), std::nullopt},
                 Proxy{QStringLiteral("B"), QStringLiteral("Shadowsocks"), std::nullopt}};
    state.groups = {large, small};
    state.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("line 49999"));
    state.selectedMap.insert(QStringLiteral("Auto"), QStringLiteral("B"));
    bw::test::runTask(controller.buildTrayMenu(Traffic{}, state));

    ASSERT_NE(plugin.menu(), nullptr);
    QList<QMenu *> groups;
    for (const TrayMenuItem &item : controller.menu())
        if (item.kind == TrayMenuItemKind::submenu)
            groups.append(plugin.menu()->findChild<QMenu *>(QStringLiteral("trayMenu_%1").arg(item.id)));
    ASSERT_EQ(groups.size(), 2);
    ASSERT_TRUE(groups[0] && groups[1]);
    EXPECT_EQ(groups[0]->menuAction()->text(), QStringLiteral("Proxy"));
    EXPECT_LT(plugin.menu()->findChildren<QAction *>().size(), 40) << "no action for the groups' lines yet";

    open(*groups[1]);
    EXPECT_EQ(shown(*groups[1]), (QStringList{"[ ] A", "[x] B"}));
    EXPECT_TRUE(groups[0]->actions().isEmpty()) << "opening one group filled another";
    open(*groups[1]);
    EXPECT_EQ(groups[1]->actions().size(), 2) << "a second opening adds nothing";
    QAction *a = actionNamed(*groups[1], QStringLiteral("A"));
    ASSERT_NE(a, nullptr);
    a->trigger();
    EXPECT_EQ(app.calls, QStringList{QStringLiteral("selectProxyFromTray:Auto/A")});
}

// Past 64,511 items the ids wrap and a large subscription's menu holds some
// of them twice: a click runs the item clicked, not the first one that has
// its id (here a line of the large group).
TEST(QtTrayPlugin, ClickInAMenuWhoseIdsWrappedRunsTheItemClicked)
{
    loadLocaleMessages(localeFromSetting(QStringLiteral("en")));
    bw::test::FakeAppController app;
    QtTrayPlugin plugin;
    TrayController controller(plugin);
    TrayState state;
    Group large;
    large.name = QStringLiteral("Large");
    for (int i = 0; i < 64600; ++i)
        large.all.append(Proxy{QStringLiteral("line %1").arg(i), QStringLiteral("Shadowsocks"), std::nullopt});
    Group small;
    small.name = QStringLiteral("Small");
    small.all = {Proxy{QStringLiteral("A"), QStringLiteral("Shadowsocks"), std::nullopt}};
    state.groups = {large, small};
    bw::test::runTask(controller.buildTrayMenu(Traffic{}, state));
    const TrayMenuItem &smallItem = controller.menu()[8];
    ASSERT_EQ(smallItem.label, QStringLiteral("Small"));
    const TrayMenuItem *first = findTrayMenuItem(controller.menu(), smallItem.submenu.front().id);
    ASSERT_NE(first, &smallItem.submenu.front()) << "the fixture no longer repeats the line's id";

    auto *inner = plugin.menu()->findChild<QMenu *>(QStringLiteral("trayMenu_%1").arg(smallItem.id));
    ASSERT_NE(inner, nullptr);
    open(*inner);
    QAction *a = actionNamed(*inner, QStringLiteral("A"));
    ASSERT_NE(a, nullptr);
    a->trigger();
    EXPECT_EQ(app.calls, QStringList{QStringLiteral("selectProxyFromTray:Small/A")});
}

// A rebuild while a submenu is open: the old menu goes with its actions, a
// click still landing in it names an item of the old list and is not
// reported (the new list may hold the same id for another item), and an old
// submenu opened afterwards gets nothing.
TEST(QtTrayPlugin, RebuildWhileASubmenuIsOpenLeavesNothingOfTheOldMenu)
{
    QtTrayPlugin plugin;
    QList<TrayEvent> events;
    plugin.setListener([&events](const TrayEvent &event) { events.append(event); });
    const auto menuOf = [](const QString &line) {
        TrayMenuItem a;
        a.id = 7;
        a.kind = TrayMenuItemKind::submenu;
        a.label = QStringLiteral("A");
        TrayMenuItem b = a;
        b.id = 8;
        b.label = QStringLiteral("B");
        TrayMenuItem member;
        member.id = 9;
        member.kind = TrayMenuItemKind::checkbox;
        member.label = line;
        a.submenu = {member};
        member.id = 10;
        b.submenu = {member};
        return QList<TrayMenuItem>{a, b};
    };
    plugin.setContextMenu(menuOf(QStringLiteral("old")));
    const QPointer<QMenu> oldMenu = plugin.menu();
    const QPointer<QMenu> oldA = oldMenu->findChild<QMenu *>(QStringLiteral("trayMenu_7"));
    const QPointer<QMenu> oldB = oldMenu->findChild<QMenu *>(QStringLiteral("trayMenu_8"));
    ASSERT_TRUE(oldA && oldB);
    oldMenu->popup(QPoint(0, 0));
    oldA->popup(QPoint(0, 0));
    ASSERT_EQ(oldA->actions().size(), 1) << "opened, so filled";
    const QPointer<QAction> oldLine = oldA->actions().front();

    plugin.setContextMenu(menuOf(QStringLiteral("new")));
    ASSERT_NE(plugin.menu(), oldMenu.data());
    oldLine->trigger();
    open(*oldB);
    EXPECT_TRUE(events.isEmpty()) << "the old menu's click reached the listener";
    EXPECT_TRUE(oldB->actions().isEmpty()) << "a replaced menu's submenu was filled";
    EXPECT_EQ(shown(*plugin.menu()), (QStringList{"> A", "  [ ] new", "> B", "  [ ] new"}));
    QAction *fresh = actionNamed(*plugin.menu(), QStringLiteral("new"));
    ASSERT_NE(fresh, nullptr);
    fresh->trigger();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.front().kind, TrayEventKind::menuItemClick);
    EXPECT_EQ(events.front().itemId, 9);

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldMenu.isNull() && oldA.isNull() && oldB.isNull() && oldLine.isNull());
    EXPECT_NE(plugin.menu(), nullptr);
}

} // namespace
