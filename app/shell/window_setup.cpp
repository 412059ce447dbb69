/*
 * Works out the first and minimum window sizes from the saved props and the display, then drives
 * the window manager through its set-up in a fixed order. A failed ensureInitialized ends it at
 * once; later failures do not stop it, and initWindow still returns none. The title and
 * prevent-close wait for the manager's ready callback, onWindowReady.
 */
#include "shell/window_setup.h"

#include "models/records/app_log.h"
#include "models/state/startup_stage_record.h"

#include <algorithm>

namespace bw {

namespace {

constexpr WindowSize kDefaultSize{800, 720};
constexpr WindowSize kEarlierDefaultSize{680, 580};

double clampSide(double side, double fallback, double displaySide)
{
    // With a display side of 768 the upper bound is 728, so 900 becomes 728. The inner max keeps
    // the upper bound at 320 or more, which std::clamp needs: its bounds must not cross.
    const double value = side > 0 ? side : fallback;
    return std::clamp(value, 320.0, std::max(displaySide - 40, 320.0));
}

void logCosmetic(const QString &prefix, const WindowFailure &failure)
{
    if (failure)
        appLog(prefix + *failure, LogLevel::warning);
}

} // namespace

WindowSize defaultWindowSize(const WindowProps &props)
{
    const WindowSize saved{props.width, props.height};
    // One bad side discards both: 0 x 600 gives 800 x 720, not 800 x 600.
    if (saved.width <= 0 || saved.height <= 0 || saved == kEarlierDefaultSize)
        return kDefaultSize;
    return saved;
}

WindowSize fitWindowSizeToDisplay(WindowSize size, WindowSize display)
{
    return {clampSide(size.width, kDefaultSize.width, display.width),
            clampSide(size.height, kDefaultSize.height, display.height)};
}

WindowSize minimumWindowSizeForDisplay(WindowSize display)
{
    // An 800 x 600 display gives 560 x 560: 760 is capped at 560, and 600 - 40 is under 620.
    return {std::min(560.0, std::max(display.width - 40, 380.0)),
            std::min(620.0, std::max(display.height - 40, 420.0))};
}

WindowFailure initWindow(WindowManager &window, int osMajorVersion, const WindowProps &saved)
{
    // Recorded before the first window call, so a failure there is met with this stage current.
    setCurrentStartupStage(StartupStage::windowInit);
    if (WindowFailure failure = window.ensureInitialized())
        return failure;

    const WindowSize display = window.displaySize().value_or(kFallbackDisplaySize);
    const WindowOptions options{fitWindowSizeToDisplay(defaultWindowSize(saved), display),
                                minimumWindowSizeForDisplay(display), kWindowTitle};

    if (osMajorVersion > 10)
        logCosmetic(QStringLiteral("[window] setTitleBarStyle failed (cosmetic; ignored): "),
                    window.setTitleBarHidden());
    logCosmetic(QStringLiteral("[window] setMaximizable failed (cosmetic; ignored): "), window.setMaximizable(true));
    // The saved position is not applied: the window manager places the window.
    if (WindowFailure failure = window.waitUntilReadyToShow(options, [&window] { onWindowReady(window); })) {
        // After a failure the ready callback may not have run, so prevent-close is asked for here
        // too.
        appLog(QStringLiteral("[window] waitUntilReadyToShow failed; the native window may still come up at default "
                              "decoration: ") +
                   *failure,
               LogLevel::warning);
        (void)window.setPreventClose(true);
    }
    return std::nullopt;
}

void onWindowReady(WindowManager &window)
{
    logCosmetic(QStringLiteral("[window] setTitle failed (cosmetic; ignored): "), window.setTitle(kWindowTitle));
    logCosmetic(
        QStringLiteral("[window] setPreventClose failed; close intent will not be intercepted on this launch: "),
        window.setPreventClose(true));
}

} // namespace bw
