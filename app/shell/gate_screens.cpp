#include "shell/gate_screens.h"

#include "core/core_startup_coordinator.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/account_session.h"
#include "shell/app_shell_host.h"
#include "shell/open_external_url.h"
#include "shell/start_gate.h"
#include "shell/start_gate_error.h"
#include "shell/startup_failure_report.h"

#include <QPointer>

namespace bw {

namespace {

QPointer<StartGate> installedGate() { return QPointer<StartGate>(installedStartGate().current()); }

QCoro::Task<> signOutFromGate()
{
    try {
        const std::optional<QString> failure = co_await accountSession().logout();
        if (failure)
            appLog(QStringLiteral("[auth_gate] sign-out failed: ") + *failure, LogLevel::warning);
    } catch (...) {
        appLog(QStringLiteral("[auth_gate] sign-out threw: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

} // namespace

GateScreens::GateScreens(QObject *parent) : QObject(parent)
{
    (void)coordinator();
}

CoreStartupCoordinator &GateScreens::coordinator() const
{
    CoreStartupCoordinator &current = startupCoordinator();
    if (&current != m_followed) {
        disconnect(m_follow);
        m_followed = &current;
        m_follow = connect(&current, &CoreStartupCoordinator::stateChanged, this, &GateScreens::changed);
    }
    return current;
}

GateScreens::~GateScreens()
{
    disconnect(m_follow);
}

QString GateScreens::homeView() const
{
    switch (buildHomePhase(coordinator().state()).view) {
    case HomePhaseView::home:
        return QStringLiteral("home");
    case HomePhaseView::coreStartFailed:
        return QStringLiteral("coreStartFailed");
    case HomePhaseView::preparing:
        break;
    }
    return QStringLiteral("preparing");
}

int GateScreens::attempt() const
{
    return buildHomePhase(coordinator().state()).attempt.value_or(0);
}

QString GateScreens::homePreparingText() const
{
    return bw::homePreparingText(buildHomePhase(coordinator().state()).attempt);
}

bool GateScreens::slowStart() const
{
    return coordinator().isFailed();
}

bool GateScreens::coreFailed() const
{
    const StartupState &state = coordinator().state();
    return state.kind == StartupStateKind::Failed && state.reason == StartupFailureReason::coreDisconnected;
}

void GateScreens::followInstalledCoordinator()
{
    (void)coordinator();
    emit changed();
}

QString GateScreens::coreStartFailureMessage() const
{
    return coreStartFailureText().text;
}

void GateScreens::retryLoginFirst()
{
    retryLoginFirstFromGate(installedGate());
}

void GateScreens::retryLogin()
{
    retryStartGateInit(installedGate());
}

void GateScreens::signOut()
{
    (void)signOutFromGate();
}

void GateScreens::openWebsite()
{
    (void)openExternalUrlOrCopy(accountPageUrl());
}

void GateScreens::openDiagnosis()
{
    startGateHooks().openNetworkDiagnosis();
}

void GateScreens::closeApp()
{
    startGateHooks().closeApp();
}

void GateScreens::openCoreFailureHelp()
{
    (void)openTroubleshootFromGate(installedGate(), coreStartFailureText().kind);
}

void GateScreens::relaunchApp()
{
    if (m_restarting)
        return;
    m_restarting = true;
    emit restartingChanged();
    QCoro::Task<> restart = [](QPointer<GateScreens> self) -> QCoro::Task<> {
        co_await startGateHooks().relaunchApp();
        if (self) {
            self->m_restarting = false;
            emit self->restartingChanged();
        }
    }(QPointer<GateScreens>(this));
}

} // namespace bw
