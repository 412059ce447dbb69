#include "shell/app_controller_bridge.h"

#include "controller/app_controller_init.h"

namespace bw {

AppControllerBridge::AppControllerBridge(AppControllerRuntime &runtime) : m_runtime(runtime)
{
    setAppControllerActions(this);
}

AppControllerBridge::~AppControllerBridge()
{
    setAppControllerActions(nullptr);
}

void AppControllerBridge::handleWindowClose()
{
    // Dropping the task leaves it running; the caller never waits for it.
    QCoro::Task<void> closing = m_runtime.handleWindowClose();
}

void AppControllerBridge::exitApp()
{
    QCoro::Task<void> exiting = m_runtime.exitApp();
}

void AppControllerBridge::updateStart()
{
    m_runtime.actions().updateStart();
}

void AppControllerBridge::changeMode(Mode mode)
{
    m_runtime.actions().changeMode(mode);
}

void AppControllerBridge::toggleTun()
{
    m_runtime.actions().toggleTun();
}

void AppControllerBridge::toggleSystemProxy()
{
    m_runtime.actions().toggleSystemProxy();
}

void AppControllerBridge::patchCoreConfig()
{
    m_runtime.actions().patchCoreConfig();
}

void AppControllerBridge::toggleAutoLaunch()
{
    m_runtime.actions().toggleAutoLaunch();
}

void AppControllerBridge::toggleShowTrayTitle()
{
    m_runtime.actions().toggleShowTrayTitle();
}

void AppControllerBridge::selectProxyFromTray(const QString &group, const QString &proxy)
{
    m_runtime.actions().selectProxyFromTray(group, proxy);
}

} // namespace bw
