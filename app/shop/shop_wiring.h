// What the running app connects the shop to: the session's catalogue load
// and its auth-boundary reset, the cached user and the payment waiting page,
// and that page's order watch over the shop's status poll. app_entry.cpp
// installs one of each; tests install their own doubles instead.
#pragma once

#include "account/lan_devices_page.h"
#include "account/session_hooks.h"
#include "shell/welcome_countdown.h"
#include "pages/payment/payment_waiting_page.h"
#include "platform/state/provider_container.h"
#include "shop/shop_neighbours.h"

namespace bw {

// The session's hooks as the app has them, with the shop leg reaching ShopData.
class ShopSessionHooks final : public AppSessionHooks
{
public:
    QCoro::Task<bool> loadCatalog(bool force) override;
    void resetShopDataForAuthBoundary() override;
};

class AppShopNeighbours final : public ShopNeighbours
{
public:
    qint64 cachedUserId() override;
    QCoro::Task<std::optional<OrderStatus>> openPaymentWaitingPage(QObject *context, QString url, QString tradeno,
                                                                   Fen amount, QString planName) override;
    PlanSummary planSummaryOf(const UserInfo &user, qint64 explicitRemainingSeconds) override;
    QCoro::Task<> refreshForShopVisible() override;
    QCoro::Task<bool> refreshAccountForPurchase() override;
};

class ShopPaymentPageServices final : public PaymentPageServices
{
public:
    std::unique_ptr<PaymentOrderWatch> watchOrderStatus(QString tradeno,
                                                        std::function<void(const OrderStatus &)> onStatus,
                                                        std::function<void()> onEnd) override;
    QCoro::Task<std::optional<OrderStatus>> checkPendingOrderStatus() override;
};

// The shop's entry buttons elsewhere: each closes the stack it sits in and
// shows the shop tab.
class WelcomeShopEntry final : public WelcomePageHooks
{
public:
    explicit WelcomeShopEntry(ProviderContainer &container) : m_container(container) {}
    void openShopPage() override;

private:
    ProviderContainer &m_container;
};

class LanShopEntry final : public LanDevicesHooks
{
public:
    explicit LanShopEntry(ProviderContainer &container) : m_container(container) {}
    void openShop(QObject *item) override;

private:
    ProviderContainer &m_container;
};

} // namespace bw
