/*
 * Reduces the application's state and the main window's visibility to one lifecycle state. Each
 * signal handler but the quit one ends in republish(), which works the state out afresh, and
 * publish() drops repeats and decides whether a resume counts as a return. Detached is final for
 * QtAppLifecycle.
 */
#include "platform/app_lifecycle.h"

#include <QCoreApplication>
#include <QVariant>

namespace bw {

AppLifecycleState lifecycleStateFor(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    case Qt::ApplicationInactive:
        break;
    }
    // Inactive leaves the switch and ends here, as would a value outside the enum.
    return AppLifecycleState::inactive;
}

void AppLifecycle::publish(AppLifecycleState state)
{
    if (state == m_state)
        return;
    // Stored before the signals go out, so a listener that calls state() already sees the new
    // value.
    m_state = state;
    // Must be read before m_away is reset below. Resumed, hidden, inactive, resumed sends
    // cameBack, because inactive leaves the flag set by hidden; resumed, inactive, resumed does
    // not.
    const bool back = state == AppLifecycleState::resumed && m_away;
    if (state == AppLifecycleState::resumed)
        m_away = false;
    else if (state != AppLifecycleState::inactive)
        m_away = true;
    emit stateChanged(state);
    if (back)
        emit cameBack();
}

QtAppLifecycle::QtAppLifecycle(QObject *parent) : AppLifecycle(parent)
{
    QCoreApplication *app = QCoreApplication::instance();
    // The connections are made only here, so an object built before the application exists never
    // follows it.
    if (app == nullptr)
        return;
    // The signal belongs to the GUI application; a plain core application
    // (tests, tools) has none and stays inactive. Connected by name so that
    // this logic file needs no GUI header.
    if (app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0)
        connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
                SLOT(onApplicationStateChanged(Qt::ApplicationState)));
    connect(app, &QCoreApplication::aboutToQuit, this, &QtAppLifecycle::onAboutToQuit);
}

void QtAppLifecycle::followMainWindow(QObject *window)
{
    // Without these a window followed earlier would go on triggering republish() after the switch
    // to another one.
    disconnect(m_windowConnection);
    disconnect(m_visibilityConnection);
    m_window = window;
    if (window != nullptr && window->metaObject()->indexOfSignal("visibleChanged(bool)") >= 0)
        m_windowConnection = connect(window, SIGNAL(visibleChanged(bool)), this, SLOT(onMainWindowVisibleChanged(bool)));
    if (window != nullptr && window->metaObject()->indexOfSignal("visibilityChanged(QWindow::Visibility)") >= 0)
        m_visibilityConnection = connect(window, SIGNAL(visibilityChanged(QWindow::Visibility)), this,
                                         SLOT(onMainWindowVisibilityChanged()));
    // The window may already be hidden or minimised, and no signal would tell of that.
    republish();
}

void QtAppLifecycle::onApplicationStateChanged(Qt::ApplicationState state)
{
    m_applicationState = state;
    republish();
}

void QtAppLifecycle::onMainWindowVisibleChanged(bool)
{
    republish();
}

void QtAppLifecycle::onMainWindowVisibilityChanged()
{
    republish();
}

void QtAppLifecycle::republish()
{
    // Windows may still change while the application quits; those changes must not bring the state
    // back from detached.
    if (state() == AppLifecycleState::detached)
        return;
    // QWindow::Minimized, read by value: this logic file includes no GUI header.
    constexpr int kMinimized = 3;
    // A hidden window outranks even an active application. The QPointer turns null when the window
    // is destroyed, and then the application's state counts alone.
    const bool windowHidden = m_window && (!m_window->property("visible").toBool() ||
                                           m_window->property("visibility").toInt() == kMinimized);
    publish(windowHidden ? AppLifecycleState::hidden : lifecycleStateFor(m_applicationState));
}

void QtAppLifecycle::onAboutToQuit()
{
    publish(AppLifecycleState::detached);
}

QtAppLifecycle &platformAppLifecycle()
{
    // Built on the first call and never deleted, so the reference stays valid through static
    // destruction.
    static QtAppLifecycle *own = new QtAppLifecycle();
    return *own;
}

AppLifecycle &appLifecycle()
{
    return installedAppLifecycle().currentOr(platformAppLifecycle());
}

} // namespace bw
