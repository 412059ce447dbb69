#include "update/update_qml.h"

#include "update/local_rescue_help.h"
#include "update/upgrade_outcome_banner.h"

#include <QQmlEngine>

namespace bw {

void registerUpdateQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<UpgradeOutcomeBannerModel>("Brindlewave", 1, 0, "UpgradeOutcomeBannerModel");
        qmlRegisterType<LocalRescueHelpModel>("Brindlewave", 1, 0, "LocalRescueHelpModel");
        return true;
    }();
    (void)registered;
}

} // namespace bw
