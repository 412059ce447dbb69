#pragma once

// The shop page's purchases as the running app makes them: each shop page
// gets one purchase flow, so the flow's guard against a second start holds
// for every tap on that page, and the page's sheets, advice dialogs and
// split-order page answer the flow's questions. The confirmation and upgrade
// sheets resolve the flow's wait with the user's choice, or with nothing once
// they are dismissed or gone. The seat increase and the custom plan's page
// open over the page (enterprise_entry.h).

#include "shop/purchase_advice.h"
#include "shop/purchase_flow.h"
#include "shop/shop_purchase_entry.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace bw {

class ShopPageModel;

class ShopPagePurchases final : public PurchaseFlowPage, public PurchaseAdviceDialogs
{
public:
    ShopPagePurchases(ShopPageModel &page, ShopFlowContextPtr context);

    PurchaseFlow &flow() { return m_flow; }

    QCoro::Task<std::optional<PurchaseAdviceDecision>> adviseBeforePurchase(Plan plan) override;
    QCoro::Task<bool> trafficCheckAllows(Plan plan) override;
    QCoro::Task<std::optional<ConfirmedPurchase>> openPurchaseConfirm(Plan plan) override;
    QCoro::Task<std::optional<ConfirmedUpgrade>> openPlanUpgrade(Plan plan, UpgradePlan upgrade) override;
    void openCustomPlanPurchase(CustomPlanConfig config, qint64 shopId) override;
    QCoro::Task<qint64> prepareSplitOrder(QString coupon, QString payWay, qint64 planId) override;
    QCoro::Task<> openSplitOrderPage(qint64 intentId) override;
    QCoro::Task<> refreshPendingIntent() override;

    // The advice dialogs go to the page while it is there.
    bool attached() const override;
    QCoro::Task<std::optional<PlanAdviceDecision>> showDowngradeWarning(Plan plan, UpsellRules rules) override;
    QCoro::Task<std::optional<PlanAdviceDecision>> showUpgradeRecommendation(Plan plan, UpsellRules rules,
                                                                              QList<Plan> recommended) override;
    QCoro::Task<std::optional<PlanAdviceDecision>> showTrafficWarning(TrafficWarning warning, Plan plan) override;

private:
    QPointer<ShopPageModel> m_page;
    PurchaseFlow m_flow;
};

// Keeps a page's purchases for as long as the page lives; a flow still
// running when the page goes keeps them until it ends.
class ShopPagePurchasesAnchor final : public QObject
{
    Q_OBJECT

public:
    ShopPagePurchasesAnchor(std::shared_ptr<ShopPagePurchases> purchases, QObject *page);
    std::shared_ptr<ShopPagePurchases> purchases() const { return m_purchases; }

private:
    std::shared_ptr<ShopPagePurchases> m_purchases;
};

class FlowShopPurchaseEntry final : public ShopPurchaseEntry
{
public:
    // The flows' notices and dialogs; AppShopFlowContext over the page without one.
    using ContextFactory = std::function<ShopFlowContextPtr(QObject *page)>;
    explicit FlowShopPurchaseEntry(ContextFactory makeContext = {});

    void startPlanPurchase(ShopPageModel &page, const Plan &plan) override;
    void openUpgradeSheet(ShopPageModel &page, const Plan &plan, const UpgradePlan &option) override;
    void openSeatUpgrade(ShopPageModel &page, const SeatUpgradePreview &preview, Fen balance) override;
    void openCustomPlanPurchase(ShopPageModel &page, const CustomPlanConfig &config,
                                std::optional<qint64> shopId) override;

    // The page's purchases, made at its first purchase.
    std::shared_ptr<ShopPagePurchases> purchasesOf(ShopPageModel &page);

private:
    ContextFactory m_makeContext;
};

} // namespace bw
