#include "shop/shop_page_purchases.h"

#include "models/records/app_log.h"
#include "platform/one_shot.h"
#include "shop/enterprise_entry.h"
#include "shop/purchase_flow_app_context.h"
#include "shop/purchase_intent_service.h"
#include "shop/purchase_sheets.h"
#include "shop/shop_page_model.h"
#include "shop/split_order_services.h"

#include <QCoreApplication>

namespace bw {

namespace {

PurchaseAdvice adviceOf(PlanAdviceAction action)
{
    switch (action) {
    case PlanAdviceAction::cancel:
        return PurchaseAdvice::cancel;
    case PlanAdviceAction::switchPlan:
        return PurchaseAdvice::switchPlan;
    case PlanAdviceAction::proceed:
        break;
    }
    return PurchaseAdvice::proceed;
}

// Settles the wait with nothing once the sheet closed without a choice. The
// close comes before the choice, so the check waits for the loop's next turn;
// a sheet that goes away unanswered settles it too.
template <typename T>
void settleWhenClosed(QObject *sheet, OneShot<std::optional<T>> chosen)
{
    const auto nothing = [chosen]() mutable {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [chosen]() mutable { (void)chosen.complete(std::nullopt); },
            Qt::QueuedConnection);
    };
    QObject::connect(sheet, &QObject::destroyed, QCoreApplication::instance(), nothing);
    if (auto *confirm = qobject_cast<PurchaseConfirmModel *>(sheet))
        QObject::connect(confirm, &PurchaseConfirmModel::closeRequested, QCoreApplication::instance(), nothing);
    else if (auto *upgrade = qobject_cast<PlanUpgradeModel *>(sheet))
        QObject::connect(upgrade, &PlanUpgradeModel::closeRequested, QCoreApplication::instance(), nothing);
}

} // namespace

ShopPagePurchases::ShopPagePurchases(ShopPageModel &page, ShopFlowContextPtr context)
    : m_page(&page), m_flow(std::move(context), *this)
{
}

bool ShopPagePurchases::attached() const
{
    return m_page && m_page->isAttached();
}

QCoro::Task<std::optional<PurchaseAdviceDecision>> ShopPagePurchases::adviseBeforePurchase(Plan plan)
{
    if (!attached())
        co_return PurchaseAdviceDecision{PurchaseAdvice::cancel, std::nullopt};
    const std::optional<ShopCatalog> catalog = m_page->catalog();
    const QList<Plan> all = catalog ? allPlansOf(*catalog) : QList<Plan>{};
    const UpsellRules rules = catalog ? catalog->upsell : UpsellRules{};
    std::optional<PlanAdviceDecision> decision;
    try {
        decision = co_await bw::adviseBeforePurchase(all, plan, rules, *this);
    } catch (const std::exception &e) {
        // Rules the service sent in a form we cannot read end the attempt quietly.
        appLog(QStringLiteral("[Purchase] advice failed: ") + QString::fromUtf8(e.what()), LogLevel::warning);
        co_return PurchaseAdviceDecision{PurchaseAdvice::cancel, std::nullopt};
    }
    if (!decision)
        co_return std::nullopt;
    co_return PurchaseAdviceDecision{adviceOf(decision->action), decision->plan};
}

QCoro::Task<bool> ShopPagePurchases::trafficCheckAllows(Plan plan)
{
    const std::optional<PlanAdviceDecision> decision = co_await checkTrafficBeforePurchase(plan, *this);
    co_return !decision || decision->action != PlanAdviceAction::cancel;
}

QCoro::Task<std::optional<ConfirmedPurchase>> ShopPagePurchases::openPurchaseConfirm(Plan plan)
{
    if (!attached())
        co_return std::nullopt;
    OneShot<std::optional<ConfirmedPurchase>> chosen;
    PurchaseConfirmModel *sheet =
        m_page->openPurchaseConfirm(plan, [chosen](QString way, QString coupon, Fen amount) mutable {
            (void)chosen.complete(ConfirmedPurchase{way, coupon, amount});
        });
    if (!sheet)
        co_return std::nullopt;
    settleWhenClosed(sheet, chosen);
    co_return co_await chosen;
}

QCoro::Task<std::optional<ConfirmedUpgrade>> ShopPagePurchases::openPlanUpgrade(Plan, UpgradePlan upgrade)
{
    if (!attached())
        co_return std::nullopt;
    OneShot<std::optional<ConfirmedUpgrade>> chosen;
    PlanUpgradeModel *sheet = m_page->openUpgradeConfirm(upgrade, [chosen](QString way, QString coupon) mutable {
        (void)chosen.complete(ConfirmedUpgrade{way, coupon});
    });
    if (!sheet)
        co_return std::nullopt;
    settleWhenClosed(sheet, chosen);
    co_return co_await chosen;
}

