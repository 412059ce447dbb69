#include "shell/app_controller_actions.h"

#include "models/records/app_log.h"

namespace bw {
namespace {

class UnattachedController final : public AppControllerActions
{
public:
    void handleWindowClose() override { unattended("handleWindowClose"); }
    void exitApp() override { unattended("exitApp"); }
    void updateStart() override { unattended("updateStart"); }
    void changeMode(Mode) override { unattended("changeMode"); }
    void toggleTun() override { unattended("toggleTun"); }
    void toggleSystemProxy() override { unattended("toggleSystemProxy"); }
    void patchCoreConfig() override { unattended("patchCoreConfig"); }
    void toggleAutoLaunch() override { unattended("toggleAutoLaunch"); }
    void toggleShowTrayTitle() override { unattended("toggleShowTrayTitle"); }
    void selectProxyFromTray(const QString &, const QString &) override { unattended("selectProxyFromTray"); }

private:
    static void unattended(const char *what)
    {
        appLog(QStringLiteral("[app-controller] %1 ignored: no app controller attached").arg(QLatin1String(what)),
               LogLevel::warning);
    }
};

AppControllerActions *&installed()
{
    static AppControllerActions *actions = nullptr;
    return actions;
}

} // namespace

AppControllerActions &appControllerActions()
{
    static UnattachedController fallback;
    AppControllerActions *a = installed();
    return a != nullptr ? *a : fallback;
}

void setAppControllerActions(AppControllerActions *actions)
{
    installed() = actions;
}

} // namespace bw
