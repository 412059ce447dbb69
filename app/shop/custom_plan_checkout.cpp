// The custom plan page's checkout: what the buy button runs. Before anything
// is paid it settles an unresolved balance purchase of this account on this
// page and makes sure no split payment is running; a larger team is confirmed
// once more, and the quote is taken again after every wait. Each run pays one
// way once and may re-quote once when the service says the price moved.

#include "api/session_fence.h"
#include "models/records/app_log.h"
#include "models/values/money.h"
#include "shop/custom_plan_page.h"
#include "shop/custom_plan_purchase.h"
#include "shop/custom_plan_purchase_store.h"
#include "shop/purchase_intent_service.h"
#include "shop/shop_data.h"
#include "shop/shop_decode.h"
#include "shop/shop_neighbours.h"
#include "shop/shop_service.h"

#include <exception>

namespace bw {

namespace {

// Missing data, data that is not an object and a field on which shop_read throws all come back as
// an empty string, so callers test for empty and need no try of their own.
QString dataText(const ShopCallResult &r, const char *key)
{
    if (!r.data || !r.data->is_object())
        return {};
    try {
        return shop_read::text(*r.data, key);
    } catch (const std::exception &) {
        return {};
    }
}

// The numeric counterpart, with 0 for whatever cannot be read. Callers therefore treat 0 as no id:
// payBySplit opens a split order only when intent_id is above 0.
qint64 dataInteger(const ShopCallResult &r, const char *key)
{
    if (!r.data || !r.data->is_object())
        return 0;
    try {
        return shop_read::integer(*r.data, key, 0);
    } catch (const std::exception &) {
        return 0;
    }
}

} // namespace

// Wraps one checkout run in the busy flag, which blocks the slider and a second purchase until the
// run ends.
QCoro::Task<> CustomPlanPageModel::startPurchase()
{
    if (m_busy)
        co_return;
    m_busy = true;
    emit changed();
    // The page can be destroyed while the flow waits. This copy of m_alive lives in the coroutine
    // frame and can still be read then; it has to be tested before m_open, a member that is gone
    // with the page.
    const auto alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await runCheckoutFlow();
    } catch (...) {
        // Kept and thrown again only after m_busy is cleared; otherwise a failed run would leave
        // the page busy for good.
        failure = std::current_exception();
    }
    if (*alive && m_open) {
        m_busy = false;
        emit changed();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> CustomPlanPageModel::runCheckoutFlow()
{
    // Taken before the first wait. The later session checks compare against this generation, so a
    // run begun under one session does not go on to pay under another.
    const qint64 gen = sessionFence().authGeneration();
    const auto alive = m_alive;
    std::optional<CustomPlanQuote> quote = validQuote();
    if (!quote) {
        refetchQuote();
        co_return;
    }

    const qint64 userId = shopNeighbours().cachedUserId();
    // With a cached user id below 1 no marker is looked up and the flow goes on as if there were
    // none. A corrupt marker stops it, because it cannot tell whether an order is still open.
    const MarkerLookup marker =
        userId >= 1 ? PendingPurchaseStore::loadOwnPurchaseMarker(userId).lookup : MarkerLookup::absent;
    if (marker == MarkerLookup::corrupt) {
        showPageNotice(QStringLiteral("本地购买记录异常，暂无法发起购买；请联系客服核实是否有未完成订单"));
        co_return;
    }
    if (marker == MarkerLookup::found) {
        co_await checkPendingPurchaseOnce(m_context);
        if (!*alive || !mounted())
            co_return;
        // The marker is read again instead of assuming that the check settled it. Only absent lets
        // the run continue; still found and now corrupt both stop it.
        if (PendingPurchaseStore::loadOwnPurchaseMarker(userId).lookup != MarkerLookup::absent) {
            showPageNotice(QStringLiteral("您有一笔尚未确认结果的购买，请先完成确认后再发起新的购买"));
            co_return;
        }
    }

    const IntentProbeResult probe = co_await PurchaseIntentService::instance().refreshPendingIntent();
    if (!*alive || !mounted())
        co_return;
    // A failed probe stops the run just as a pending order does, since nothing then shows that no
    // split payment is running. An intent whose status is not pending lets it go on.
    if (probe.kind == IntentProbeKind::failed) {
        showPageNotice(QStringLiteral("暂时无法确认您是否有进行中的分笔订单，请检查网络后重试"));
        co_return;
    }
    if (probe.intent && probe.intent->status == QLatin1String("pending")) {
        setPendingSplitIntent(probe.intent);
        showPageNotice(QStringLiteral("您有进行中的分笔订单，请先完成或取消后再购买"));
        co_return;
    }

    // This change forfeits the days left on the old plan, hence the extra question. dialog() gives
    // an empty string when it cannot be shown, so only an explicit yes continues.
    if (quote->transitionType == SeatTransition::upsizeOverride) {
        const QString answer = co_await dialog(seatChangeDialog(*quote));
        if (!*alive || !mounted() || answer != QLatin1String("yes"))
            co_return;
    }

    // The copy taken at the top may have expired or been replaced during the waits, so the sheet
    // gets the current quote. With none left, changed() makes the view read the quote's state
    // again.
    quote = validQuote();
    if (!quote) {
        showPageNotice(QStringLiteral("报价已过期，请重新获取"));
        emit changed();
        co_return;
    }

    const std::optional<CheckoutChoice> choice = co_await openCustomPlanConfirmSheet(*quote, currentBalance());
    if (!*alive || !choice || !mounted())
        co_return;
    if (authChangedDuringCheckout(gen, "after-confirm-sheet"))
        co_return;

    // One automatic re-quote per press of the buy button.
    m_quoteRetryBudget = 1;
    switch (choice->way) {
    case PaymentWay::balance: {
        SeatPurchaseRequest request{quote->shopId, quote->name, quote->transitionToken, choice->coupon,
                                    choice->expectedAmountFen};
        // A lambda that is a coroutine reads its captures from the lambda object, not from its own
        // frame; outcomes stays in this frame until runSeatPurchase is done. Both lambdas test
        // alive before they use this.
        SeatPurchaseOutcomes outcomes;
        outcomes.onSuccess = [this, alive](QString planName) -> QCoro::Task<> {
            if (*alive)
                co_await finishCustomPurchase(std::move(planName));
        };
        outcomes.onQuoteChanged = [this, alive](ShopCallResult result) -> QCoro::Task<> {
            if (*alive)
                co_await handleQuoteChanged(std::move(result));
        };
        co_await runSeatPurchase(m_context, request, gen, outcomes);
        break;
    }
    case PaymentWay::direct:
        co_await payDirect(*quote, *choice, gen);
        break;
    case PaymentWay::split:
        co_await payBySplit(*quote, *choice, gen);
        break;
    case PaymentWay::none:
        break;
    }
}

QCoro::Task<> CustomPlanPageModel::payBySplit(CustomPlanQuote quote, CheckoutChoice choice, qint64 gen)
{
    const auto alive = m_alive;
    const QString answer = co_await dialog(splitLimitDialog(choice.expectedAmountFen, m_config.splitThresholdFen));
    if (!*alive || !mounted() || answer != QLatin1String("yes"))
        co_return;
    if (authChangedDuringCheckout(gen, "before-E6"))
        co_return;
    showPageNotice(QStringLiteral("正在创建分笔订单..."), 8000);
    const ShopCallResult r = co_await PurchaseIntentService::instance().prepareCustomSplitOrder(
        quote.shopId, choice.payType, choice.coupon, quote.transitionToken, choice.expectedAmountFen);
    if (!*alive || !mounted())
        co_return;
    // Hidden before the session check, so the progress text does not linger when the run ends
    // there.
    if (m_context)
        m_context->hideNotice();
    if (authChangedDuringCheckout(gen, "after-E6"))
        co_return;
    if (r.code == 0 && r.data) {
        // A body that cannot be decoded leaves intent empty and ends in the same failure notice as
        // an id of 0.
        std::optional<SplitPaymentIntent> intent;
        try {
            intent = decodeSplitPaymentIntent(*r.data);
        } catch (const std::exception &) {
        }
        if (intent && intent->intentId > 0)
            co_await openSplitOrderPage(intent->intentId);
        else
            showPageNotice(QStringLiteral("创建分笔订单失败，请稍后重试或联系客服"));
        co_return;
    }
    if (r.code == 1013) {
        co_await handleQuoteChanged(r);
        co_return;
    }
    // Code 0 without data also gets this far; dataText then gives an empty string and the general
    // failure notice below is shown.
    if (dataText(r, "next_action") == QLatin1String("continue_or_contact_support")) {
        const qint64 intentId = dataInteger(r, "intent_id");
        const QString pressed = co_await dialog(splitRunningDialog(r.message, intentId));
        if (*alive && mounted() && pressed == QLatin1String("view") && intentId > 0)
            co_await openSplitOrderPage(intentId);
        co_return;
    }
    showPageNotice(r.message.isEmpty() ? QStringLiteral("创建分笔订单失败，请稍后重试") : r.message);
}

QCoro::Task<> CustomPlanPageModel::payDirect(CustomPlanQuote quote, CheckoutChoice choice, qint64 gen)
{
    const auto alive = m_alive;
    if (authChangedDuringCheckout(gen, "before-E5"))
        co_return;
    showPageNotice(QStringLiteral("正在创建订单..."), 8000);
    const ShopCallResult r = co_await ShopService::instance().prepareCustomOrder(
        quote.shopId, choice.payType, choice.coupon, quote.transitionToken, choice.expectedAmountFen);
    if (!*alive || !mounted())
        co_return;
    if (m_context)
        m_context->hideNotice();
    if (authChangedDuringCheckout(gen, "after-E5"))
        co_return;
    if (r.code != 0) {
        if (r.code == 1013)
            co_await handleQuoteChanged(r);
        else
            showPageNotice(r.message.isEmpty() ? QStringLiteral("创建订单失败，请稍后重试") : r.message);
        co_return;
    }
    const QString url = r.data ? buildCheckoutUrl(*r.data) : QString();
    if (url.isEmpty()) {
        showPageNotice(QStringLiteral("创建订单失败，请稍后重试"));
        co_return;
    }
    const QString planName = dataText(r, "plan_name").isEmpty() ? quote.name : dataText(r, "plan_name");
    // The hook is copied into the frame because the page, and m_hooks with it, may be destroyed
    // while the payment is awaited.
    const auto wait = m_hooks.waitForPayment;
    const std::optional<OrderStatus> status =
        co_await wait(url, dataText(r, "tradeno"), dataInteger(r, "amount_fen"), planName);
    if (!*alive || !mounted() || !status)
        co_return;
    if (authChangedDuringCheckout(gen, "payment-return"))
        co_return;
    // Only fulfilled takes the success path. After fulfill_failed the user is told not to pay
    // twice, and any other status is logged and reported as a delay, not as a failure.
    if (status->status == QLatin1String("fulfilled")) {
        co_await finishCustomPurchase(planName);
    } else if (status->status == QLatin1String("fulfill_failed")) {
        showPageNotice(QStringLiteral("款项已收到，套餐开通遇到问题；请联系客服处理，请勿重复支付"), 8000);
    } else {
        appLog(QStringLiteral("[SeatPurchase] direct pay indeterminate status=") + status->status);
        showPageNotice(QStringLiteral("支付确认稍有延迟，到账后会自动开通；可稍后下拉刷新查看"));
    }
}

QCoro::Task<> CustomPlanPageModel::handleQuoteChanged(ShopCallResult result)
{
    const auto alive = m_alive;
    m_quotes->reset();
    // runCheckoutFlow sets the budget to 1 before paying: the first call takes it to 0 and fetches
    // a new quote, a call at 0 shows just this notice. The new quote is not paid by itself; the
    // user has to press buy again.
    if (m_quoteRetryBudget <= 0) {
        showPageNotice(QStringLiteral("价格或套餐状态持续变化，请刷新商店后重试"));
        co_return;
    }
    --m_quoteRetryBudget;
    (void)co_await dialog(quoteChangedDialog(result.message));
    if (*alive && mounted())
        refetchQuote();
}

QCoro::Task<> CustomPlanPageModel::finishCustomPurchase(QString planName)
{
    ShopData::instance().invalidateCatalog();
    const auto alive = m_alive;
    const auto wait = m_hooks.waitForPlanSync;
    const bool synced = co_await wait(m_context);
    if (!*alive || !mounted())
        co_return;
    // The reference into the shared state is used up before the next co_await, during which that
    // state may change. Without a sync the manage button is left out whatever the plan type.
    const ShopState &state = ShopData::instance().state().value();
    const bool showManage =
        synced && state.catalog && state.catalog->userSummary.planType == QLatin1String("ES");
    const QString pressed = co_await dialog(purchaseResultDialog(planName, synced, showManage));
    if (!*alive || !mounted())
        co_return;
    if (pressed == QLatin1String("manage"))
        m_hooks.openMemberManagement();
    emit closeRequested();
}

} // namespace bw
