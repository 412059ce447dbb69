#pragma once

// Showing and hiding the main window pass through one WindowController, which
// also tells the stats sampler whether the window is visible and starts or
// stops frame production; the window's own events (close, focus, minimise,
// restore, resize, move) reach the WindowEventsListener table.

#include "platform/replaceable.h"
#include "platform/state/provider_container.h"

#include <QRectF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

// The window operations the controller uses; the host's view implements them.
class MainWindowOps
{
public:
    virtual ~MainWindowOps() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void restore() = 0;
    virtual void minimize() = 0;
    virtual bool isMinimized() const = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    virtual QRectF bounds() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isMaximized() const = 0;
    // False where the view cannot tell.
    virtual bool isAlwaysOnTop() const { return false; }
    virtual void startDragging() = 0;
    virtual void setClipboardText(const QString &text) = 0;
    // None where the view cannot tell.
    virtual std::optional<bool> isVisible() const { return std::nullopt; }
};

// Tells the stats sampler whether the window is visible; a failure is logged
// with the event that asked ("show", "hide", "focus", ...).
void setSamplerWindowVisible(bool visible, const char *event);

inline constexpr qint64 kVersionCopiedNoticeMs = 2000;

class WindowController final
{
public:
    explicit WindowController(MainWindowOps &window) : m_window(window) {}

    QCoro::Task<void> showMainWindow();
    QCoro::Task<void> hideMainWindow();
    // One turn of the event loop, then hideMainWindow; while the desktop has
    // no tray to come back from (asked at each hide, so a tray that appears
    // later is used), the window is minimised instead and stays reachable
    // from the task bar.
    QCoro::Task<void> hideToTray();

    // The maximised state after the toggle.
    bool toggleWindowMaximize();
    void startWindowDragging();
    // Puts the version on the clipboard and says so for kVersionCopiedNoticeMs.
    void copyVersionNumber(const QString &version);

    bool skipTaskbar() const { return m_skipTaskbar; }
    std::optional<bool> isMainWindowVisible() const { return m_window.isVisible(); }
    MainWindowOps &window() { return m_window; }

private:
    MainWindowOps &m_window;
    bool m_skipTaskbar = false;
};

inline Replaceable<WindowController *> &installedWindowController() { return processWideSlot<WindowController *>(); }
inline WindowController *windowController()
{
    return installedWindowController().current();
}

// The window's events by name, each to its handler; every other name does
// nothing.
class WindowEventsListener final
{
public:
    // close goes to onClose (the app controller's handleWindowClose); a
    // minimise saves the configuration through the debounced save.
    WindowEventsListener(ProviderContainer &container, WindowController &controller, std::function<void()> onClose,
                         std::function<void()> savePreferencesDebounced);

    void onWindowEvent(const QString &name);

    void onWindowCloseRequested();
    void onWindowFocused();
    void onWindowMinimized();
    void onWindowRestored();
    void onWindowResized();
    void onWindowMoved();

private:
    ProviderContainer &m_container;
    WindowController &m_controller;
    std::function<void()> m_onClose;
    std::function<void()> m_save;
};

} // namespace bw
