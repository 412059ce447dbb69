#pragma once

// What the pages, the tray and the hot keys ask of the app controller:
// closing the window, the staged exit, the start control, the outbound mode,
// TUN, the system proxy, the launch and tray settings and a tray proxy pick. The app controller installs itself; until then the
// default only logs that nobody took the request.

#include "models/records/enums_core_link.h"

#include <QString>

namespace bw {

class AppControllerActions
{
public:
    virtual ~AppControllerActions() = default;

    // A back or close request that nothing inside the page took: hides the
    // window or exits, as the settings say.
    virtual void handleWindowClose() = 0;
    virtual void exitApp() = 0;
    virtual void updateStart() = 0;
    virtual void changeMode(Mode mode) = 0;
    virtual void toggleTun() = 0;
    virtual void toggleSystemProxy() = 0;
    // Cycles the outbound mode: rule, global, direct, rule again.
    virtual void patchCoreConfig() = 0;
    virtual void toggleAutoLaunch() = 0;
    virtual void toggleShowTrayTitle() = 0;
    virtual void selectProxyFromTray(const QString &group, const QString &proxy) = 0;
};

// The installed controller, or the logging default.
AppControllerActions &appControllerActions();
// nullptr restores the default. The caller keeps the object alive while installed.
void setAppControllerActions(AppControllerActions *actions);

} // namespace bw
