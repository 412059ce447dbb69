/*
 * Turns a payment intent's JSON into a lenient record, derives button labels and the action area
 * from it with pure functions, and runs the page's coroutines on top. Loads, blocked announcements
 * and refused chunk requests replace m_intent and emit changed(), after which the getters
 * recompute their texts. Loads and refused chunks also pass through onIntentUpdated, which starts
 * the completion sequence at most once per model. Each coroutine copies the shared m_alive flag
 * before its first wait and tests that copy before touching members again, because the model may
 * be destroyed meanwhile; open() reads members, so it comes second in those tests.
 */
#include "shop/split_order_page.h"

#include "models/records/app_log.h"
#include "shop/custom_plan_purchase.h"
#include "shop/payment_controls.h"
#include "shop/shop_data.h"
#include "shop/shop_decode.h"

#include <exception>

namespace bw {

namespace {

QString yuan(Fen fen)
{
    return formatYuan(fen);
}

QString planNameOf(const SplitIntent &i)
{
    // An intent without a name gets a generic word for a plan, so the sentences built from it
    // still read properly.
    return i.shopName.isEmpty() ? QStringLiteral("套餐") : i.shopName;
}

bool paidSomething(const SplitIntent &i)
{
    return i.paidAmount > 0;
}

} // namespace

SplitIntent splitIntentFromJson(const Json &value)
{
    SplitIntent i;
    // Anything but an object gives the default record, whose status is "pending" and whose amounts
    // are 0.
    if (!value.is_object())
        return i;
    // Each member is read in its own try, so one bad value costs only itself: if paid_amount
    // throws, it stays 0 while remaining_amount and the rest are still read.
    const auto lenient = [&](auto read) {
        try {
            read();
        } catch (const std::exception &) {
        }
    };
    lenient([&] { i.intentId = shop_read::wholeNumber(value, "intent_id", 0); });
    lenient([&] { i.shopName = shop_read::text(value, "shop_name"); });
    lenient([&] { i.targetAmount = shop_read::yuan(value, "target_amount", 0); });
    lenient([&] { i.paidAmount = shop_read::yuan(value, "paid_amount", 0); });
    lenient([&] { i.remainingAmount = shop_read::yuan(value, "remaining_amount", 0); });
    lenient([&] { i.pendingAmount = shop_read::yuan(value, "pending_amount", 0); });
    lenient([&] { i.balanceDeficit = shop_read::yuan(value, "balance_deficit", 0); });
    lenient([&] { i.paidCount = shop_read::wholeNumber(value, "paid_count", 0); });
    lenient([&] { i.chunksCreated = shop_read::wholeNumber(value, "chunks_created", 0); });
    lenient([&] { i.chunkCount = shop_read::wholeNumber(value, "chunk_count", 0); });
    lenient([&] { i.expiresAt = shop_read::wholeNumber(value, "expires_at", 0); });
    lenient([&] {
        const QString status = shop_read::text(value, "status");
        // This assigns rather than combines, so it has to run before the is_blocked read below,
        // which adds to it.
        i.isBlocked = status == QLatin1String("blocked");
        // An empty status keeps the default "pending" instead of overwriting it with a text no
        // rule matches.
        if (!status.isEmpty())
            i.status = status;
    });
    lenient([&] { i.needsBalanceTopup = shop_read::flag(value, "needs_balance_topup"); });
    lenient([&] { i.needsManualIntervention = shop_read::flag(value, "needs_manual_intervention"); });
    // Either source can block the intent: status "blocked" or the is_blocked flag. A false flag
    // does not undo a blocked status.
    lenient([&] { i.isBlocked = i.isBlocked || shop_read::flag(value, "is_blocked"); });
    return i;
}

bool isIntentFulfilled(const SplitIntent &i)
{
    return i.status == QLatin1String("completed") || i.status == QLatin1String("fulfilled");
}

// The order of the tests is the priority. Blocked beats everything, so "completed" with is_blocked
// set gives manual; a pending intent that needs intervention gives needsSupport, not payment. A
// status not recognised here also ends in manual, so an unfamiliar state never offers a payment.
SplitActionArea splitActionArea(const SplitIntent &i)
{
    if (!i.isBlocked) {
        if (isIntentFulfilled(i))
            return SplitActionArea::completed;
        if (i.status == QLatin1String("cancelled") || i.status == QLatin1String("refunded"))
            return SplitActionArea::cancelled;
        if (i.needsManualIntervention)
            return SplitActionArea::needsSupport;
        if (i.status == QLatin1String("pending"))
            return SplitActionArea::payment;
    }
    return SplitActionArea::manual;
}

// A chunk already awaiting payment is named before a new one is offered. With pendingAmount 0 and
// remainingAmount 500, the label names 500 fen if the single-payment limit is higher, otherwise
// the limit. The top-up is named only once nothing remains to be paid.
QString splitMainButtonText(const SplitIntent &i)
{
    if (i.pendingAmount > 0)
        return QStringLiteral("去支付下一笔 ") + yuan(i.pendingAmount);
    if (i.remainingAmount > 0)
        return QStringLiteral("生成并支付下一笔 ") + yuan(std::min(i.remainingAmount, kSinglePaymentLimitFen));
    if (i.needsBalanceTopup)
        return QStringLiteral("补付差额 ") + yuan(i.balanceDeficit);
    return QStringLiteral("已全部支付，等待开通");
}

bool splitMainButtonEnabled(const SplitIntent &i, bool busy)
{
    // The last label above, which says that activation is awaited, always comes with a disabled
    // button: it is reached only with nothing remaining and no top-up needed.
    return !busy && i.status == QLatin1String("pending") && (i.remainingAmount > 0 || i.needsBalanceTopup);
}

SplitOrderPageModel::SplitOrderPageModel(qint64 intentId, ShopFlowContextPtr context, SplitOrderServices &services,
                                         QObject *parent)
    : QObject(parent), m_intentId(intentId), m_context(std::move(context)), m_services(services)
{
}

SplitOrderPageModel::~SplitOrderPageModel()
{
    *m_alive = false;
}

QString SplitOrderPageModel::errorText() const
{
    // A load that returns no record sets no error, so the fallback text covers that case.
    return m_error.value_or(QStringLiteral("订单加载失败"));
}

QString SplitOrderPageModel::planName() const
{
    return m_intent ? planNameOf(*m_intent) : QString();
}

QString SplitOrderPageModel::targetText() const
{
    return m_intent ? yuan(m_intent->targetAmount) : QString();
}

QString SplitOrderPageModel::orderLine() const
{
    if (!m_intent)
        return {};
    QString line = QStringLiteral("订单号 #%1").arg(m_intent->intentId);
    if (m_intent->expiresAt > 0 && m_intent->status == QLatin1String("pending"))
        line += QStringLiteral("  ·  24小时内未付款将自动取消");
    return line;
}

double SplitOrderPageModel::progress() const
{
    // A target of 0 or less, as a badly read amount leaves it, gives 0 and avoids the division.
    if (!m_intent || m_intent->targetAmount <= 0)
        return 0;
    // The clamp keeps the bar within its range: 2500 of 10000 fen gives 0.25, shown as 25%, and a
    // payment above the target stays at 1.
    return std::clamp(double(m_intent->paidAmount) / double(m_intent->targetAmount), 0.0, 1.0);
}

QString SplitOrderPageModel::progressText() const
{
    return QString::number(qRound(progress() * 100)) + u'%';
}

QString SplitOrderPageModel::paidRow() const
{
    return m_intent ? QStringLiteral("%1  ·  %2 笔").arg(yuan(m_intent->paidAmount)).arg(m_intent->paidCount) : QString();
}

QString SplitOrderPageModel::remainingRow() const
{
    return m_intent ? yuan(m_intent->remainingAmount) : QString();
}

QString SplitOrderPageModel::chunksRow() const
{
    return m_intent ? QStringLiteral("%1 / %2").arg(m_intent->chunksCreated).arg(m_intent->chunkCount) : QString();
}

bool SplitOrderPageModel::showExplanation() const
{
    return m_intent && m_intent->status == QLatin1String("pending");
}

QString SplitOrderPageModel::explanationText() const
{
    if (!m_intent)
        return {};
    return QStringLiteral("· 本订单已自动拆分为 %1 笔，每笔金额以支付页为准。\n"
                          "· 每完成一笔后回到 App，点击「去支付下一笔」继续。\n"
                          "· 已支付金额会进入您的账户余额；付清前请勿用于其它消费，否则套餐将无法自动开通，需要联系客服处理。\n"
                          "· 付清后若未自动开通，请下拉刷新或联系客服。")
        .arg(m_intent->chunkCount);
}

QString SplitOrderPageModel::actionAreaName() const
{
    if (!m_intent)
        return {};
    switch (splitActionArea(*m_intent)) {
    case SplitActionArea::completed:
        return QStringLiteral("completed");
    case SplitActionArea::cancelled:
        return QStringLiteral("cancelled");
    case SplitActionArea::needsSupport:
        return QStringLiteral("needsSupport");
    case SplitActionArea::payment:
        return QStringLiteral("payment");
    case SplitActionArea::manual:
        // Leaves the switch for the shared return below, which also gives the function a result
        // after the last case.
        break;
    }
    return QStringLiteral("manual");
}

QString SplitOrderPageModel::actionText() const
{
    if (!m_intent)
        return {};
    const SplitIntent &i = *m_intent;
    switch (splitActionArea(i)) {
    case SplitActionArea::completed:
        return QStringLiteral("订单已完成，套餐已开通");
    case SplitActionArea::cancelled:
        return QStringLiteral("订单已取消");
    case SplitActionArea::needsSupport:
        // The two-text arg() fills both places of %1 and %2 in one pass; the next calls then take
        // the lowest number left, %3 for the intent id and %4 for the target. Changing the order
        // of the calls would swap the values.
        return QStringLiteral("您已支付 %1，但当前账户余额比所需金额少 %2（低于在线最小补付金额）。\n\n"
                              "请联系在线客服处理 — 客服可以为您直接调整余额完成开通，或按已付金额办理退款。\n\n"
                              "订单号：#%3\n已付：%1 / 应付：%4")
            .arg(yuan(i.paidAmount), yuan(i.balanceDeficit))
            .arg(i.intentId)
            .arg(yuan(i.targetAmount));
    case SplitActionArea::payment:
        return {};
    case SplitActionArea::manual:
        break;
    }
    // In the manual area the wording depends on money received: from one fen on, the user is told
    // it was credited to the balance; with nothing paid, the order is described as ended.
    if (paidSomething(i))
        return QStringLiteral("本订单无法自动开通套餐。已支付的 %1 已记入您的账户余额。\n"
                              "请通过「设置 → 在线客服」联系我们并提供下方订单号，我们会为您人工处理。")
            .arg(yuan(i.paidAmount));
    return QStringLiteral("本订单已终止，无法继续支付。\n"
                          "若您已完成付款但状态未更新，请通过「设置 → 在线客服」联系我们核对；如需购买可返回商店重新下单。");
}

QString SplitOrderPageModel::orderNumberText() const
{
    return m_intent ? QStringLiteral("订单号 #%1").arg(m_intent->intentId) : QString();
}

QString SplitOrderPageModel::topupText() const
{
    if (!m_intent || !m_intent->needsBalanceTopup)
        return {};
    return QStringLiteral("检测到您的账户余额不足以开通此套餐（差 %1）。\n请补付差额后系统会自动开通。")
        .arg(yuan(m_intent->balanceDeficit));
}

QString SplitOrderPageModel::mainButtonText() const
{
    return m_intent ? splitMainButtonText(*m_intent) : QString();
}

bool SplitOrderPageModel::mainButtonEnabled() const
{
    return m_intent && splitMainButtonEnabled(*m_intent, m_busy);
}

bool SplitOrderPageModel::canCancel() const
{
    // Without an intent both this and the explanation below stay off, so nothing about cancelling
    // is claimed before a record is there.
    return m_intent && !paidSomething(*m_intent);
}

QString SplitOrderPageModel::cannotCancelText() const
{
    if (!m_intent || !paidSomething(*m_intent))
        return {};
    return QStringLiteral("已支付 %1，无法直接取消。\n若不想继续，请联系客服处理（可调整余额或退款）。")
        .arg(yuan(m_intent->paidAmount));
}

// A QCoro task begins running when called and carries on when its handle is dropped, so discarding
// it here does not stop the load.
void SplitOrderPageModel::start()
{
    (void)pollIntentStatusOnce(false);
}

void SplitOrderPageModel::refresh()
{
    (void)pollIntentStatusOnce(false);
}

void SplitOrderPageModel::appResumed()
{
    if (open())
        (void)pollIntentStatusOnce(true);
}

void SplitOrderPageModel::payNextChunk()
{
    (void)payNextChunkTask();
}

void SplitOrderPageModel::confirmCancelIntent()
{
    (void)confirmCancelIntentTask();
}

void SplitOrderPageModel::leave()
{
    m_left = true;
}

void SplitOrderPageModel::onBlockedIntentChanged(const std::optional<SplitIntent> &blocked)
{
    // An announcement for another intent, or one arriving after leave(), must not replace what
    // this page shows.
    if (!blocked || blocked->intentId != m_intentId || !open())
        return;
    // Once the page shows a blocked record, repeated announcements neither replace it nor emit
    // again.
    if (m_intent && m_intent->isBlocked)
        return;
    m_intent = blocked;
    emit changed();
}

QCoro::Task<> SplitOrderPageModel::pollIntentStatusOnce(bool silent)
{
    const auto alive = m_alive;
    // A silent load leaves the spinner and the earlier error untouched while it waits; its outcome
    // is still applied below.
    if (!silent) {
        m_loading = true;
        m_error.reset();
        emit changed();
    }
    std::optional<SplitIntent> record;
    bool failed = false;
    try {
        record = co_await m_services.fetchIntentStatus(m_intentId);
    } catch (...) {
        failed = true;
    }
    // The flag copy is tested first because open() would read a destroyed model; the || keeps it
    // from being called then.
    if (!*alive || !open())
        co_return;
    // The last intent is kept on a failed load, so details already shown are not lost.
    if (failed) {
        m_loading = false;
        m_error = QStringLiteral("加载失败，请重试");
        emit changed();
        co_return;
    }
    // A reply without a record clears the intent, which makes hasIntent false.
    m_intent = record;
    m_loading = false;
    emit changed();
    if (record)
        onIntentUpdated(*record);
}

void SplitOrderPageModel::onIntentUpdated(const SplitIntent &intent)
{
    if (!isIntentFulfilled(intent) || m_completionHandled)
        return;
    // Set before the sequence starts, so a second fulfilled record arriving while the first is
    // still waiting cannot open another dialog.
    m_completionHandled = true;
    (void)completeSplitOrder();
}

QCoro::Task<> SplitOrderPageModel::completeSplitOrder()
{
    const auto alive = m_alive;
    // Dropped before the wait, so the catalogue from before the purchase is not kept even if the
    // page closes meanwhile.
    ShopData::instance().invalidateCatalog();
    const bool synced = co_await waitForPlanSync(m_context);
    if (!*alive || !open())
        co_return;
    const QString plan = planName();
    // The account is asked only after a successful sync; before that its data may not show the new
    // plan yet.
    const bool showManage = synced && m_services.accountHoldsSeatPlan();
    ShopDialogContent content;
    if (synced) {
        content.icon = QStringLiteral("success");
        content.title = QStringLiteral("购买成功");
        content.text = plan + QStringLiteral(" 已生效！");
    } else {
        content.icon = QStringLiteral("waiting");
        content.title = QStringLiteral("购买已受理");
        content.text = plan + QStringLiteral(" 已开通，配置同步稍慢，稍后会自动完成；如长时间未生效请下拉刷新或联系客服。");
    }
    if (showManage)
        content.buttons.append({QStringLiteral("前往官网管理成员"), false, QStringLiteral("manage")});
    content.buttons.append({QStringLiteral("好的"), true, QStringLiteral("ok")});
    const QString answer = co_await m_context->showDialog(content);
    if (answer == QLatin1String("manage")) {
        co_await m_services.openAccountPage();
        co_return;
    }
    // Only "ok" closes the page. Choosing to manage members opens the account page and leaves this
    // one as it is.
    if (*alive && answer == QLatin1String("ok") && open())
        emit closeRequested();
}

QCoro::Task<> SplitOrderPageModel::payNextChunkTask()
{
    // A second tap while a request runs does nothing, so it cannot ask for another chunk.
    if (m_busy)
        co_return;
    const auto alive = m_alive;
    m_busy = true;
    emit changed();
    try {
        const NextChunk r = co_await m_services.nextChunk(m_intentId);
        if (!*alive)
            co_return;
        if (r.ok) {
            if (r.checkoutUrl.isEmpty()) {
                m_context->showNotice(QStringLiteral("支付链接生成失败，请稍后重试"));
            } else {
                // The browser call has its own try: a throw counts as not opened and leads to
                // copying the link, rather than to the network error notice of the outer catch.
                bool opened = false;
                try {
                    opened = co_await m_services.openInBrowser(r.checkoutUrl);
                } catch (...) {
                    opened = false;
                }
                if (!*alive)
                    co_return;
                if (!opened) {
                    (void)m_services.copyToClipboard(r.checkoutUrl);
                    m_context->showNotice(QStringLiteral("无法打开浏览器，支付链接已复制"));
                }
            }
        } else {
            if (!open())
                co_return;
            // A refusal may carry the intent's current state. Showing that replaces the notice,
            // and a record already fulfilled starts completion from here.
            if (r.intent) {
                m_intent = r.intent;
                emit changed();
                onIntentUpdated(*r.intent);
            } else {
                m_context->showNotice(r.message.isEmpty() ? QStringLiteral("获取下一笔失败") : r.message);
            }
        }
    } catch (...) {
        if (!*alive)
            co_return;
        m_context->showNotice(QStringLiteral("网络错误，请稍后重试"));
    }
    // Reached after success, refusal and exception alike, so the button is released in each case
    // while the page is open. No new load is started here; the state after a payment comes with
    // the next refresh or appResumed().
    if (*alive && open()) {
        m_busy = false;
        emit changed();
    }
}

QCoro::Task<> SplitOrderPageModel::confirmCancelIntentTask()
{
    const auto alive = m_alive;
    const QString answer = co_await m_context->showDialog(
        {QStringLiteral("question"), QStringLiteral("确认取消订单？"),
         QStringLiteral("取消后，本订单将作废。\n注意：已支付的金额无法直接取消，请联系客服处理。"),
         {{QStringLiteral("继续支付"), false, QStringLiteral("no")}, {QStringLiteral("取消订单"), true, QStringLiteral("yes")}},
         true});
    // The page may have closed while the question was showing, so this is checked again before
    // anything is cancelled; an answer other than "yes" changes nothing.
    if (!*alive || !open() || answer != QLatin1String("yes"))
        co_return;
    const IntentCancel r = co_await m_services.cancelIntent(m_intentId);
    if (!*alive || !open())
        co_return;
    if (r.ok) {
        m_context->showNotice(QStringLiteral("订单已取消"));
        emit closeRequested();
        co_return;
    }
    // A refused cancellation keeps the page open, with the service's own message when it gave one.
    m_context->showNotice(r.message.isEmpty() ? QStringLiteral("取消失败") : r.message);
}

} // namespace bw
