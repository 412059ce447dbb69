/*
 * Registers the payment view models in the Brindlewave 1.0 QML module, two that QML may create and
 * two that it only receives from C++.
 */
#include "shop/payment_qml.h"

#include "shop/payment_controls_model.h"
#include "shop/payment_intent_banners.h"
#include "shop/split_order_page.h"

#include <QQmlEngine>

namespace bw {

void registerPaymentQmlTypes()
{
    // The initializer of a function-local static runs once, so repeated calls register nothing
    // more.
    static const bool registered = [] {
        qmlRegisterType<PaymentIntentBannersModel>("Brindlewave", 1, 0, "PaymentIntentBannersModel");
        qmlRegisterType<PaymentControlsModel>("Brindlewave", 1, 0, "PaymentControlsModel");
        // QML reports this text if it tries to create the type.
        qmlRegisterUncreatableType<PaymentPlanSyncModel>("Brindlewave", 1, 0, "PaymentPlanSyncModel",
                                                         QStringLiteral("made by the waiting purchase flow"));
        qmlRegisterUncreatableType<SplitOrderPageModel>("Brindlewave", 1, 0, "SplitOrderPageModel",
                                                        QStringLiteral("made by the split-order page's opener"));
        return true;
    }();
    (void)registered;
}

} // namespace bw
