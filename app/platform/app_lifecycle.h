#pragma once

// The application's lifecycle as the rest of the app reads it: whether it is
// in the foreground (resumed) or not, and when that changes. The default
// follows the GUI application's state; tests install their own.

#include "platform/replaceable.h"

#include <QObject>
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

protected:
    // Announces only a change.
    void publish(AppLifecycleState state);

private:
    AppLifecycleState m_state = AppLifecycleState::inactive;
};

// Follows applicationStateChanged of the running application, and turns
// detached once the application is about to quit. Inactive until the first
// change, as the GUI application itself starts.
class QtAppLifecycle final : public AppLifecycle
{
    Q_OBJECT

public:
    explicit QtAppLifecycle(QObject *parent = nullptr);

private slots:
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onAboutToQuit();
};

AppLifecycle &appLifecycle();
inline Replaceable<AppLifecycle *> &installedAppLifecycle() { return processWideSlot<AppLifecycle *>(); }

} // namespace bw
