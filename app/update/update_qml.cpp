/*
 * Registers the update models under module Brindlewave 1.0, four of them creatable from markup and
 * the dialog's model by name only.
 */
#include "update/update_qml.h"

#include "update/local_rescue_help.h"
#include "update/update_dialog_model.h"
#include "update/update_ready_banner.h"
#include "update/upgrade_result_notice.h"
#include "update/upgrade_outcome_banner.h"

#include <QQmlEngine>

namespace bw {

void registerUpdateQmlTypes()
{
    // A function-local static is initialised once per process, so later calls register nothing.
    static const bool registered = [] {
        qmlRegisterType<UpgradeOutcomeBannerModel>("Brindlewave", 1, 0, "UpgradeOutcomeBannerModel");
        qmlRegisterType<LocalRescueHelpModel>("Brindlewave", 1, 0, "LocalRescueHelpModel");
        qmlRegisterType<UpdateReadyBannerModel>("Brindlewave", 1, 0, "UpdateReadyBannerModel");
        qmlRegisterType<UpgradeResultNoticeModel>("Brindlewave", 1, 0, "UpgradeResultNoticeModel");
        // Markup may refer to this type, but trying to create one fails with this text.
        qmlRegisterUncreatableType<UpdateDialogModel>("Brindlewave", 1, 0, "UpdateDialogModel",
                                                      QStringLiteral("made by the update dialog's host"));
        return true;
    }();
    (void)registered;
}

} // namespace bw
