/*
 * Runs the purchase of a plan or an upgrade as a chain of coroutines. Both taps enter through
 * runAlone(), which admits one flow at a time, and caught(), which turns an exception into the
 * failed outcome. A plan passes the hold test, advice, traffic check and confirmation sheet before
 * payConfirmed() picks a way to pay; an upgrade goes from its sheet to purchaseUpgrade(). Orders
 * paid on a payment page meet again in followPreparedOrder(). The flow object may be destroyed
 * during any wait, so coroutines that use members afterwards hold their own copy of m_alive and
 * test it first.
 */
#include "shop/purchase_flow.h"

#include "api/session_fence.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "shop/custom_plan_purchase.h"
#include "shop/shop_data.h"
#include "shop/shop_neighbours.h"
#include "shop/shop_service.h"
#include "shop/unsettled_charges.h"

#include <exception>
#include <functional>

namespace bw {

namespace {

// Plan types that can lead to the custom plan page. The type alone is not enough:
// runPlanPurchase() also wants the plan's id among the config's replicaShopIds.
const QStringList kEnterpriseTypes = {QStringLiteral("EF"), QStringLiteral("ES"), QStringLiteral("EL"),
                                      QStringLiteral("CP"), QStringLiteral("CI"), QStringLiteral("CO")};

// Appended to the result texts of purchases that went through but whose plan sync was not
// confirmed in time.
const QString kLaterText = QStringLiteral("请稍候片刻，或下拉账户卡片手动刷新；如果开启代理后无法连接，稍候 1-2 分钟即可。");

// For dialogs that only inform: their callers discard the answer, so the value "ok" decides
// nothing.
ShopDialogButton okButton(const QString &label = QStringLiteral("确定"), bool filled = true)
{
    return {label, filled, QStringLiteral("ok")};
}

QString yuanDigits(Fen fen)
{
    // Drops the first character of formatYuan()'s text, because the dialog texts already carry
    // their own ¥ in front of the number. This relies on the currency sign being exactly one
    // leading character.
    return formatYuan(fen).mid(1);
}

// Clears the running mark however the flow ends.
struct RunningMark
{
    // A reference into the PurchaseFlow, which may be destroyed before the coroutine holding this
    // mark ends.
    bool &running;
    // A shared copy of the flow's flag, readable after the flow is gone; without it the destructor
    // could write to freed memory.
    std::shared_ptr<bool> alive;
    ~RunningMark()
    {
        if (*alive)
            running = false;
    }
};

} // namespace

ShopDialogContent splitConfirmDialog(Fen amount, int payments)
{
    // purchaseBySplit() goes on only for the answer "yes"; "no" and the empty answer of a tap
    // outside both end the purchase before an intent is created.
    return {QStringLiteral("warning"), QStringLiteral("套餐金额超过单笔上限"),
            QStringLiteral("套餐金额 ¥%1 超过支付平台单笔上限 ¥999。\n\n系统将为您自动拆分为 %2 笔支付。\n"
                           "请按提示逐笔完成，付清后自动开通套餐。\n\n"
                           "提示：已支付金额会进入您的账户余额；付清前请勿用于其它消费，否则套餐将无法自动开通。")
                .arg(yuanDigits(amount))
                .arg(payments),
            {{QStringLiteral("取消"), false, QStringLiteral("no")},
             {QStringLiteral("开始分笔支付"), true, QStringLiteral("yes")}},
            true};
}

ShopDialogContent quoteChangedDialog(Fen quoted, Fen actual)
{
    // As with the split question, only "yes" continues; purchaseUpgrade() then orders again at the
    // actual amount shown here.
    return {QStringLiteral("question"), QStringLiteral("升级金额已变化"),
            QStringLiteral("原报价 ¥%1,当前实际 ¥%2。\n差异可能由剩余天数或活动配置变化导致,是否按新价格继续?")
                .arg(yuanDigits(quoted), yuanDigits(actual)),
            {{QStringLiteral("取消"), false, QStringLiteral("no")},
             {QStringLiteral("继续支付"), true, QStringLiteral("yes")}},
            true};
}

ShopDialogContent processingDialog()
{
    return {QStringLiteral("waiting"), QStringLiteral("支付正在处理中"),
            QStringLiteral("订单已提交,但配置同步暂时未确认。\n\n可能是支付平台回调延迟,通常几分钟内会自动生效。\n"
                           "请稍后下拉账户卡片刷新,或重启 App 自动恢复订单查询。\n\n若超过 10 分钟仍未生效,请联系在线客服。"),
            {okButton(QStringLiteral("知道了"))},
            true};
}

ShopDialogContent fulfilFailedDialog()
{
    return {QStringLiteral("error"), QStringLiteral("套餐开通异常"),
            QStringLiteral("支付已到账，但套餐开通遇到问题。\n余额将保留，请联系在线客服处理。"),
            {okButton(QStringLiteral("知道了"), false)},
            true};
}

ShopDialogContent purchaseResultDialog(bool synced, bool upgrade, const QString &name)
{
    ShopDialogContent content;
    // Icon and wording depend on two flags: synced picks between "in effect" and "accepted, still
    // syncing", upgrade picks the verb. For example synced=false with upgrade=true gives the
    // waiting icon and 升级已受理.
    content.icon = synced ? QStringLiteral("success") : QStringLiteral("waiting");
    content.buttons = {okButton()};
    if (synced && !upgrade) {
        content.title = QStringLiteral("购买成功");
        content.text = name + QStringLiteral(" 已生效！");
    } else if (synced) {
        content.title = QStringLiteral("升级成功");
        content.text = QStringLiteral("已成功升级至 ") + name + QStringLiteral("！");
    } else if (!upgrade) {
        content.title = QStringLiteral("购买已受理");
        content.text = name + QStringLiteral(" 已开通，配置同步稍慢。") + kLaterText;
    } else {
        content.title = QStringLiteral("升级已受理");
        content.text = QStringLiteral("已升级至 ") + name + QStringLiteral("，配置同步稍慢。") + kLaterText;
    }
    return content;
}

ShopDialogContent balanceResultDialog(bool synced, const QString &planName)
{
    // A synced balance purchase reads like any other new purchase; only the unsynced text differs,
    // and it leaves out the plan name.
    if (synced)
        return purchaseResultDialog(true, false, planName);
    return {QStringLiteral("waiting"), QStringLiteral("购买已受理"), QStringLiteral("套餐已开通，但配置同步稍慢。") + kLaterText,
            {okButton()}, true};
}

// The page is kept as a plain reference, so it has to outlive the flow; the context is shared and
// may live longer than both.
PurchaseFlow::PurchaseFlow(ShopFlowContextPtr context, PurchaseFlowPage &page)
    : m_context(std::move(context)), m_page(page)
{
}

// Coroutines still waiting hold copies of this shared flag and learn from it that `this` is no
// longer usable.
PurchaseFlow::~PurchaseFlow()
{
    *m_alive = false;
}

// Reads members itself, so after a wait it may only be called once the local copy of the flag has
// been found true. That is why the tests are written `!*alive || !attached()`, in that order.
bool PurchaseFlow::attached() const
{
    return *m_alive && m_context && m_context->mounted();
}

QCoro::Task<PurchaseOutcome> PurchaseFlow::startPlanPurchase(Plan plan)
{
    const QString ignored = QStringLiteral("[Purchase] tap ignored: a purchase is already running plan=") + plan.name;
    // The lambda is no coroutine: it only calls runPlanPurchase(), which takes the plan by value
    // into its own frame, so nothing depends on the captures once it has started.
    return runAlone(ignored, [this, plan] { return runPlanPurchase(plan); });
}

QCoro::Task<PurchaseOutcome> PurchaseFlow::onPurchaseConfirmed(Plan plan, ConfirmedPurchase choice)
{
    // Goes through caught() but not runAlone(), so it neither tests nor sets m_running. The hold
    // test is still made, in payConfirmed().
    return caught([this, plan, choice] { return payConfirmed(plan, choice); });
}

QCoro::Task<PurchaseOutcome> PurchaseFlow::runAlone(QString ignoredLine, std::function<QCoro::Task<PurchaseOutcome>()> run)
{
    if (m_running) {
        appLog(ignoredLine);
        co_return PurchaseOutcome::none;
    }
    // Nothing suspends between the test above and this line, so a second tap cannot slip in
    // between them.
    m_running = true;
    // Lives in the coroutine frame until the awaited flow has returned, so the mark stays set
    // through the last dialog and is cleared on every way out.
    RunningMark mark{m_running, m_alive};
    co_return co_await caught(std::move(run));
}

QCoro::Task<PurchaseOutcome> PurchaseFlow::caught(std::function<QCoro::Task<PurchaseOutcome>()> run)
{
    // Copied before the first wait, because m_alive itself goes away with the flow.
    const auto alive = m_alive;
    QString failure;
    try {
        co_return co_await run();
    } catch (...) {
        // Only the text leaves the handler; stopped() uses members and is therefore called below,
        // after the flag has been tested.
        failure = exceptionText(std::current_exception());
    }
    if (*alive)
        stopped(failure);
    co_return PurchaseOutcome::failed;
}

void PurchaseFlow::stopped(const QString &why)
{
    appLog(QStringLiteral("[Purchase] purchase stopped: ") + why, LogLevel::warning);
    if (!attached())
        return;
    // Takes down a progress notice such as "creating order" before the failure is announced.
    m_context->hideNotice();
    m_context->showNotice(kPurchaseStoppedText);
}

bool PurchaseFlow::heldBack(qint64 planId, const QString &planName)
{
    // Asks under the same planChargeTarget() that purchaseByBalance() charges under; both must use
    // the same target or an open charge would not be found. The result is true even when no page
    // is left to show the notice.
    if (!UnsettledCharges::instance().holds(planChargeTarget(planId)))
        return false;
    appLog(QStringLiteral("[Purchase] held: an earlier charge of plan=%1 awaits its outcome").arg(planName));
    if (attached())
        m_context->showNotice(kChargeHeldText);
    return true;
}

QCoro::Task<PurchaseOutcome> PurchaseFlow::runPlanPurchase(Plan plan)
{
    const auto alive = m_alive;
    const ShopState state = ShopData::instance().state().value();
    // All three conditions must hold to hand over to the custom plan page. A listed type whose id
    // is not in replicaShopIds is bought like an ordinary plan. The handover ends this flow as
    // none, before any hold test or advice.
    if (state.customPlanConfig && kEnterpriseTypes.contains(plan.planType) &&
        state.customPlanConfig->replicaShopIds.contains(plan.id)) {
        m_page.openCustomPlanPurchase(*state.customPlanConfig, plan.id);
        co_return PurchaseOutcome::none;
    }
    if (heldBack(plan.id, plan.name))
        co_return PurchaseOutcome::none;
    const std::optional<PurchaseAdviceDecision> decision = co_await m_page.adviseBeforePurchase(plan);
    if (!*alive || !attached())
        co_return PurchaseOutcome::none;
    // No decision at all counts like proceed: both fall through with the tapped plan unchanged.
    if (decision && decision->advice == PurchaseAdvice::cancel)
        co_return PurchaseOutcome::none;
    if (decision && decision->advice == PurchaseAdvice::switchPlan) {
        if (!decision->plan)
            co_return PurchaseOutcome::none;
        // From here on the traffic check, the sheet and the payment all work on the substitute
        // plan.
        plan = *decision->plan;
        // The earlier test covered only the tapped plan; the substitute may have an open charge of
        // its own.
        if (heldBack(plan.id, plan.name))
            co_return PurchaseOutcome::none;
    }
    const bool trafficOk = co_await m_page.trafficCheckAllows(plan);
    if (!*alive || !attached() || !trafficOk)
        co_return PurchaseOutcome::none;
    const std::optional<ConfirmedPurchase> choice = co_await m_page.openPurchaseConfirm(plan);
    if (!*alive || !attached() || !choice)
        co_return PurchaseOutcome::none;
    co_return co_await payConfirmed(plan, *choice);
}

// Reached from the sheet in runPlanPurchase() and directly from onPurchaseConfirmed(), so the hold
// test here is the first one for the latter.
QCoro::Task<PurchaseOutcome> PurchaseFlow::payConfirmed(Plan plan, ConfirmedPurchase choice)
{
    // Another page may have opened the question while this sheet was shown.
    if (heldBack(plan.id, plan.name))
        co_return PurchaseOutcome::none;
    // The route depends on the way of paying and on the amount after the coupon; route.payments is
    // used for the split route only.
    const RouteChoice route = choosePaymentRoute(choice.payWay, choice.amount);
    switch (route.route) {
    case PaymentRoute::balance:
        co_return co_await purchaseByBalance(plan, choice.coupon, choice.amount);
    case PaymentRoute::split:
        co_return co_await purchaseBySplit(plan, choice.payWay, choice.coupon, choice.amount, route.payments);
    case PaymentRoute::direct:
        break;
    }
    // The confirmed amount is not passed on: the payment page shows the amount that comes back
    // with the prepared order.
    co_return co_await purchaseDirect(plan, choice.payWay, choice.coupon);
}

namespace {

// The end of a balance charge whose reply said nothing: it shows as the
// purchase it was once the account does, or is declared not made.
QCoro::Task<> followUnknownCharge(ShopFlowContextPtr context, QString planName, OpenCharge charge)
{
    // A null context means the flow or its page was already gone when the reply was lost. The
    // charge is still settled, just without notices or dialogs.
    if (!context || !context->mounted()) {
        co_await settleUnattended(std::move(charge));
        co_return;
    }
    const ChargeSettlement settled = co_await UnsettledCharges::instance().settle(std::move(charge));
    if (settled == ChargeSettlement::charged) {
        // The page may have closed during settle(). The account is then refreshed so that the plan
        // shows up, but no dialog is opened.
        if (!context->mounted()) {
            (void)co_await shopNeighbours().refreshAccountForPurchase();
            co_return;
        }
        const bool synced = co_await waitForPlanSync(context);
        if (context->mounted())
            (void)co_await context->showDialog(balanceResultDialog(synced, planName));
    } else if (settled == ChargeSettlement::notCharged && context->mounted()) {
        context->showNotice(kNoChargeSeenText);
    }
}

} // namespace

QCoro::Task<PurchaseOutcome> PurchaseFlow::purchaseByBalance(Plan plan, QString coupon, Fen amount)
{
    const auto alive = m_alive;
    const ShopFlowContextPtr context = m_context;
    UnsettledCharges &charges = UnsettledCharges::instance();
    OpenCharge charge;
    charge.target = planChargeTarget(plan.id);
    // Plan and coupon together identify the request: plan 12 with coupon "SAVE" gives "12|SAVE",
    // and without a coupon "12|".
    charge.request = QStringLiteral("%1|%2").arg(plan.id).arg(coupon);
    charge.key = charges.keyFor(charge.target, charge.request);
    charge.amount = amount;
    charge.authGeneration = sessionFence().authGeneration();
    // The account has to be read before the request is sent; afterwards it might already include
    // the charge and could not serve as the "before" state.
    charge.before = co_await accountBeforeCharge();
    // Last exit without a payment: nothing has been sent yet, so leaving the page here simply ends
    // the flow.
    if (!*alive || !attached())
        co_return PurchaseOutcome::none;
    context->showNotice(QStringLiteral("正在处理余额支付..."), 10000);
    const BalancePurchaseResult result =
        co_await ShopService::instance().purchaseWithBalance(plan.id, coupon, charge.key);
    // Handled before any test of the flag, because the follow-up is needed even if the flow is
    // gone. Members are touched only after *alive has been checked.
    if (result.outcomeUnknown) {
        // The charge may have gone through: the page is held from paying again
        // whether or not it is still there, and the account is asked anew.
        ShopData::instance().invalidateCatalog();
        appLog(QStringLiteral("[Purchase] balance purchase outcome unknown plan=%1 price=%2 reason=%3")
                   .arg(plan.name, yuanLogText(plan.price), result.message),
               LogLevel::warning);
        const bool shown = *alive && attached();
        if (shown) {
            context->hideNotice();
            context->showNotice(kBalanceOutcomeUnknownText);
        }
        (void)followUnknownCharge(shown ? context : nullptr, plan.name, std::move(charge));
        // The follow-up task is not awaited, so the flow ends now and m_running is released, while
        // the charge is settled in the background.
        co_return PurchaseOutcome::unknown;
    }
    // A clear answer, success or refusal, closes the charge. This stands before the flag test so
    // that the record is dropped even when the flow has been destroyed.
    charges.forget(charge.target);
    if (!*alive)
        co_return PurchaseOutcome::none;
    if (m_context->mounted())
        m_context->hideNotice();
    appLog(QStringLiteral("[Purchase] balance purchase plan=%1 price=%2 ok=%3")
               .arg(plan.name, yuanLogText(plan.price), result.ok ? QStringLiteral("true") : QStringLiteral("false")));
    if (result.ok) {
        // The payment went through but nobody is left to wait for the sync, so the outcome stays
        // at accepted.
        if (!attached())
            co_return PurchaseOutcome::accepted;
        ShopData::instance().invalidateCatalog();
        const bool synced = co_await waitForPlanSync(m_context);
        // Leaving during the sync skips the dialog but does not change the outcome, since the
        // money is already spent.
        if (!*alive || !attached())
            co_return synced ? PurchaseOutcome::succeeded : PurchaseOutcome::accepted;
        (void)co_await m_context->showDialog(balanceResultDialog(synced, plan.name));
        co_return synced ? PurchaseOutcome::succeeded : PurchaseOutcome::accepted;
    }
    if (attached()) {
        // The service's own message wins; only when it is empty does needPay choose between
        // "insufficient balance" and the general failure text.
        QString text = result.message;
        if (text.isEmpty())
            text = result.needPay ? QStringLiteral("余额不足，请使用其他支付方式") : QStringLiteral("购买失败");
        m_context->showNotice(text);
    }
    co_return PurchaseOutcome::failed;
}

QCoro::Task<PurchaseOutcome> PurchaseFlow::purchaseDirect(Plan plan, QString payWay, QString coupon)
{
    const auto alive = m_alive;
    m_context->showNotice(QStringLiteral("正在创建订单..."), 10000);
    const PreparedOrder order = co_await ShopService::instance().prepareOrder(plan.id, payWay, coupon);
    // The flag comes before hideNotice(), because m_context is a member of the possibly destroyed
    // flow.
    if (!*alive)
        co_return PurchaseOutcome::none;
    if (m_context->mounted())
        m_context->hideNotice();
    if (!attached())
        co_return PurchaseOutcome::none;
    if (!order.ok) {
        m_context->showNotice(order.message.isEmpty() ? QStringLiteral("创建订单失败") : order.message);
        co_return PurchaseOutcome::failed;
    }
    co_return co_await followPreparedOrder(order, false);
}

QCoro::Task<PurchaseOutcome> PurchaseFlow::followPreparedOrder(PreparedOrder order, bool upgrade)
{
    const auto alive = m_alive;
    const std::optional<OrderStatus> status = co_await shopNeighbours().openPaymentWaitingPage(
        nullptr, order.checkoutUrl, order.tradeno, order.amount, order.planName);
    // An empty status means the waiting page gave no result, so no dialog is shown.
    if (!*alive || !attached() || !status)
        co_return PurchaseOutcome::none;
    if (status->status == QLatin1String("fulfilled"))
        co_return co_await showPurchaseOutcome(*status, upgrade);
    if (status->status == QLatin1String("fulfill_failed")) {
        (void)co_await m_context->showDialog(fulfilFailedDialog());
        co_return PurchaseOutcome::fulfilFailed;
    }
    // Any status other than the two above lands here and is reported as still processing, not as
    // failed; the log keeps the status and trade number.
    appLog((upgrade ? QStringLiteral("[Upgrade]") : QStringLiteral("[Purchase]")) +
           QStringLiteral(" payment polling indeterminate status=") + status->status + QStringLiteral(" tradeno=") +
           order.tradeno);
    (void)co_await m_context->showDialog(processingDialog());
    co_return PurchaseOutcome::processing;
}

QCoro::Task<PurchaseOutcome> PurchaseFlow::showPurchaseOutcome(OrderStatus status, bool upgrade)
{
    const auto alive = m_alive;
    // Dropped before the sync wait, so this happens even if the page closes meanwhile.
    ShopData::instance().invalidateCatalog();
    const bool synced = co_await waitForPlanSync(m_context);
    // Fixed before the page test, so that a paid order is reported as paid even when its dialog
    // can no longer be shown.
    const PurchaseOutcome outcome = synced ? PurchaseOutcome::succeeded : PurchaseOutcome::accepted;
    if (!*alive || !attached())
        co_return outcome;
    const QString name = status.planName.isEmpty() ? QStringLiteral("套餐") : status.planName;
    (void)co_await m_context->showDialog(purchaseResultDialog(synced, upgrade, name));
    co_return outcome;
}

QCoro::Task<PurchaseOutcome> PurchaseFlow::purchaseBySplit(Plan plan, QString payWay, QString coupon, Fen amount,
                                                           int payments)
{
    const auto alive = m_alive;
    const QString answer = co_await m_context->showDialog(splitConfirmDialog(amount, payments));
    if (!*alive || !attached() || answer != QLatin1String("yes"))
        co_return PurchaseOutcome::none;
    appLog(QStringLiteral("[Purchase] split order plan=%1 amount=%2 payments=%3")
               .arg(plan.name, yuanLogText(amount))
               .arg(payments));
    m_context->showNotice(QStringLiteral("正在创建分笔订单..."), 8000);
    const qint64 intentId = co_await m_page.prepareSplitOrder(coupon, payWay, plan.id);
    if (!*alive)
        co_return PurchaseOutcome::none;
    if (m_context->mounted())
        m_context->hideNotice();
    if (!attached())
        co_return PurchaseOutcome::none;
    // Ids start at 1; 0 or a negative value means no intent was created, so there is no page to
    // open.
    if (intentId < 1) {
        m_context->showNotice(QStringLiteral("创建分笔订单失败，请稍后重试或联系客服"));
        co_return PurchaseOutcome::failed;
    }
    co_await m_page.openSplitOrderPage(intentId);
    if (*alive && attached())
        co_await m_page.refreshPendingIntent();
    // Says only that the split page was shown and closed, not whether all its payments were made.
    co_return PurchaseOutcome::split;
}

QCoro::Task<PurchaseOutcome> PurchaseFlow::openUpgradeSheet(Plan plan, UpgradePlan upgrade)
{
    const QString ignored = QStringLiteral("[Upgrade] tap ignored: a purchase is already running key=") + upgrade.key;
    return runAlone(ignored, [this, plan, upgrade] { return runUpgrade(plan, upgrade); });
}

// An upgrade without a positive shopId has no plan to look up, so it skips the hold test and goes
// straight to the sheet.
QCoro::Task<PurchaseOutcome> PurchaseFlow::runUpgrade(Plan plan, UpgradePlan upgrade)
{
    const auto alive = m_alive;
    // Upgrading to a plan whose balance charge is still open would buy it twice.
    if (upgrade.shopId > 0 && heldBack(upgrade.shopId, upgrade.name))
        co_return PurchaseOutcome::none;
    const ShopState state = ShopData::instance().state().value();
    appLog(QStringLiteral("[Upgrade] sheet opened plan=%1 key=%2 amount=%3 duration=%4 pricingV=%5")
               .arg(plan.name, upgrade.key, yuanLogText(upgrade.upgradeAmount), upgrade.durationLabel)
               .arg(state.upgradeInfo ? state.upgradeInfo->pricingVersion : 0));
    const std::optional<ConfirmedUpgrade> choice = co_await m_page.openPlanUpgrade(plan, upgrade);
    if (!*alive || !attached() || !choice)
        co_return PurchaseOutcome::none;
    // The first attempt, number 0, quotes the amount the card carried when it was tapped.
    co_return co_await purchaseUpgrade(upgrade, choice->payWay, choice->coupon, upgrade.upgradeAmount, 0);
}

// Calls itself once at most. Say 5000 is quoted and the server answers 5200: attempt 0 asks the
// user, and "yes" repeats the order with 5200 as attempt 1. If the price moves again, the flow
// gives up with a notice.
QCoro::Task<PurchaseOutcome> PurchaseFlow::purchaseUpgrade(UpgradePlan upgrade, QString payWay, QString coupon,
                                                           Fen quoted, int attempt)
{
    const auto alive = m_alive;
    m_context->showNotice(QStringLiteral("正在创建升级订单..."), 10000);
    const PreparedOrder order =
        co_await ShopService::instance().prepareUpgradeOrder(upgrade.key, payWay, coupon, quoted);
    if (!*alive)
        co_return PurchaseOutcome::none;
    if (m_context->mounted())
        m_context->hideNotice();
    if (!attached())
        co_return PurchaseOutcome::none;
    // A QUOTE_CHANGED reply without an actual amount leaves nothing to ask about and is treated as
    // an ordinary failure below.
    if (!order.ok && order.errorCode == QStringLiteral("QUOTE_CHANGED") && order.actualAmount) {
        const Fen actual = *order.actualAmount;
        appLog(QStringLiteral("[Upgrade] quote_changed quoted=%1 server=%2 key=%3 retry=%4")
                   .arg(yuanLogText(quoted), yuanLogText(actual), upgrade.key)
                   .arg(attempt));
        if (attempt < 1) {
            const QString answer = co_await m_context->showDialog(quoteChangedDialog(quoted, actual));
            if (!*alive || !attached() || answer != QLatin1String("yes"))
                co_return PurchaseOutcome::none;
            // The server's amount becomes the new quote; repeating the old one would not reflect
            // what the user just accepted.
            co_return co_await purchaseUpgrade(upgrade, payWay, coupon, actual, attempt + 1);
        }
        appLog(QStringLiteral("[Upgrade] quote_changed exceeded max retries=1 key=") + upgrade.key, LogLevel::warning);
        m_context->showNotice(QStringLiteral("价格持续变化,请关闭并刷新商店后重试"));
        co_return PurchaseOutcome::failed;
    }
    if (order.ok)
        co_return co_await followPreparedOrder(order, true);
    appLog(QStringLiteral("[Upgrade] prepareUpgradeOrder failed key=%1 reason=%2").arg(upgrade.key, order.message),
           LogLevel::warning);
    m_context->showNotice(order.message.isEmpty() ? QStringLiteral("创建升级订单失败") : order.message);
    co_return PurchaseOutcome::failed;
}

} // namespace bw
