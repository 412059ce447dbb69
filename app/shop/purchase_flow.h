#pragma once

// The shop page's purchase of a listed plan or a plan upgrade ("[Purchase]",
// "[Upgrade]"): from the tap on a plan card through the advice, the traffic
// check and the confirmation sheet to one of three ways of paying, the
// account balance, one payment on a payment page, or several payments of a
// split intent, ending in a result dialog or a notice.
//
// A flow never starts twice from one tap sequence: while a flow of the page
// runs, from the tap to its last dialog, further buy and upgrade taps are
// ignored. A balance purchase whose reply does not say whether it charged
// says so and asks the user not to buy again instead of reporting a plain
// failure; the plan is then held (unsettled_charges.h), on every page, until
// the account shows whether the charge was made, and a charge that shows
// ends as a purchase that went through. Whatever a flow could not read ends
// it with a notice and a log line, never silently.

#include "models/records/shop_records.h"
#include "shop/payment_controls.h"
#include "shop/purchase_flow_context.h"
#include "shop/unsettled_charges.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

enum class PurchaseAdvice { proceed, switchPlan, cancel };
struct PurchaseAdviceDecision
{
    PurchaseAdvice advice = PurchaseAdvice::proceed;
    // For switchPlan: the plan to buy instead.
    std::optional<Plan> plan;
};

// What the confirmation sheet hands back after it closed itself.
struct ConfirmedPurchase
{
    QString payWay;
    QString coupon;
    // What the sheet showed as payable (after a valid coupon).
    Fen amount = 0;
};

struct ConfirmedUpgrade
{
    QString payWay;
    QString coupon;
};

// The shop page's side of the flow: its sheets, advice and pages.
class PurchaseFlowPage
{
public:
    virtual ~PurchaseFlowPage() = default;
    // Nothing when there is no decision.
    virtual QCoro::Task<std::optional<PurchaseAdviceDecision>> adviseBeforePurchase(Plan plan) = 0;
    // False when the user cancelled at the traffic warning.
    virtual QCoro::Task<bool> trafficCheckAllows(Plan plan) = 0;
    // The confirmation sheet; nothing when it was dismissed.
    virtual QCoro::Task<std::optional<ConfirmedPurchase>> openPurchaseConfirm(Plan plan) = 0;
    virtual QCoro::Task<std::optional<ConfirmedUpgrade>> openPlanUpgrade(Plan plan, UpgradePlan upgrade) = 0;
    virtual void openCustomPlanPurchase(CustomPlanConfig config, qint64 shopId) = 0;
    // The new intent's id; 0 or less when none came back.
    virtual QCoro::Task<qint64> prepareSplitOrder(QString coupon, QString payWay, qint64 planId) = 0;
    // Pushes the split-order page and waits until it is closed.
    virtual QCoro::Task<> openSplitOrderPage(qint64 intentId) = 0;
    virtual QCoro::Task<> refreshPendingIntent() = 0;
};

// How a payment ended, for the page that started it.
enum class PurchaseOutcome {
    none,         // nothing was paid: declined, dismissed, ignored or the page left
    succeeded,    // paid and the plan reached the account
    accepted,     // paid; the plan is still on its way
    processing,   // paid on a payment page, not confirmed yet
    fulfilFailed, // paid, the plan could not be opened
    failed,       // refused; a notice said why
    unknown,      // a balance charge whose answer was lost
    split,        // the split-order page was shown and closed
};

class PurchaseFlow final
{
public:
    PurchaseFlow(ShopFlowContextPtr context, PurchaseFlowPage &page);
    ~PurchaseFlow();

    // True from a buy or upgrade tap until its flow ends.
    bool running() const { return m_running; }

    // A plan card's buy action.
    QCoro::Task<PurchaseOutcome> startPlanPurchase(Plan plan);
    // A plan card's upgrade action.
    QCoro::Task<PurchaseOutcome> openUpgradeSheet(Plan plan, UpgradePlan upgrade);
    // The payment of a confirmed plan, by way and amount.
    QCoro::Task<PurchaseOutcome> onPurchaseConfirmed(Plan plan, ConfirmedPurchase choice);

private:
    // At most one flow of the page at a time: a tap while one runs is logged and ignored.
    QCoro::Task<PurchaseOutcome> runAlone(QString ignoredLine, std::function<QCoro::Task<PurchaseOutcome>()> run);
    // What the flow throws ends it as failed, with stopped().
    QCoro::Task<PurchaseOutcome> caught(std::function<QCoro::Task<PurchaseOutcome>()> run);
    QCoro::Task<PurchaseOutcome> runPlanPurchase(Plan plan);
    QCoro::Task<PurchaseOutcome> runUpgrade(Plan plan, UpgradePlan upgrade);
    QCoro::Task<PurchaseOutcome> payConfirmed(Plan plan, ConfirmedPurchase choice);
    // A notice and true when an earlier charge of the plan is still open.
    bool heldBack(qint64 planId, const QString &planName);
    void stopped(const QString &why);
    QCoro::Task<PurchaseOutcome> purchaseByBalance(Plan plan, QString coupon, Fen amount);
    QCoro::Task<PurchaseOutcome> purchaseDirect(Plan plan, QString payWay, QString coupon);
    QCoro::Task<PurchaseOutcome> purchaseBySplit(Plan plan, QString payWay, QString coupon, Fen amount, int payments);
    QCoro::Task<PurchaseOutcome> purchaseUpgrade(UpgradePlan upgrade, QString payWay, QString coupon, Fen quoted,
                                                 int attempt);
    QCoro::Task<PurchaseOutcome> followPreparedOrder(PreparedOrder order, bool upgrade);
    QCoro::Task<PurchaseOutcome> showPurchaseOutcome(OrderStatus status, bool upgrade);
    bool attached() const;

    ShopFlowContextPtr m_context;
    PurchaseFlowPage &m_page;
    bool m_running = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

ShopDialogContent splitConfirmDialog(Fen amount, int payments);
ShopDialogContent quoteChangedDialog(Fen quoted, Fen actual);
ShopDialogContent processingDialog();
ShopDialogContent fulfilFailedDialog();
ShopDialogContent purchaseResultDialog(bool synced, bool upgrade, const QString &planName);
ShopDialogContent balanceResultDialog(bool synced, const QString &planName);

inline const QString kPurchaseStoppedText = QStringLiteral("购买未完成，请稍后重试");

} // namespace bw
