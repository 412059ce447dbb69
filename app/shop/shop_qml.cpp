/*
 * Makes the shop's models known to QML and builds the shop page's model over the home page's
 * container. Registration has to run before a screen that imports the module is loaded; screens
 * then ask the ShopPages singleton for the page model.
 */
#include "shop/shop_qml.h"

#include "pages/home/home_view_model.h"
#include "shop/custom_plan_confirm.h"
#include "shop/custom_plan_page.h"
#include "shop/dashboard_shop_actions.h"
#include "shop/purchase_advice_dialog.h"
#include "shop/seat_upgrade.h"
#include "shop/purchase_sheets.h"
#include "shop/recovery_action.h"
#include "shop/shop_page_model.h"
#include "shop/welcome_plan.h"

#include <QQmlEngine>

namespace bw {

QObject *ShopPages::page(QObject *home, QObject *owner) const
{
    // The cast gives null for a null home as well as for an object of another type, so both end in
    // a null page.
    auto *model = qobject_cast<HomeViewModel *>(home);
    if (!model)
        return nullptr;
    auto *page = new ShopPageModel(model->container(), owner);
    // States the ownership outright, so QML's garbage collector never deletes the page.
    QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
    return page;
}

void registerShopQmlTypes()
{
    // The initialiser of a function's static runs once, so calling this again registers nothing
    // twice.
    static const bool registered = [] {
        const char *why = "made by the shop page";
        // QML may name these types and use their properties, but creating one there fails with
        // this text.
        qmlRegisterUncreatableType<ShopPageModel>("Brindlewave", 1, 0, "ShopPageModel", why);
        qmlRegisterUncreatableType<PurchaseConfirmModel>("Brindlewave", 1, 0, "PurchaseConfirmModel", why);
        qmlRegisterUncreatableType<PlanUpgradeModel>("Brindlewave", 1, 0, "PlanUpgradeModel", why);
        qmlRegisterUncreatableType<PurchaseAdviceModel>("Brindlewave", 1, 0, "PurchaseAdviceModel", why);
        qmlRegisterUncreatableType<SeatUpgradeModel>("Brindlewave", 1, 0, "SeatUpgradeModel", why);
        qmlRegisterUncreatableType<CustomPlanPageModel>("Brindlewave", 1, 0, "CustomPlanPageModel", why);
        qmlRegisterUncreatableType<CustomPlanConfirmModel>("Brindlewave", 1, 0, "CustomPlanConfirmModel", why);
        // The shop's entry points and small cards on other pages.
        qmlRegisterType<DashboardShopActionsModel>("Brindlewave", 1, 0, "DashboardShopActionsModel");
        qmlRegisterType<WelcomePlanModel>("Brindlewave", 1, 0, "WelcomePlanModel");
        qmlRegisterType<RecoveryActionButtonModel>("Brindlewave", 1, 0, "RecoveryActionButtonModel");
        qmlRegisterSingletonType<ShopPages>("Brindlewave", 1, 0, "ShopPages",
                                            [](QQmlEngine *, QJSEngine *) -> QObject * { return new ShopPages; });
        return true;
    }();
    (void)registered;
}

} // namespace bw
