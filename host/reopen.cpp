#include "reopen.h"

#include "host_log.h"
#include "launch_hiding.h"

#include <QGuiApplication>
#include <QWindow>

namespace bw::host {

namespace {

// Menus, tool tips and other popups have top-level windows of their own that
// linger hidden; only real windows are brought back.
QWindowList appWindows()
{
    QWindowList windows;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->type() == Qt::Window)
            windows.append(window);
    }
    return windows;
}

} // namespace

void reopenWindows(const LaunchHiding *hiding)
{
    const QWindowList windows = appWindows();
    for (const QWindow *window : windows) {
        if (window->isVisible())
            return;
    }
    if (hiding != nullptr && hiding->holds()) {
        hostLog(QStringLiteral("reopen before the application showed its window: kept hidden"));
        return;
    }
    for (QWindow *window : windows) {
        if (!window->isVisible())
            window->show();
        window->raise();
        window->requestActivate();
    }
}

} // namespace bw::host
