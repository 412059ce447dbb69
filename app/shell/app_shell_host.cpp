/*
 * Passes the root view's calls on to the window controller, the render pause, the root container
 * and the start gate, looking each one up on every call instead of keeping a pointer. The only
 * state held here is the maximised flag, which changes only in toggleWindowMaximize. The error
 * view is served in two halves: gateErrorContent describes the gate's state for display, and
 * gateErrorAction works out the same content again when a button is pressed, so the action fits
 * the state at that moment, not the one last shown.
 */
#include "shell/app_shell_host.h"

#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "platform/state/provider_container.h"
#include "shell/app_controller_actions.h"
#include "shell/render_pause.h"
#include "shell/start_gate.h"
#include "shell/start_gate_error.h"
#include "shell/window_controller.h"

namespace bw {

AppShellHost::AppShellHost(QObject *parent) : QObject(parent) {}

void AppShellHost::handleWindowClose()
{
    appControllerActions().handleWindowClose();
}

void AppShellHost::pointerPressed()
{
    if (RenderPauseController *pause = renderPauseController())
        pause->resumeRendering();
}

void AppShellHost::reportViewport(double width, double height)
{
    if (ProviderContainer *container = installedRootContainer().current())
        container->set(viewSizeProvider, ViewSize{width, height});
}

void AppShellHost::toggleWindowMaximize()
{
    WindowController *window = windowController();
    if (window == nullptr)
        return;
    // The flag follows what the window answers instead of being flipped here, so a toggle that
    // leaves it as it was emits nothing.
    const bool now = window->toggleWindowMaximize();
    if (now != m_maximized) {
        m_maximized = now;
        emit maximizedChanged();
    }
}

void AppShellHost::startWindowDragging()
{
    if (WindowController *window = windowController())
        window->startWindowDragging();
}

void AppShellHost::setNavigator(QObject *navigator)
{
    globalState().setNavigator(navigator);
}

double AppShellHost::titleBandHeight(double viewportWidth) const
{
    ProviderContainer *container = installedRootContainer().current();
    if (container == nullptr)
        return 0;
    // Either condition alone removes the band: version 14 at a width outside the mobile mode gives
    // 28, version 10 gives 0 at any width.
    if (container->read(versionProvider) <= 10 || viewModeForWidth(viewportWidth) == ViewMode::mobile)
        return 0;
    return kTitleBandHeight;
}

QObject *AppShellHost::startGate() const
{
    return installedStartGate().current();
}

void AppShellHost::gateSignedIn()
{
    onGateSignedIn(QPointer<StartGate>(installedStartGate().current()));
}

QVariantMap AppShellHost::gateErrorContent() const
{
    StartGate *gate = installedStartGate().current();
    if (gate == nullptr)
        return {};
    const StartGateErrorContent content = startGateErrorContent(gate->state());
    // hasHelp only tells the view whether to offer the button; the help action itself stays on
    // this side and is looked up again in gateErrorAction.
    return {{QStringLiteral("message"), content.message},
            {QStringLiteral("primaryLabel"), content.primaryLabel},
            {QStringLiteral("hasReset"), content.resetAction},
            {QStringLiteral("hasHelp"), content.helpAction.has_value()},
            {QStringLiteral("closeMode"), content.closeMode}};
}

void AppShellHost::gateErrorAction(const QString &action)
{
    const QPointer<StartGate> gate(installedStartGate().current());
    if (!gateMounted(gate))
        return;
    const StartGateErrorContent content = startGateErrorContent(gate->state());
    StartGateHooks &hooks = startGateHooks();
    // An unknown action name, or "help" in a state without a help action, matches no branch and
    // does nothing.
    if (action == QLatin1String("primary")) {
        switch (content.primaryAction) {
        case StartGatePrimaryAction::retryInit:
            retryStartGateInit(gate);
            break;
        case StartGatePrimaryAction::retryLoginFirst:
            retryLoginFirstFromGate(gate);
            break;
        case StartGatePrimaryAction::closeApp:
            hooks.closeApp();
            break;
        }
    } else if (action == QLatin1String("reset")) {
        (void)resetLocalDataFromErrorScreen(gate);
    } else if (action == QLatin1String("help") && content.helpAction) {
        (void)openTroubleshootFromGate(gate, *content.helpAction);
    } else if (action == QLatin1String("website")) {
        hooks.openUserCentre();
    } else if (action == QLatin1String("diagnosis")) {
        hooks.openNetworkDiagnosis();
    }
}

} // namespace bw
