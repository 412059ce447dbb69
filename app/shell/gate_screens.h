#pragma once

// What the start gate's screens read and do: the home phase's view as the
// start-up coordinator's state says, the slow-start banner's presence, and
// the buttons of the waiting and blocking screens. The screens keep no state
// of their own; they rebuild from this on every change.

#include <QMetaObject>
#include <QObject>
#include <QString>

namespace bw {

class CoreStartupCoordinator;

class GateScreens : public QObject
{
    Q_OBJECT
    // "home", "coreStartFailed" or "preparing".
    Q_PROPERTY(QString homeView READ homeView NOTIFY changed)
    // The start-up attempt, 0 when none is known.
    Q_PROPERTY(int attempt READ attempt NOTIFY changed)
    Q_PROPERTY(QString homePreparingText READ homePreparingText NOTIFY changed)
    // The start-up coordinator failed: the slow-start banner shows.
    Q_PROPERTY(bool slowStart READ slowStart NOTIFY changed)
    // It failed because its core went (it crashed or broke its link): the
    // banner tells the core failing, not a slow start.
    Q_PROPERTY(bool coreFailed READ coreFailed NOTIFY changed)
    Q_PROPERTY(QString coreStartFailureMessage READ coreStartFailureMessage CONSTANT)
    // A restart from the slow-start banner is under way.
    Q_PROPERTY(bool restarting READ restarting NOTIFY restartingChanged)

public:
    explicit GateScreens(QObject *parent = nullptr);
    ~GateScreens() override;

    QString homeView() const;
    int attempt() const;
    QString homePreparingText() const;
    bool slowStart() const;
    bool coreFailed() const;
    QString coreStartFailureMessage() const;
    bool restarting() const { return m_restarting; }

    // Follows the coordinator installed now and tells the screens. The app
    // controller installs its own after the screens are made; until this is
    // called its changes reach no screen.
    void followInstalledCoordinator();

    // "重试" of the hard-cap screen.
    Q_INVOKABLE void retryLoginFirst();
    // "重新登录尝试" of the disabled screen.
    Q_INVOKABLE void retryLogin();
    // "退出登录" and "退出账号".
    Q_INVOKABLE void signOut();
    // "前往官网": the account page in the browser, or the address copied.
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openDiagnosis();
    // The core-start failure notice's main button and its help.
    Q_INVOKABLE void closeApp();
    Q_INVOKABLE void openCoreFailureHelp();
    // The slow-start banner's restart; a press while one runs is ignored.
    Q_INVOKABLE void relaunchApp();

signals:
    void changed();
    void restartingChanged();

private:
    // The coordinator read now; each read follows the one installed.
    CoreStartupCoordinator &coordinator() const;

    mutable QMetaObject::Connection m_follow;
    mutable CoreStartupCoordinator *m_followed = nullptr;
    bool m_restarting = false;
};

} // namespace bw
