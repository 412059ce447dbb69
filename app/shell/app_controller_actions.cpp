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
    void patchCoreConfig(std::function<ClashConfig(const ClashConfig &)>) override { unattended("patchCoreConfig"); }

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
