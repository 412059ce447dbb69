#pragma once

// The custom-plan balance purchase that survives a lost answer
// ("[SeatPurchase]", "[PendingPurchase]"): the purchase is recorded before it
// is sent and stays recorded until its outcome is known; the next shop entry
// asks the service about the key and finishes it, offers to resend the same
// request under the same key, or fences the key off with a cancel. Beside it
// the wait for a new plan to reach the account, shared by every purchase.

#include "models/records/shop_records.h"
#include "shop/purchase_flow_context.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

inline constexpr qint64 kSeatPurchaseResendWaitMs = 2000;
inline constexpr int kSeatPurchaseMaxResends = 2;

// The quote and what the user confirmed on the sheet.
struct SeatPurchaseRequest
{
    qint64 shopId = 0;
    QString planName;
    QString transitionToken;
    QString coupon;
    Fen expectedAmountFen = 0;
};

// What the checkout does with the two outcomes that are its own.
struct SeatPurchaseOutcomes
{
    std::function<QCoro::Task<>(QString planName)> onSuccess;
    std::function<QCoro::Task<>(ShopCallResult result)> onQuoteChanged;
};

// The balance way of the custom-plan checkout; authGeneration is the one of
// the tap on the buy button.
QCoro::Task<> runSeatPurchase(ShopFlowContextPtr context, SeatPurchaseRequest request, qint64 authGeneration,
                              SeatPurchaseOutcomes outcomes);

// One recovery at a time in the whole process; a call while one runs returns at once.
QCoro::Task<> checkPendingPurchaseOnce(ShopFlowContextPtr context);
QCoro::Task<> recoverPendingPurchase(ShopFlowContextPtr context);
QCoro::Task<> cancelPendingPurchase(ShopFlowContextPtr context, QString idemKey, qint64 authGeneration, bool notify);

// True when the account refresh after a purchase succeeded within the
// budget; shows the plan sync dialog meanwhile and closes it at the end.
QCoro::Task<bool> waitForPlanSync(ShopFlowContextPtr context);

// The result dialogs of the custom-plan recovery.
ShopDialogContent resumePurchaseDialog(Fen amount);
ShopDialogContent resubmitResultDialog(bool synced, const QString &planName);
ShopDialogContent earlierPurchaseDoneDialog(const QString &planName);

} // namespace bw
