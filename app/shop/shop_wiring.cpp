/*
 * Thin adapters forward session, neighbour, payment-page and entry-button calls to the shop's
 * singletons and free functions, reshaping results on the way. They keep no shop data themselves:
 * an order watch owns its poll, and the entry buttons borrow a container that has to outlive them.
 */
#include "shop/shop_wiring.h"

#include "account/account_refresh.h"
#include "account/secure_storage.h"
#include "account/user_info.h"
#include "shell/shop_navigation.h"
#include "shop/shop_data.h"
#include "shop/shop_service.h"

namespace bw {

QCoro::Task<bool> ShopSessionHooks::loadCatalog(bool force)
{
    // The caller learns only whether a catalogue is there; the catalogue itself stays with
    // ShopData.
    co_return (co_await ShopData::instance().loadCatalog(force)).has_value();
}

void ShopSessionHooks::resetShopDataForAuthBoundary()
{
    ShopData::instance().resetShopDataForAuthBoundary();
}

qint64 AppShopNeighbours::cachedUserId()
{
    // Without a cached user record this gives 0, so callers must not take 0 for a real user.
    return userIdOfRecord(SecureStorage::getUserInfo());
}

QCoro::Task<std::optional<OrderStatus>> AppShopNeighbours::openPaymentWaitingPage(QObject *context, QString url,
                                                                                  QString tradeno, Fen amount,
                                                                                  QString planName)
{
    // The bw:: is needed: the bare name would find this method, which takes the same arguments,
    // and call itself without end.
    co_return co_await bw::openPaymentWaitingPage(context, url, tradeno, amount, planName);
}

PlanSummary AppShopNeighbours::planSummaryOf(const UserInfo &user, qint64 explicitRemainingSeconds)
{
    return bw::planSummaryOf(user, std::nullopt, explicitRemainingSeconds);
}

QCoro::Task<> AppShopNeighbours::refreshForShopVisible()
{
    (void)co_await AccountRefresh::instance().refresh(AccountRefreshReason::shopVisible, false, false, true);
}

QCoro::Task<bool> AppShopNeighbours::refreshAccountForPurchase()
{
    const AccountRefreshResult result =
        co_await AccountRefresh::instance().refresh(AccountRefreshReason::purchaseSuccess, true, true, true);
    // Only the ok flag is passed on; other details of the refresh result are dropped here.
    co_return result.ok;
}

namespace {

// The page's watch is the shop's poll: dropping it stops the poll.
struct PollWatch final : PaymentOrderWatch
{
    std::unique_ptr<OrderStatusPoll> poll;
};

} // namespace

std::unique_ptr<PaymentOrderWatch> ShopPaymentPageServices::watchOrderStatus(
    QString tradeno, std::function<void(const OrderStatus &)> onStatus, std::function<void()> onEnd)
{
    auto watch = std::make_unique<PollWatch>();
    // The poll handle must be stored in the watch, since a discarded handle would end the poll at
    // once.
    watch->poll = ShopService::instance().pollOrderStatus(tradeno, std::move(onStatus), std::move(onEnd));
    return watch;
}

QCoro::Task<std::optional<OrderStatus>> ShopPaymentPageServices::checkPendingOrderStatus()
{
    co_return co_await ShopService::instance().resumePendingOrder();
}

// The welcome page has gone home already: there is no stack of its own left to close.
void WelcomeShopEntry::openShopPage()
{
    openShop(m_container, {});
}

void LanShopEntry::openShop(QObject *item)
{
    openShopFrom(m_container, item);
}

} // namespace bw
