#pragma once

// The shop against the in-process stand-in service on the fake clock, signed
// in as the demo account, with the shop's neighbours and the session's shop
// hooks as the app installs them.

#include "../account/stand_in_session_fixture.h"
#include "account/account_refresh.h"
#include "account/secure_storage.h"
#include "account/session_hooks.h"
#include "account/user_info.h"
#include "shop/shop_data.h"
#include "shop/shop_neighbours.h"
#include "shop/shop_service.h"
#include "support/service_request_log.h"

#include <QCoreApplication>

namespace bw::test {

struct ShopSessionHooks final : AccountSessionHooks
{
    QCoro::Task<bool> loadCatalog(bool force) override
    {
        co_return (co_await ShopData::instance().loadCatalog(force)).has_value();
    }
    void resetShopDataForAuthBoundary() override { ShopData::instance().resetShopDataForAuthBoundary(); }
    // The configuration leg is the subscription pipeline's, not the shop's.
    QCoro::Task<std::optional<QString>> fetchSubscriptionCoalesced() override { co_return std::nullopt; }
};

// The neighbours the shop's pages read as the app's do: the stored user and
// its plan; a shop shown counts its refresh instead of asking the service.
struct PageNeighbours final : ShopNeighbours
{
    qint64 cachedUserId() override { return userIdOfRecord(SecureStorage::getUserInfo()); }
    PlanSummary planSummaryOf(const UserInfo &user, qint64 remaining) override
    {
        return bw::planSummaryOf(user, std::nullopt, remaining);
    }
    QCoro::Task<> refreshForShopVisible() override
    {
        ++refreshes;
        co_return;
    }
    int refreshes = 0;
};

struct CachedUserNeighbours final : ShopNeighbours
{
    qint64 cachedUserId() override { return userIdOfRecord(SecureStorage::getUserInfo()); }
    QCoro::Task<bool> refreshAccountForPurchase() override
    {
        co_return (co_await AccountRefresh::instance().refresh(AccountRefreshReason::purchaseSuccess, true, true, true))
            .ok;
    }
};

inline const QString kDemoEmail = QStringLiteral("demo@brindlewave.test");
inline const QString kDemoPassword = QStringLiteral("demo-pass-2026");

class ShopStandInTest : public StandInSessionTest<SignInSession>
{
protected:
    void SetUp() override
    {
        StandInSessionTest<SignInSession>::SetUp();
        if (HasFatalFailure())
            return;
        ShopData::instance().resetShopDataForAuthBoundary();
        EnterpriseSeatService::instance().resetForTesting();
        ShopService::instance().setPollFetchForTesting({});
        signIn();
    }

    void TearDown() override
    {
        // Legs of a refresh still asking would land in the next case.
        EXPECT_TRUE(waitUntil([] { return ShopData::instance().legsInFlight() == 0; }));
        ShopData::instance().resetShopDataForAuthBoundary();
        ShopService::instance().setPollFetchForTesting({});
        StandInSessionTest<SignInSession>::TearDown();
    }

    void signIn()
    {
        const ApiEnvelope<Json> reply = runTask(auth().login(kDemoEmail, kDemoPassword));
        ASSERT_EQ(reply.code, 0) << reply.message.toStdString();
    }

    // Requests the service answered on path.
    int requests(const QString &path) const { return int(serviceRequestLog(service->requestLogPath(), path).size()); }
    QList<Json> sent(const QString &path) const { return serviceRequestLog(service->requestLogPath(), path); }

    // How many requests a fault rule has seen so far (it sees them on arrival,
    // before its delay).
    int seenByRule(int index = 0) const { return service->faults().toJson().at(index).value("seen", 0); }

    // Moves the fake clock on by ms in small steps, letting real events in between.
    void advance(qint64 ms, qint64 step = 100)
    {
        for (qint64 done = 0; done < ms; done += step) {
            fakeClock.advance(std::min(step, ms - done));
            QCoreApplication::processEvents();
        }
    }

    ShopSessionHooks hooks;
    CachedUserNeighbours neighbours;
    ScopedOverride<AccountSessionHooks *> useHooks{installedAccountSessionHooks(), &hooks};
    ScopedOverride<ShopNeighbours *> useNeighbours{installedShopNeighbours(), &neighbours};
};

inline const QString kPlansPath = QStringLiteral("/client-api/v1/shop/plans");
inline const QString kUpgradeInfoPath = QStringLiteral("/client-api/v1/shop/upgrade-info");
inline const QString kConfigPath = QStringLiteral("/client-api/v1/shop/custom-plan/config");
inline const QString kQuotePath = QStringLiteral("/client-api/v1/shop/custom-plan/quote");
inline const QString kPrepareOrderPath = QStringLiteral("/client-api/v1/shop/prepare-order");

} // namespace bw::test