void ShopPagePurchases::openCustomPlanPurchase(CustomPlanConfig config, qint64 shopId)
{
    if (attached())
        shopPurchaseEntry().openCustomPlanPurchase(*m_page, config, shopId);
}

QCoro::Task<qint64> ShopPagePurchases::prepareSplitOrder(QString coupon, QString payWay, qint64 planId)
{
    try {
        const std::optional<SplitPaymentIntent> intent =
            co_await PurchaseIntentService::instance().prepareSplitOrder(planId, payWay, coupon);
        co_return intent ? intent->intentId : 0;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[Purchase] split order failed: ") + QString::fromUtf8(e.what()), LogLevel::warning);
    }
    co_return 0;
}

QCoro::Task<> ShopPagePurchases::openSplitOrderPage(qint64 intentId)
{
    co_await bw::openSplitOrderPage(m_page.data(), intentId);
}

QCoro::Task<> ShopPagePurchases::refreshPendingIntent()
{
    (void)co_await PurchaseIntentService::instance().currentPendingIntent();
}

QCoro::Task<std::optional<PlanAdviceDecision>> ShopPagePurchases::showDowngradeWarning(Plan plan, UpsellRules rules)
{
    if (!attached())
        co_return std::nullopt;
    co_return co_await m_page->showDowngradeWarning(std::move(plan), std::move(rules));
}

QCoro::Task<std::optional<PlanAdviceDecision>> ShopPagePurchases::showUpgradeRecommendation(Plan plan, UpsellRules rules,
                                                                                             QList<Plan> recommended)
{
    if (!attached())
        co_return std::nullopt;
    co_return co_await m_page->showUpgradeRecommendation(std::move(plan), std::move(rules), std::move(recommended));
}

QCoro::Task<std::optional<PlanAdviceDecision>> ShopPagePurchases::showTrafficWarning(TrafficWarning warning, Plan plan)
{
    if (!attached())
        co_return std::nullopt;
    co_return co_await m_page->showTrafficWarning(std::move(warning), std::move(plan));
}

ShopPagePurchasesAnchor::ShopPagePurchasesAnchor(std::shared_ptr<ShopPagePurchases> purchases, QObject *page)
    : QObject(page), m_purchases(std::move(purchases))
{
}

FlowShopPurchaseEntry::FlowShopPurchaseEntry(ContextFactory makeContext) : m_makeContext(std::move(makeContext))
{
    if (!m_makeContext)
        m_makeContext = [](QObject *page) { return std::make_shared<AppShopFlowContext>(page); };
}

std::shared_ptr<ShopPagePurchases> FlowShopPurchaseEntry::purchasesOf(ShopPageModel &page)
{
    if (auto *anchor = page.findChild<ShopPagePurchasesAnchor *>(QString(), Qt::FindDirectChildrenOnly))
        return anchor->purchases();
    auto purchases = std::make_shared<ShopPagePurchases>(page, m_makeContext(&page));
    new ShopPagePurchasesAnchor(purchases, &page);
    return purchases;
}

void FlowShopPurchaseEntry::startPlanPurchase(ShopPageModel &page, const Plan &plan)
{
    if (!page.isAttached())
        return;
    [](std::shared_ptr<ShopPagePurchases> purchases, Plan chosen) -> QCoro::Task<> {
        (void)co_await purchases->flow().startPlanPurchase(std::move(chosen));
    }(purchasesOf(page), plan);
}

void FlowShopPurchaseEntry::openUpgradeSheet(ShopPageModel &page, const Plan &plan, const UpgradePlan &option)
{
    if (!page.isAttached())
        return;
    [](std::shared_ptr<ShopPagePurchases> purchases, Plan chosen, UpgradePlan target) -> QCoro::Task<> {
        (void)co_await purchases->flow().openUpgradeSheet(std::move(chosen), std::move(target));
    }(purchasesOf(page), plan, option);
}

void FlowShopPurchaseEntry::openSeatUpgrade(ShopPageModel &page, const SeatUpgradePreview &preview, Fen balance)
{
    if (page.isAttached())
        QCoro::Task<> shown = openSeatUpgradeFrom(page, preview, balance, m_makeContext(&page));
}

void FlowShopPurchaseEntry::openCustomPlanPurchase(ShopPageModel &page, const CustomPlanConfig &config,
                                                   std::optional<qint64> shopId)
{
    if (page.isAttached())
        QCoro::Task<> shown = openCustomPlanPurchaseFrom(page, config, shopId);
}

} // namespace bw
