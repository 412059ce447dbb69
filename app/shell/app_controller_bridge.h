#pragma once

// The app controller as the pages, the tray and the hot keys reach it: while
// it lives, appControllerActions() forwards to the runtime's actions, close
// handling and exit.

#include "shell/app_controller_actions.h"

namespace bw {

class AppControllerRuntime;

class AppControllerBridge final : public AppControllerActions
{
public:
    explicit AppControllerBridge(AppControllerRuntime &runtime);
    ~AppControllerBridge() override;
    AppControllerBridge(const AppControllerBridge &) = delete;
    AppControllerBridge &operator=(const AppControllerBridge &) = delete;

    void handleWindowClose() override;
    void exitApp() override;
    void updateStart() override;
    void changeMode(Mode mode) override;
    void toggleTun() override;
    void toggleSystemProxy() override;
    void patchCoreConfig() override;
    void toggleAutoLaunch() override;
    void toggleShowTrayTitle() override;
    void selectProxyFromTray(const QString &group, const QString &proxy) override;

private:
    AppControllerRuntime &m_runtime;
};

} // namespace bw
