#include "shell/app_shell_host.h"

#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "platform/state/provider_container.h"
#include "shell/app_controller_actions.h"
#include "shell/render_pause.h"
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
    if (container->read(versionProvider) <= 10 || viewModeForWidth(viewportWidth) == ViewMode::mobile)
        return 0;
    return kTitleBandHeight;
}

} // namespace bw
