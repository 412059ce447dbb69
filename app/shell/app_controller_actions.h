#pragma once

// What the pages ask of the app controller: closing the window, the staged
// exit, the start control, the outbound mode, TUN, the system proxy and the
// user's core settings. The app controller installs itself; until then the
// default only logs that nobody took the request.

#include "models/records/clash_config.h"
#include "models/records/enums_core_link.h"

#include <functional>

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
    virtual void patchCoreConfig(std::function<ClashConfig(const ClashConfig &)> change) = 0;
};

// The installed controller, or the logging default.
AppControllerActions &appControllerActions();
// nullptr restores the default. The caller keeps the object alive while installed.
void setAppControllerActions(AppControllerActions *actions);

} // namespace bw
