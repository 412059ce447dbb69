#pragma once

// The main window's set-up before the root view is mounted: its first size
// from the saved geometry fitted to the display, a minimum size, the title,
// the title bar, and the interception of the close button. Only the window
// manager's own set-up call can fail the start-up; every other operation is
// cosmetic, logged and ignored.

#include "models/records/window_props.h"

#include <QString>

#include <functional>
#include <optional>

namespace bw {

struct WindowSize
{
    double width = 0;
    double height = 0;
    bool operator==(const WindowSize &) const = default;
};

// Used when the screen query gives nothing.
inline constexpr WindowSize kFallbackDisplaySize{1280, 720};
inline const QString kWindowTitle = QStringLiteral("Brindlewave");

// The saved size, or 800 x 720 when either side is not positive or the size
// is exactly 680 x 580 (an earlier default).
WindowSize defaultWindowSize(const WindowProps &props);
// Each side clamped to [320, max(display side - 40, 320)]; a side that is not
// positive counts as 800 (width) or 720 (height).
WindowSize fitWindowSizeToDisplay(WindowSize size, WindowSize display);
// min(560, max(display width - 40, 380)) x min(620, max(display height - 40, 420)).
WindowSize minimumWindowSizeForDisplay(WindowSize display);

struct WindowOptions
{
    WindowSize size;
    WindowSize minimumSize;
    QString title;
    bool operator==(const WindowOptions &) const = default;
};

// The failure text of a window operation; none when it worked.
using WindowFailure = std::optional<QString>;

// The window operations start-up relies on. The implementation over the
// host's window sits with the screens.
class WindowManager
{
public:
    virtual ~WindowManager() = default;

    virtual WindowFailure ensureInitialized() = 0;
    // The visible size of the primary display (its full size when no visible
    // size is reported); none when there is no screen to ask.
    virtual std::optional<WindowSize> displaySize() = 0;
    virtual WindowFailure setTitleBarHidden() = 0;
    virtual WindowFailure setMaximizable(bool maximizable) = 0;
    // Once the native window is ready: leaves full screen, un-maximises and
    // restores a minimised window, applies the options, then calls onReady.
    virtual WindowFailure waitUntilReadyToShow(const WindowOptions &options, std::function<void()> onReady) = 0;
    virtual WindowFailure setTitle(const QString &title) = 0;
    // While on, the close button reports a close request instead of closing.
    virtual WindowFailure setPreventClose(bool prevent) = 0;
};

// Records windowInit, then sets the window up. The failure of ensureInitialized
// is the only one handed back; the start-up ends on it.
WindowFailure initWindow(WindowManager &window, int osMajorVersion, const WindowProps &saved);

// The ready callback: title, then prevent-close. Never fails.
void onWindowReady(WindowManager &window);

} // namespace bw
