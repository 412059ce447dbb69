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
#include <QQuickView>

#include <gtest/gtest.h>

namespace {

using namespace bw;

QStringList shown(const QMenu &menu, const QString &indent = {})
{
    QStringList lines;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator())
            lines << indent + QStringLiteral("---");
        else if (QMenu *inner = action->menu())
            lines << indent + QStringLiteral("> ") + action->text() << shown(*inner, indent + QStringLiteral("  "));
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
        if (QMenu *inner = action->menu())
            if (QAction *found = actionNamed(*inner, text))
                return found;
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

} // namespace
