/*
 * Carries out show, hide, minimise and maximise on the main window and keeps the stats sampler and
 * the rendering pause in step with it. Requests go out through WindowController; what the window
 * reports comes back by name to WindowEventsListener, which makes the same sampler and rendering
 * calls. A minimise asked for by hideToTray therefore leaves that work to the event. A resize is
 * the one event that updates windowSettingProvider.
 */
#include "shell/window_controller.h"

#include "models/records/app_exception.h"
#include "core/core_stats_sampler.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/clock.h"
#include "platform/tray_plugin.h"
#include "shell/render_pause.h"

#include <exception>

namespace bw {
namespace {

// With no pause controller installed, rendering is left alone; schedulePause follows the same
// rule.
void resume()
{
    if (RenderPauseController *pause = renderPauseController())
        pause->resumeRendering();
}

void schedulePause()
{
    if (RenderPauseController *pause = renderPauseController())
        pause->schedulePauseRendering();
}

} // namespace

void setSamplerWindowVisible(bool visible, const char *event)
{
    // Whatever the sampler throws ends here, so the caller goes on: otherwise showMainWindow would
    // stop before focus and the task bar entry.
    try {
        coreStatsSampler().setWindowVisible(visible);
    } catch (...) {
        appLog(QStringLiteral("[window] sampler visibility notify (%1) failed: ").arg(QLatin1String(event)) +
                   exceptionText(std::current_exception()) + QStringLiteral("\n(no stack)"),
               LogLevel::warning);
    }
}

// There is no suspension inside, so the steps run in one go. A minimised window is restored before
// show and focus.
QCoro::Task<void> WindowController::showMainWindow()
{
    resume();
    if (m_window.isMinimized())
        m_window.restore();
    m_window.show();
    setSamplerWindowVisible(true, "show");
    m_window.focus();
    m_window.setSkipTaskbar(false);
    m_skipTaskbar = false;
    co_return;
}

QCoro::Task<void> WindowController::hideMainWindow()
{
    schedulePause();
    m_window.hide();
    setSamplerWindowVisible(false, "hide");
    m_window.setSkipTaskbar(true);
    m_skipTaskbar = true;
    co_return;
}

QCoro::Task<void> WindowController::hideToTray()
{
    co_await clock().sleep(0);
    // Looked up after the wait, so a controller installed meanwhile is the one used; this object
    // serves only when none is installed.
    WindowController &controller = windowController() ? *windowController() : *this;
    if (trayPlugin().hasTrayHost()) {
        co_await controller.hideMainWindow();
        co_return;
    }
    // The minimise event itself tells the sampler and schedules the pause.
    appLog(QStringLiteral("[window] no system tray host; minimising instead of hiding"));
    controller.m_window.minimize();
}

bool WindowController::toggleWindowMaximize()
{
    if (m_window.isMaximized())
        m_window.unmaximize();
    else
        m_window.maximize();
    // Asked again rather than assumed, so the caller gets what the window reports.
    return m_window.isMaximized();
}

void WindowController::startWindowDragging()
{
    m_window.startDragging();
}

void WindowController::copyVersionNumber(const QString &version)
{
    // Without a version the clipboard stays as it was and no notice appears.
    if (version.isEmpty())
        return;
    m_window.setClipboardText(version);
    globalState().showNotifier(QStringLiteral("已复制版本号 ") + version, std::nullopt, false, kVersionCopiedNoticeMs);
}

WindowEventsListener::WindowEventsListener(ProviderContainer &container, WindowController &controller,
                                           std::function<void()> onClose, std::function<void()> savePreferencesDebounced)
    : m_container(container), m_controller(controller), m_onClose(std::move(onClose)),
      m_save(std::move(savePreferencesDebounced))
{
}

void WindowEventsListener::onWindowEvent(const QString &name)
{
    using Handler = void (WindowEventsListener::*)();
    // Built on the first event and shared by every listener; the handlers are member pointers, so
    // one table serves any instance.
    static const QList<std::pair<QString, Handler>> table = {
        {QStringLiteral("close"), &WindowEventsListener::onWindowCloseRequested},
        {QStringLiteral("focus"), &WindowEventsListener::onWindowFocused},
        {QStringLiteral("minimize"), &WindowEventsListener::onWindowMinimized},
        {QStringLiteral("restore"), &WindowEventsListener::onWindowRestored},
        {QStringLiteral("resized"), &WindowEventsListener::onWindowResized},
        {QStringLiteral("moved"), &WindowEventsListener::onWindowMoved},
    };
    for (const auto &[event, handler] : table) {
        if (event == name) {
            (this->*handler)();
            return;
        }
    }
}

void WindowEventsListener::onWindowCloseRequested()
{
    if (m_onClose)
        m_onClose();
}

void WindowEventsListener::onWindowFocused()
{
    setSamplerWindowVisible(true, "focus");
    appLog(QStringLiteral("focus"));
    resume();
}

void WindowEventsListener::onWindowMinimized()
{
    setSamplerWindowVisible(false, "minimize");
    if (m_save)
        m_save();
    appLog(QStringLiteral("minimize"));
    schedulePause();
}

void WindowEventsListener::onWindowRestored()
{
    setSamplerWindowVisible(true, "restore");
    appLog(QStringLiteral("restore"));
    resume();
}

void WindowEventsListener::onWindowResized()
{
    const QRectF bounds = m_controller.window().bounds();
    // Starts from the stored props and replaces the two sides only, so the other fields survive;
    // width and height are what defaultWindowSize reads at start-up.
    m_container.update(windowSettingProvider, [&bounds](const WindowProps &w) -> std::optional<WindowProps> {
        WindowProps next = w;
        next.width = bounds.width();
        next.height = bounds.height();
        return next;
    });
}

void WindowEventsListener::onWindowMoved()
{
    // The position is read and not stored: the window opens where the
    // start-up places it.
    (void)m_controller.window().bounds();
}

} // namespace bw
