#pragma once

// The application's lifecycle as the rest of the app reads it: whether it is
// in the foreground (resumed) or not, and when that changes. The default
// follows the GUI application's state; tests install their own.

#include "platform/replaceable.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtGlobal>

namespace bw {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// Active is resumed, Inactive inactive, Hidden hidden, Suspended paused.
AppLifecycleState lifecycleStateFor(Qt::ApplicationState state);

class AppLifecycle : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    AppLifecycleState state() const { return m_state; }
    bool isResumed() const { return m_state == AppLifecycleState::resumed; }

signals:
    void stateChanged(bw::AppLifecycleState state);
    // A resume: back to resumed after the app was hidden (the window in the
    // tray or minimised), paused or detached since it was last resumed. A
    // focus that only went to another window and came back is none, and
    // neither is the first resumed of the run. Sent after stateChanged.
    void cameBack();

protected:
    // Announces only a change.
    void publish(AppLifecycleState state);

private:
    AppLifecycleState m_state = AppLifecycleState::inactive;
    bool m_away = false;
};

// Follows applicationStateChanged of the running application, and turns
// detached once the application is about to quit. Inactive until the first
// change, as the GUI application itself starts.
//
// A window hidden to the tray or minimised only leaves the application
// inactive here (the desktop still runs it), which would pause nothing; so
// once it follows the main window, the state is hidden while that window is
// not visible or minimised, and the application's own state otherwise.
class QtAppLifecycle final : public AppLifecycle
{
    Q_OBJECT

public:
    explicit QtAppLifecycle(QObject *parent = nullptr);

    // window: a QWindow (read through its "visible" and "visibility"
    // properties and their change signals); null follows none again.
    void followMainWindow(QObject *window);

private slots:
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onMainWindowVisibleChanged(bool visible);
    void onMainWindowVisibilityChanged();
    void onAboutToQuit();

private:
    void republish();

    Qt::ApplicationState m_applicationState = Qt::ApplicationInactive;
    QPointer<QObject> m_window;
    QMetaObject::Connection m_windowConnection;
    QMetaObject::Connection m_visibilityConnection;
};

// The process's own source, which appLifecycle() answers unless a test
// installed another.
QtAppLifecycle &platformAppLifecycle();
AppLifecycle &appLifecycle();
inline Replaceable<AppLifecycle *> &installedAppLifecycle() { return processWideSlot<AppLifecycle *>(); }

} // namespace bw
