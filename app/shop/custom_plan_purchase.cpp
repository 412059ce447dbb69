/*
 * Sends a balance purchase under one idempotency key and, on a later check, settles a purchase
 * whose answer never arrived. The purchase path writes a local record, sends, and clears the
 * record only on a definite answer; the recovery path starts from the stored marker, asks for the
 * key's status and then reports, resends or cancels. Both act on an answer only while the page is
 * mounted and the session generation is the one they began with. Leaving early is therefore
 * harmless to the bookkeeping: the record stays and the next recovery picks it up. Clearing it any
 * earlier would lose the key that ties a resend to the first request.
 */
#include "shop/custom_plan_purchase.h"

#include "api/api_domain_catalog.h"
#include "api/session_fence.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "shop/custom_plan_purchase_store.h"
#include "shop/payment_controls.h"
#include "shop/shop_data.h"
#include "shop/shop_decode.h"
#include "shop/shop_neighbours.h"
#include "shop/shop_service.h"

#include <exception>

namespace bw {

namespace {

void seatPurchaseLog(const QString &text, LogLevel level = LogLevel::info)
{
    appLog(QStringLiteral("[SeatPurchase] ") + text, level);
}

void pendingLog(const QString &text, LogLevel level = LogLevel::info)
{
    appLog(QStringLiteral("[PendingPurchase] ") + text, level);
}

// Accepts a null context as "not mounted", so callers need no null check of their own.
bool mounted(const ShopFlowContextPtr &context)
{
    return context && context->mounted();
}

// Drops the text when the page is gone. That is why callers may use it straight after a co_await,
// such as the one that clears a record, without testing the page first.
void notice(const ShopFlowContextPtr &context, const QString &text, qint64 ms = kNoticeMs)
{
    if (mounted(context))
        context->showNotice(text, ms);
}

// Only tests and logs; the caller has to co_return on false. The stage goes into the log line to
// tell which step noticed the change.
bool checkoutSessionCurrent(qint64 generation, const char *stage)
{
    if (sessionFence().isSessionCurrent(generation))
        return true;
    seatPurchaseLog(QStringLiteral("auth session changed mid-flow (%1) — aborting").arg(QLatin1String(stage)));
    return false;
}

// The recovery twin of checkoutSessionCurrent. A false result must leave the local records
// untouched, as they belong to the session that was replaced.
bool recoverySessionCurrent(qint64 generation, const char *stage)
{
    if (sessionFence().isSessionCurrent(generation))
        return true;
    pendingLog(QStringLiteral("auth session changed mid-recovery (%1) — aborting, records kept").arg(QLatin1String(stage)));
    return false;
}

// Empty when the answer carries no data or the data is not a JSON object, so a failed call falls
// through the status comparisons below instead of throwing.
QString resultText(const ShopCallResult &r, const char *key)
{
    return r.data && r.data->is_object() ? shop_read::text(*r.data, key) : QString();
}

bool dataTrue(const ShopCallResult &r, const char *key)
{
    return r.data && r.data->is_object() && shop_read::trueOnly(*r.data, key);
}

// Takes the exception as a pointer so that it can be logged after the catch block has ended;
// anything not derived from std::exception gets a fixed text.
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Set before the first suspension of a recovery and lowered after it ends, so a second shop entry
// during an open resume dialog finds it true and starts nothing.
bool g_recoveryRunning = false;

// Runs detached from waitForPlanSync, where nobody awaits the task. An exception has to become
// false here, or the waiter would learn of the failure only when its time budget ran out.
QCoro::Task<> completeWithRefresh(OneShot<bool> done)
{
    bool ok = false;
    try {
        ok = co_await shopNeighbours().refreshAccountForPurchase();
    } catch (...) {
        ok = false;
    }
    done.complete(ok);
}

} // namespace

// The button keys are part of the contract: recoverPendingPurchase resends on "yes" and cancels on
// anything else.
ShopDialogContent resumePurchaseDialog(Fen amount)
{
    return {QStringLiteral("question"), QStringLiteral("有一笔未完成的购买"),
            QStringLiteral("您上次发起的余额购买(%1)因网络中断未确认结果。是否重新提交完成购买？\n\n"
                           "重新提交使用同一笔订单凭据,不会重复扣款。")
                .arg(formatYuan(amount)),
            {{QStringLiteral("放弃这笔"), false, QStringLiteral("no")},
             {QStringLiteral("重新提交"), true, QStringLiteral("yes")}},
            true};
}

// Both variants report a purchase that went through; synced false only means that the account
// refresh failed or overran its budget.
ShopDialogContent resubmitResultDialog(bool synced, const QString &planName)
{
    if (synced)
        return {QStringLiteral("success"), QStringLiteral("购买成功"), planName + QStringLiteral(" 已生效！"),
                {{QStringLiteral("好的"), true, QStringLiteral("ok")}}, true};
    return {QStringLiteral("waiting"), QStringLiteral("购买已受理"),
            planName + QStringLiteral(" 已开通，配置同步稍慢，稍后自动完成。"),
            {{QStringLiteral("好的"), true, QStringLiteral("ok")}}, true};
}

ShopDialogContent earlierPurchaseDoneDialog(const QString &planName)
{
    const QString text = planName.isEmpty()
                             ? QStringLiteral("您上次发起的购买已成功完成。如账户信息未更新,请下拉刷新。")
                             : planName + QStringLiteral(" 已购买成功。如账户信息未更新,请下拉刷新。");
    return {QStringLiteral("success"), QStringLiteral("上次购买已完成"), text,
            {{QStringLiteral("好的"), true, QStringLiteral("ok")}}, true};
}

// One key serves the first send and the resends, so the service can recognise them as the same
// purchase. A co_return before clearResolved leaves the record for recovery, even when the answer
// was a success that the page no longer waits for.
QCoro::Task<> runSeatPurchase(ShopFlowContextPtr context, SeatPurchaseRequest request, qint64 gen,
                              SeatPurchaseOutcomes outcomes)
{
    // The record is stored per user and recovery looks it up by the same id, so without a valid id
    // the purchase is refused before a key is made.
    const qint64 userId = shopNeighbours().cachedUserId();
    if (userId <= 0) {
        seatPurchaseLog(QStringLiteral("E4 blocked: cached user id unavailable"), LogLevel::warning);
        notice(context, QStringLiteral("账户信息加载中，请稍后再试或下拉刷新"));
        co_return;
    }
    const QString key = newIdempotencyKey();
    if (!checkoutSessionCurrent(gen, "before-pending-save"))
        co_return;
    PendingPurchaseRecord record;
    record.site = QString::fromLatin1(kApiSite);
    record.userId = userId;
    record.idemKey = key;
    record.shopId = request.shopId;
    record.coupon = request.coupon;
    record.transitionToken = request.transitionToken;
    record.expectedAmountFen = request.expectedAmountFen;
    // Hashed over exactly the four fields that are sent. Recovery uses the hash to prove that a
    // stored body is still the one belonging to the key.
    record.requestHash = purchaseRequestHash(record.shopId, record.coupon, record.transitionToken,
                                             record.expectedAmountFen);
    // The clock counts microseconds, the record milliseconds: 5,000,000 becomes 5,000.
    record.createdAtMs = clock().nowUs() / 1000;
    const PendingSaveResult saved = co_await PendingPurchaseStore::savePendingPurchase(record);
    if (!mounted(context))
        co_return;
    // Only ok goes on to the send. Paying without a stored record would leave a lost answer with
    // nothing to recover from, and an existing pending purchase must be settled before another
    // starts.
    switch (saved) {
    case PendingSaveResult::existingPending:
        notice(context, QStringLiteral("您有一笔尚未确认结果的购买，请返回商店页完成确认后再试"));
        co_return;
    case PendingSaveResult::storageCorrupt:
        notice(context, QStringLiteral("本地购买记录异常，暂无法发起购买；请联系客服核实是否有未完成订单"));
        co_return;
    case PendingSaveResult::ioError:
        notice(context, QStringLiteral("本地安全记录写入失败，已取消本次支付；请检查存储空间后重试"));
        co_return;
    case PendingSaveResult::ok:
        break;
    }
    notice(context, QStringLiteral("正在处理余额支付..."), 8000);
    // Tested again because saving suspended the coroutine, and the account may have changed
    // meanwhile.
    if (!checkoutSessionCurrent(gen, "before-E4-send"))
        co_return;
    ShopService &shop = ShopService::instance();
    ShopCallResult result = co_await shop.purchaseCustomPlan(record.shopId, record.coupon, record.transitionToken,
                                                             record.expectedAmountFen, key);
    // Code 1009 means the purchase is still being processed. With two resends and 2000 ms before
    // each, three answers of 1009 cost three sends and 4000 ms of waiting; the loop then ends and
    // the 1009 branch below keeps the record.
    for (int resends = 0; result.code == 1009 && resends < kSeatPurchaseMaxResends && mounted(context); ++resends) {
        co_await clock().sleep(kSeatPurchaseResendWaitMs);
        if (!mounted(context))
            co_return;
        if (!sessionFence().isSessionCurrent(gen)) {
            seatPurchaseLog(QStringLiteral("auth session changed mid-flow (retry-loop) — aborting"));
            co_return;
        }
        result = co_await shop.purchaseCustomPlan(record.shopId, record.coupon, record.transitionToken,
                                                  record.expectedAmountFen, key);
    }
    if (!mounted(context))
        co_return;
    // Takes down the 8-second progress notice first, so that it does not hide or outlast the
    // result.
    context->hideNotice();
    if (!checkoutSessionCurrent(gen, "after-E4"))
        co_return;
    if (result.code == 0) {
        // Cleared before the callback runs, so a page closed during the success steps does not
        // bring the finished purchase up again as pending.
        co_await PendingPurchaseStore::clearResolved(key);
        const QString name = resultText(result, "plan_name");
        if (mounted(context) && outcomes.onSuccess)
            co_await outcomes.onSuccess(name.isEmpty() ? request.planName : name);
        co_return;
    }
    if (result.code == 1009) {
        notice(context, QStringLiteral("正在处理您的购买请求，稍后进入商店页将自动确认结果"));
        co_return;
    }
    // No answer came back, so the money may or may not have moved. The record must stay, and the
    // user is told not to buy again.
    if (result.code == -1) {
        seatPurchaseLog(QStringLiteral("E4 transport-unknown, keeping recovery records idem=") + key, LogLevel::warning);
        notice(context, QStringLiteral("支付结果未知，进入商店页时将自动确认，请勿重复购买"));
        co_return;
    }
    // A final refusal: the key is finished and its record can go. Code 1013 goes to onQuoteChanged
    // instead of a notice; other codes show the service's message, or a text chosen by need_pay
    // when it is empty.
    if (isTerminalPersisted(result)) {
        co_await PendingPurchaseStore::clearResolved(key);
        if (!mounted(context))
            co_return;
        if (result.code == 1013) {
            if (outcomes.onQuoteChanged)
                co_await outcomes.onQuoteChanged(result);
            co_return;
        }
        QString text = result.message;
        if (text.isEmpty())
            text = dataTrue(result, "need_pay") ? QStringLiteral("余额不足，请先充值或选择其他支付方式")
                                                : QStringLiteral("购买失败，请稍后重试");
        notice(context, text);
        co_return;
    }
    // Any other code proves neither success nor refusal, so it is treated like a lost answer.
    seatPurchaseLog(QStringLiteral("E4 non-definitive failure code=%1, keeping recovery records idem=%2").arg(result.code).arg(key),
            LogLevel::warning);
    notice(context, QStringLiteral("提交结果未确认，进入商店页时将自动确认，请勿重复购买"));
}

QCoro::Task<> checkPendingPurchaseOnce(ShopFlowContextPtr context)
{
    if (g_recoveryRunning)
        co_return;
    // The catch keeps an exception from skipping the reset below; with the flag left true, no
    // further recovery would run in this process.
    g_recoveryRunning = true;
    std::exception_ptr failure;
    try {
        co_await recoverPendingPurchase(context);
    } catch (...) {
        failure = std::current_exception();
    }
    g_recoveryRunning = false;
    if (failure)
        pendingLog(QStringLiteral("recovery check failed: ") + errorText(failure), LogLevel::warning);
}

// Marker and full record are read separately: the marker is enough to ask for the status or
// cancel, while a resend also needs the record's body. Unclear answers return without clearing
// anything, so the next check can ask again.
QCoro::Task<> recoverPendingPurchase(ShopFlowContextPtr context)
{
    const qint64 gen = sessionFence().authGeneration();
    const qint64 userId = shopNeighbours().cachedUserId();
    if (userId <= 0)
        co_return;
    const MarkerLookupResult lookup = PendingPurchaseStore::loadOwnPurchaseMarker(userId);
    if (lookup.lookup == MarkerLookup::corrupt) {
        notice(context, QStringLiteral("本地购买记录异常，如有未完成的订单请联系客服核实"));
        co_return;
    }
    if (lookup.lookup == MarkerLookup::absent || !lookup.marker)
        co_return;
    const PendingPurchaseMarker marker = *lookup.marker;
    const QString key = marker.idemKey;
    const ShopCallResult status = co_await EnterpriseSeatService::instance().purchaseStatus(key);
    if (!mounted(context))
        co_return;
    if (!recoverySessionCurrent(gen, "after-E7"))
        co_return;
    if (status.code == -1)
        co_return;
    const QString state = resultText(status, "status");
    pendingLog(QStringLiteral("recovery idem=%1 status=%2").arg(key, state));

    // The purchase had gone through. The record is cleared and the catalog invalidated even if the
    // page closes meanwhile; only the dialog depends on it.
    if (state == QLatin1String("done")) {
        QString plan;
        if (status.data && status.data->is_object())
            if (const auto it = status.data->find("response"); it != status.data->end() && it->is_object())
                plan = shop_read::text(*it, "plan_name");
        co_await PendingPurchaseStore::clearResolved(key);
        ShopData::instance().invalidateCatalog();
        if (mounted(context))
            (void)co_await context->showDialog(earlierPurchaseDoneDialog(plan));
        co_return;
    }
    if (state == QLatin1String("processing")) {
        notice(context, QStringLiteral("您有一笔购买正在处理中，请稍后刷新查看"));
        co_return;
    }
    if (state == QLatin1String("closed")) {
        co_await PendingPurchaseStore::clearResolved(key);
        notice(context, QStringLiteral("您有一笔未完成的购买已关闭；如需购买请重新发起"));
        co_return;
    }
    const bool retryable = dataTrue(status, "can_retry_same_key");
    // A stale purchase that may not be resent under its key is cancelled without asking. A stale
    // one that may, and a key the service does not know, go on to the resend offer.
    if (state == QLatin1String("stale") && !retryable) {
        co_await cancelPendingPurchase(context, key, gen, true);
        co_return;
    }
    if (state != QLatin1String("stale") && state != QLatin1String("not_found"))
        co_return;

    std::optional<PendingPurchaseRecord> record = PendingPurchaseStore::loadPendingPurchaseRecord(userId);
    // The body must carry the marker's key and hash, and then still match its own hash. Sending a
    // different body under this key would no longer be the same request, so a mismatch counts as
    // no record and leads to a cancel.
    if (record && (record->idemKey != key || record->requestHash != marker.requestHash)) {
        pendingLog(QStringLiteral("sensitive/marker mismatch (%1 vs %2) — treating as absent").arg(record->idemKey, key),
                   LogLevel::warning);
        record.reset();
    }
    if (record && !hashHolds(*record)) {
        pendingLog(QStringLiteral("sensitive body/hash integrity FAILED idem=%1 — treating as absent").arg(key),
                   LogLevel::warning);
        record.reset();
    }
    if (!mounted(context))
        co_return;
    if (!record) {
        co_await cancelPendingPurchase(context, key, gen, true);
        co_return;
    }
    const QString answer = co_await context->showDialog(resumePurchaseDialog(record->expectedAmountFen));
    if (!mounted(context))
        co_return;
    if (!recoverySessionCurrent(gen, "after-resume-dialog"))
        co_return;
    // The user has just declined, so notify is false and the cancel shows no notice.
    if (answer != QLatin1String("yes")) {
        co_await cancelPendingPurchase(context, key, gen, false);
        co_return;
    }
    // Sent once, with the stored fields and the old key; a 1009 here is not retried but left to
    // the next check.
    const ShopCallResult result = co_await ShopService::instance().purchaseCustomPlan(
        record->shopId, record->coupon, record->transitionToken, record->expectedAmountFen, key);
    if (!mounted(context))
        co_return;
    if (!recoverySessionCurrent(gen, "after-resume-E4"))
        co_return;
    if (result.code == 0) {
        co_await PendingPurchaseStore::clearResolved(key);
        ShopData::instance().invalidateCatalog();
        if (!mounted(context))
            co_return;
        const bool synced = co_await waitForPlanSync(context);
        const QString name = resultText(result, "plan_name");
        if (mounted(context))
            (void)co_await context->showDialog(resubmitResultDialog(synced, name.isEmpty() ? QStringLiteral("套餐") : name));
        co_return;
    }
    if (result.code == 1009) {
        notice(context, QStringLiteral("订单正在处理中，请稍后刷新查看结果"));
        co_return;
    }
    if (result.code == -1) {
        pendingLog(QStringLiteral("resume transport-unknown, keeping records idem=") + key, LogLevel::warning);
        notice(context, QStringLiteral("提交结果未知，稍后进入商店页将自动确认，请勿重复购买"));
        co_return;
    }
    if (isTerminalPersisted(result)) {
        co_await PendingPurchaseStore::clearResolved(key);
        notice(context, result.message.isEmpty() ? QStringLiteral("订单条件已变化，请重新发起购买") : result.message);
        co_return;
    }
    pendingLog(QStringLiteral("resume non-definitive failure code=%1, keeping records idem=%2").arg(result.code).arg(key),
               LogLevel::warning);
    notice(context, QStringLiteral("提交结果未确认，稍后进入商店页将自动确认，请勿重复购买"));
}

// Clears the record only once the service confirms "cancelled". Until then the first request could
// still take effect, so a failed or unclear cancel keeps it.
QCoro::Task<> cancelPendingPurchase(ShopFlowContextPtr context, QString key, qint64 gen, bool notify)
{
    if (!recoverySessionCurrent(gen, "before-E8"))
        co_return;
    const ShopCallResult result = co_await EnterpriseSeatService::instance().cancelCustomPurchase(key);
    if (!mounted(context))
        co_return;
    if (!recoverySessionCurrent(gen, "after-E8"))
        co_return;
    const QString state = resultText(result, "status");
    if (result.code == 0 && state == QLatin1String("cancelled")) {
        co_await PendingPurchaseStore::clearResolved(key);
        if (notify)
            notice(context, QStringLiteral("您有一笔未完成的购买已取消；如需购买请重新发起"));
        co_return;
    }
    // The purchase finished before the cancel arrived. Keeping the record lets the next recovery
    // read "done" and show the user that it succeeded.
    if (result.code == 0 && state == QLatin1String("done")) {
        pendingLog(QStringLiteral("cancel found DONE — keeping records idem=") + key);
        co_return;
    }
    pendingLog(QStringLiteral("cancel fence not placed (code=%1 status=%2) — keeping records idem=%3")
                   .arg(result.code)
                   .arg(state, key),
               LogLevel::warning);
}

// The refresh and a timer race to complete the same one-shot, and the first decides the result.
// Running out of budget does not stop the refresh, only the wait for it.
QCoro::Task<bool> waitForPlanSync(ShopFlowContextPtr context)
{
    if (!mounted(context))
        co_return false;
    OneShot<bool> done;
    (void)completeWithRefresh(done);
    std::unique_ptr<Timer> budget = clock().singleShot(kPlanSyncBudgetMs, [done]() mutable { done.complete(false); });
    // The task starts running at the call, so a refresh that finishes without suspending has
    // already settled the result and no dialog needs to flash up.
    if (!done.isSettled())
        context->showPlanSyncDialog(clock().monotonicMs(), kPlanSyncBudgetMs);
    const bool synced = co_await done;
    budget.reset();
    if (mounted(context))
        context->closePlanSyncDialog();
    co_return synced;
}

} // namespace bw
