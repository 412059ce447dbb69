/*
 * Registers the support ball's types with QML under the module Brindlewave 1.0.
 */
#include "support/ball/ball_qml.h"

#include "support/ball/support_ball.h"
#include "support/ball/support_ball_clearance.h"
#include "support/ball/support_ball_link.h"
#include "support/ball/support_ball_setting.h"

#include <QQmlEngine>

namespace bw {

void registerSupportBallQmlTypes()
{
    // The static's initialiser runs on the first call only, so repeated calls register nothing
    // twice.
    static const bool registered = [] {
        // QML can use the type's properties, but trying to create one there fails with this text.
        qmlRegisterUncreatableType<SupportBallModel>("Brindlewave", 1, 0, "SupportBallModel",
                                                    QStringLiteral("made by the support chat host"));
        qmlRegisterType<SupportBallLink>("Brindlewave", 1, 0, "SupportBallLink");
        qmlRegisterType<SupportBallClearance>("Brindlewave", 1, 0, "SupportBallClearance");
        qmlRegisterType<SupportBallSettingModel>("Brindlewave", 1, 0, "SupportBallSettingModel");
        return true;
    }();
    (void)registered;
}

} // namespace bw
