#pragma once

// The registrations the dashboard page needs to stand in a test window: its
// own types and those of the rooms whose cards and banners it holds.

#include "account/account_pages_qml.h"
#include "controls/page_text.h"
#include "pages/dashboard/dashboard_view_model.h"
#include "shop/payment_qml.h"
#include "shop/shop_qml.h"
#include "support/account_cards_qml.h"
#include "update/update_qml.h"

namespace bw::test {

inline void registerDashboardPageQmlTypes()
{
    registerPageTextQmlTypes();
    registerDashboardQmlTypes();
    registerUpdateQmlTypes();
    // The LAN status bar and banner make their model from the account's types.
    registerAccountPagesQmlTypes();
    // The account card and the service status panel stand on the page.
    registerAccountCardQmlTypes();
    // The intent banners and the shortcuts row are the shop's.
    registerPaymentQmlTypes();
    registerShopQmlTypes();
}

} // namespace bw::test
