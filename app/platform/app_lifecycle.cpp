#include "platform/app_lifecycle.h"

#include <QCoreApplication>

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
    return AppLifecycleState::inactive;
}

void AppLifecycle::publish(AppLifecycleState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

QtAppLifecycle::QtAppLifecycle(QObject *parent) : AppLifecycle(parent)
{
    QCoreApplication *app = QCoreApplication::instance();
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

void QtAppLifecycle::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (this->state() == AppLifecycleState::detached)
        return;
    publish(lifecycleStateFor(state));
}

void QtAppLifecycle::onAboutToQuit()
{
    publish(AppLifecycleState::detached);
}

AppLifecycle &appLifecycle()
{
    static QtAppLifecycle *fallback = new QtAppLifecycle();
    return installedAppLifecycle().currentOr(*fallback);
}

} // namespace bw
