/*
 * Registers the dashboard's two models under the QML import Brindlewave 1.0.
 */
#include "support/account_cards_qml.h"

#include "support/account_status_models.h"

#include <QQmlEngine>

namespace bw {

void registerAccountCardQmlTypes()
{
    // The static's initialiser runs once, so a repeated call registers nothing again.
    static const bool registered = [] {
        qmlRegisterType<AccountSummaryCardModel>("Brindlewave", 1, 0, "AccountSummaryCardModel");
        qmlRegisterType<ServiceStatusPanelModel>("Brindlewave", 1, 0, "ServiceStatusPanelModel");
        return true;
    }();
    (void)registered;
}

} // namespace bw
