#pragma once

#include "app_entry.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QQuickView;

namespace bw::host {

class AppLinkFeed;
class InProcessMessenger;
class LaunchAtLogin;
class LaunchHiding;
class ReopenListener;
class WindowExtension;

using AppEntry = std::function<int(HostContext *)>;

struct HostOptions
{
    // Null: the XDG autostart entry of the running executable.
    std::unique_ptr<LaunchAtLogin> launchAtLogin;
    // Where the reopen listener lives; empty: $XDG_RUNTIME_DIR.
    QString runtimeDir;
    // The command line an app link is looked for in; none: the process's.
    std::optional<QStringList> arguments;
};

// Everything the host sets up before App's entry runs, in this order: the
// window (hidden, with the initial frame), "launch_at_startup", the window
// extension with the quit hand-off, the launch-hiding rule, the slots of
// "macos_install_location" and "macos_core_forensics", the app-link feed
// (with the command line's link waiting in it) and the reopen listener. Needs a running QGuiApplication; closing the last window never
// ends it.
class HostShell final
{
public:
    explicit HostShell(HostOptions options = {});
    ~HostShell();
    HostShell(const HostShell &) = delete;
    HostShell &operator=(const HostShell &) = delete;

    // The frame the window starts with; App's root document loads into it.
    static QRect initialFrame();

    HostContext *context();
    QQuickView *window() const;
    MethodMessenger &messenger() const;
    const ReopenListener &reopenListener() const;
    AppLinkFeed &appLinks() const;

    // Runs App's entry and gives back its exit code.
    int runApp(const AppEntry &entry);

private:
    std::unique_ptr<InProcessMessenger> m_messenger;
    std::unique_ptr<QQuickView> m_window;
    std::unique_ptr<LaunchAtLogin> m_launchAtLogin;
    std::unique_ptr<WindowExtension> m_windowExtension;
    std::unique_ptr<LaunchHiding> m_launchHiding;
    std::unique_ptr<AppLinkFeed> m_appLinks;
    std::unique_ptr<ReopenListener> m_reopenListener;
    HostContext m_context;
};

// Why no window can be drawn on this display, or nothing: an X display of
// 8-bit colour hands out window images Qt's painter cannot draw into, so a
// window there stays black whatever draws it. Needs a running QGuiApplication.
std::optional<QString> undrawableDisplay();

// Qt Quick's software scene graph when this display gives no OpenGL context
// (a server without GLX or EGL): the window then starts
// drawn in software instead of the process aborting on its first frame. A
// backend chosen in the environment is kept. True when it switched. Needs a
// running QGuiApplication and no Qt Quick window yet.
bool useSoftwareSceneGraphWithoutOpenGl();

// The process: the application object, the shell, then App's entry.
int runHost(int argc, char **argv, const AppEntry &entry);

} // namespace bw::host
