/*
 * Drives the custom plan page: it fetches a price quote for a seat count or a fixed shop id, turns
 * the quote's state into texts and button states, and hosts the dialogs and the confirm sheet the
 * checkout waits on. pressBuy() starts that checkout; its steps return here for notices, session
 * checks and a fresh quote. Because the page can close or be destroyed during a wait, coroutines
 * keep a copy of m_alive and test it before touching members, then m_open or mounted(). Calls that
 * leave the page go through hooks, which get working defaults at construction.
 * openCustomPlanPurchasePage() ties the model's life to the pushed page.
 */
#include "shop/custom_plan_page.h"

#include "api/session_fence.h"
#include "models/records/app_log.h"
#include "models/state/named_page_push.h"
#include "models/values/money.h"
#include "pages/payment/payment_waiting_page.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "shell/open_external_url.h"
#include "shell/startup_failure_report.h"
#include "shop/custom_plan_purchase.h"
#include "shop/purchase_flow_app_context.h"
#include "shop/shop_data.h"
#include "shop/shop_service.h"
#include "shop/split_order_services.h"


namespace bw {

namespace {

void seatLog(const QString &text, LogLevel level = LogLevel::info)
{
    appLog(QStringLiteral("[SeatPurchase] ") + text, level);
}

// Fills only the hooks the caller left empty, so the rest of the class can call each one without
// testing it.
CustomPlanPageHooks withDefaults(CustomPlanPageHooks hooks)
{
    if (!hooks.waitForPayment)
        hooks.waitForPayment = [](QString url, QString tradeno, Fen amount, QString plan) {
            return openPaymentWaitingPage(nullptr, std::move(url), std::move(tradeno), amount, std::move(plan));
        };
    if (!hooks.openSplitOrder)
        hooks.openSplitOrder = [](qint64 intentId) { return bw::openSplitOrderPage(nullptr, intentId); };
    if (!hooks.waitForPlanSync)
        hooks.waitForPlanSync = [](ShopFlowContextPtr context) { return bw::waitForPlanSync(std::move(context)); };
    if (!hooks.openMemberManagement)
        hooks.openMemberManagement = [] { QCoro::Task<bool> opening = openExternalUrlOrCopy(accountPageUrl()); };
    if (!hooks.quoteSeats)
        hooks.quoteSeats = [](qint64 seats) { return EnterpriseSeatService::instance().quoteSeats(seats); };
    if (!hooks.quoteShop)
        hooks.quoteShop = [](qint64 shopId) { return EnterpriseSeatService::instance().quoteByShopId(shopId); };
    return hooks;
}

const ShopDialogButton kOk{QStringLiteral("好的"), true, QStringLiteral("ok")};

} // namespace

// The accepted transitions are listed, so unknown, downsizeBlocked and any value added later
// cannot be bought. A seat count of 0 skips the minimum check; with a minimum of 8, 5 seats are
// refused and 8 pass.
bool canBuy(const CustomPlanQuote &q)
{
    const bool buyable = q.transitionType == SeatTransition::newPurchase || q.transitionType == SeatTransition::renew ||
                         q.transitionType == SeatTransition::upsizeOverride;
    return q.shopId > 0 && q.priceFen > 0 && buyable && !(q.seats >= 1 && q.seats < q.minAllowedSeats);
}

// The order is the priority: the red notices that go with a blocked purchase come first, so an
// upsize with too few seats shows the member warning and not the amber one. A new purchase, or a
// renewal without a message, gets no notice.
std::optional<TransitionNotice> transitionNoticeOf(const CustomPlanQuote &q)
{
    const auto orElse = [](const QString &text, const QString &fallback) { return text.isEmpty() ? fallback : text; };
    if (q.transitionType == SeatTransition::unknown)
        return TransitionNotice{QStringLiteral("red"),
                                QStringLiteral("当前版本无法确认该订单的变更规则，为保障您的权益已暂停购买。"
                                               "请更新 App 或前往官网购买。"),
                                {}};
    if (q.transitionType == SeatTransition::downsizeBlocked)
        return TransitionNotice{QStringLiteral("red"),
                                orElse(q.noticeMessage,
                                       QStringLiteral("当前企业套餐仍在有效期内，不支持自助降低人数。"
                                                      "可等套餐到期后重新购买，或联系在线客服处理。")),
                                {}};
    if (q.seats > 0 && q.seats < q.minAllowedSeats)
        return TransitionNotice{QStringLiteral("red"),
                                QStringLiteral("您当前的成员数超过该套餐席位(至少需 %1 人),"
                                               "请先在成员管理中移除部分成员后再购买。")
                                    .arg(q.minAllowedSeats),
                                QStringLiteral("manageMembers")};
    if (q.transitionType == SeatTransition::upsizeOverride)
        return TransitionNotice{
            // arg() is applied to the fallback alone, so a percent sign in the service's own
            // message is left as it is.
            QStringLiteral("amber"),
            orElse(q.noticeMessage, QStringLiteral("变更套餐人数后，原套餐剩余 %1 天将不再保留。确认购买前会再次向您确认。")
                                        .arg(q.forfeitedDays)),
            {}};
    if (q.transitionType == SeatTransition::renew && !q.noticeMessage.isEmpty())
        return TransitionNotice{QStringLiteral("blue"), q.noticeMessage, {}};
    return std::nullopt;
}

// The button ids matter to the caller: runCheckoutFlow goes on only when the answer is yes.
ShopDialogContent seatChangeDialog(const CustomPlanQuote &q)
{
    const QString text =
        q.noticeMessage.isEmpty()
            ? QStringLiteral("提示：变更套餐人数后，原套餐剩余 %1 天将不再保留，新套餐有效期自付款之日起重新计算。")
                  .arg(q.forfeitedDays)
            : q.noticeMessage;
    return {QStringLiteral("warning"),
            QStringLiteral("变更套餐人数确认"),
            text,
            {{QStringLiteral("取消"), false, QStringLiteral("no")},
             {QStringLiteral("我已知晓，继续购买"), true, QStringLiteral("yes")}},
            true};
}

ShopDialogContent quoteChangedDialog(const QString &message)
{
    return {QStringLiteral("info"), QStringLiteral("报价已更新"),
            (message.isEmpty() ? QStringLiteral("价格或套餐状态已更新") : message) +
                QStringLiteral("\n\n将为您重新获取最新报价，请确认后再完成支付。"),
            {kOk}, true};
}

// Without a usable intent id there is nothing to view, so ok is the only button and takes over the
// true flag that the view button carries otherwise.
ShopDialogContent splitRunningDialog(const QString &message, qint64 intentId)
{
    QList<ShopDialogButton> buttons;
    if (intentId > 0)
        buttons.append({QStringLiteral("查看分笔订单"), true, QStringLiteral("view")});
    buttons.append({QStringLiteral("好的"), intentId <= 0, QStringLiteral("ok")});
    return {QStringLiteral("warning"), QStringLiteral("有进行中的分笔订单"),
            message.isEmpty() ? QStringLiteral("请先完成或取消已有的分笔订单") : message, buttons, true};
}

ShopDialogContent splitLimitDialog(Fen amountFen, Fen thresholdFen)
{
    // A threshold below 1 gives 0 chunks. The sentence with the count appears only from 2 up:
    // 120000 against 50000 announces 3 payments, while 0 or 1 leaves it out.
    const qint64 chunks = thresholdFen >= 1 ? splitChunks(amountFen, thresholdFen) : 0;
    QString text = QStringLiteral("套餐金额 %1 超过支付平台单笔上限。\n\n").arg(formatYuan(amountFen));
    if (chunks >= 2)
        text += QStringLiteral("系统将为您自动拆分为约 %1 笔支付(以实际创建为准)。\n").arg(chunks);
    text += QStringLiteral("请按提示逐笔完成，付清后自动开通套餐。\n\n"
                           "提示：已支付金额会进入您的账户余额；付清前请勿用于其它消费，否则套餐将无法自动开通。");
    return {QStringLiteral("warning"),
            QStringLiteral("套餐金额超过单笔上限"),
            text,
            {{QStringLiteral("取消"), false, QStringLiteral("no")},
             {QStringLiteral("开始分笔支付"), true, QStringLiteral("yes")}},
            true};
}

// Without a sync the purchase is reported as accepted and still settling, not as failed, so the
// user is not led to buy again.
ShopDialogContent purchaseResultDialog(const QString &planName, bool synced, bool showManage)
{
    QList<ShopDialogButton> buttons;
    if (showManage)
        buttons.append({QStringLiteral("前往官网管理成员"), false, QStringLiteral("manage")});
    buttons.append(kOk);
    if (synced)
        return {QStringLiteral("success"), QStringLiteral("购买成功"), planName + QStringLiteral(" 已生效！"), buttons,
                true};
    return {QStringLiteral("waiting"), QStringLiteral("购买已受理"),
            planName + QStringLiteral(" 已开通，配置同步稍慢，稍后会自动完成；如长时间未生效请下拉刷新或联系客服。"),
            buttons, true};
}

CustomPlanPageModel::CustomPlanPageModel(CustomPlanConfig config, std::optional<qint64> shopId,
                                         ShopFlowContextPtr context, CustomPlanPageHooks hooks, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_shopId(shopId), m_context(std::move(context)),
      m_hooks(withDefaults(std::move(hooks)))
{
    // With a shop id the seat count passed in is ignored and that one id is quoted each time. The
    // lambda holds copies of the hook and the id, so it does not depend on this object.
    SeatQuoteRequester::QuoteCall call;
    if (m_shopId)
        call = [quote = m_hooks.quoteShop, id = *m_shopId](qint64) { return quote(id); };
    else
        call = m_hooks.quoteSeats;
    m_quotes = new SeatQuoteRequester(m_config.seatMin, std::move(call), this);
    connect(m_quotes, &SeatQuoteRequester::changed, this, &CustomPlanPageModel::changed);
}

// m_alive goes false before the sheet is dismissed, because the dismissal may resume a waiting
// checkout, which tests the flag first.
CustomPlanPageModel::~CustomPlanPageModel()
{
    *m_alive = false;
    m_open = false;
    // A checkout waiting on the sheet ends, and reads nothing of this page.
    if (m_sheet)
        m_sheet->dismiss();
}

// The probe for a running split order and the first quote go side by side; neither waits for the
// other.
void CustomPlanPageModel::start()
{
    QCoro::Task<> probing = refreshPendingSplit();
    refetchQuote();
}

QCoro::Task<> CustomPlanPageModel::refreshPendingSplit()
{
    const auto alive = m_alive;
    const IntentProbeResult r = co_await PurchaseIntentService::instance().refreshPendingIntent();
    if (*alive && m_open)
        setPendingSplitIntent(r.intent);
}

// Only a pending intent is kept, so elsewhere the mere presence of m_pendingSplit means that
// buying is blocked.
void CustomPlanPageModel::setPendingSplitIntent(const std::optional<PurchaseIntentRecord> &intent)
{
    if (intent && intent->status == QLatin1String("pending"))
        m_pendingSplit = intent;
    else
        m_pendingSplit.reset();
    emit changed();
}

QString CustomPlanPageModel::title() const
{
    return customMode() ? QStringLiteral("自定义企业套餐") : QStringLiteral("企业套餐购买");
}

int CustomPlanPageModel::seats() const
{
    return int(m_quotes->seats());
}

QString CustomPlanPageModel::seatLabel() const
{
    return QStringLiteral("%1 人").arg(seats());
}

namespace {
// Matches the seat count exactly, without interpolation: with rows for 5 and 10, a count of 7
// gives null and the page says the count cannot be chosen. The pointer refers into the config
// passed in and must not outlive it.
const SeatPriceTier *tierFor(const CustomPlanConfig &config, qint64 seats)
{
    for (const SeatPriceTier &t : config.priceTable)
        if (t.seats == seats)
            return &t;
    return nullptr;
}
} // namespace

QString CustomPlanPageModel::referenceText() const
{
    const SeatPriceTier *t = tierFor(m_config, seats());
    return t ? QStringLiteral("参考价 ¥") + t->priceText : QStringLiteral("该人数暂不可选");
}

bool CustomPlanPageModel::referenceMissing() const
{
    return tierFor(m_config, seats()) == nullptr;
}

bool CustomPlanPageModel::fixedTier() const
{
    const SeatPriceTier *t = tierFor(m_config, seats());
    return t && t->tier == QLatin1String("fixed");
}

// A quote without an expiry time counts as expired, and so does one read at the very millisecond
// it expires.
bool CustomPlanPageModel::isExpired() const
{
    const auto &at = m_quotes->state().expiresAt;
    return !at || clock().nowMs() >= *at;
}

bool CustomPlanPageModel::quotedButExpired() const
{
    return m_quotes->state().status == SeatQuotePhase::quoted && isExpired();
}

// The one gate to the quote: name, price, details, notice and checkout all read it here, so none
// of them shows or uses an expired one.
std::optional<CustomPlanQuote> CustomPlanPageModel::validQuote() const
{
    if (m_quotes->state().status != SeatQuotePhase::quoted || isExpired())
        return std::nullopt;
    return m_quotes->state().quote;
}

QString CustomPlanPageModel::quoteView() const
{
    switch (m_quotes->state().status) {
    case SeatQuotePhase::idle:
    case SeatQuotePhase::quoting:
        return QStringLiteral("loading");
    case SeatQuotePhase::error:
        return QStringLiteral("error");
    case SeatQuotePhase::quoted:
        // Whether a quoted state is still good depends on the clock, so it is decided after the
        // switch.
        break;
    }
    return validQuote() ? QStringLiteral("valid") : QStringLiteral("expired");
}

QString CustomPlanPageModel::quoteError() const
{
    return m_quotes->state().error;
}

QString CustomPlanPageModel::quoteName() const
{
    const auto q = validQuote();
    if (!q)
        return {};
    return q->name.isEmpty() ? QStringLiteral("企业定制套餐") : q->name;
}

QString CustomPlanPageModel::quotePrice() const
{
    const auto q = validQuote();
    return q ? formatYuan(q->priceFen) : QString();
}

QString CustomPlanPageModel::quoteDetails() const
{
    const auto q = validQuote();
    if (!q)
        return {};
    return QStringLiteral("每账户 %1 台设备 · 共 %2 台 · 有效期 %3 天")
        .arg(q->devicePerSeat)
        .arg(q->totalDevices)
        .arg(q->expireDays);
}

QVariantMap CustomPlanPageModel::notice() const
{
    const auto q = validQuote();
    if (!q)
        return {};
    const std::optional<TransitionNotice> n = transitionNoticeOf(*q);
    if (!n)
        return {};
    // Written at every build of the card, so the log shows how long the block stood.
    if (q->transitionType == SeatTransition::unknown)
        seatLog(QStringLiteral("unknown transition_type — blocked (fail-closed)"), LogLevel::warning);
    return {{QStringLiteral("colour"), n->colour}, {QStringLiteral("text"), n->text},
            {QStringLiteral("action"), n->action}};
}

QString CustomPlanPageModel::buyLabel() const
{
    return quotedButExpired() ? QStringLiteral("报价已过期，重新获取") : QStringLiteral("立即购买");
}

bool CustomPlanPageModel::buyEnabled() const
{
    // Tested before the busy and split checks: with an expired quote the button fetches a new one
    // and buys nothing, so it stays usable.
    if (quotedButExpired())
        return true;
    const auto q = validQuote();
    return q && canBuy(*q) && !m_pendingSplit && !m_busy;
}

QString CustomPlanPageModel::pendingSplitText() const
{
    return m_pendingSplit ? QStringLiteral("请先完成或取消订单 #%1,再发起新的购买。").arg(m_pendingSplit->intentId)
                          : QString();
}

// Refused while a checkout runs, so the slider cannot replace the quote under it, and on a page
// opened for a fixed shop id.
void CustomPlanPageModel::moveSlider(double value)
{
    if (m_busy || !customMode() || !m_open)
        return;
    m_quotes->requestCustomPlanQuote(value);
}

void CustomPlanPageModel::refetchQuote()
{
    if (!m_open)
        return;
    m_quotes->requestCustomPlanQuote(double(m_quotes->seats()), true);
}

// On an expired quote the press only fetches a new one; the user sees the new price and has to
// press again to buy.
void CustomPlanPageModel::pressBuy()
{
    if (quotedButExpired()) {
        refetchQuote();
        return;
    }
    if (!buyEnabled())
        return;
    // startPurchase runs up to its first wait inside this call and then goes on by itself; the
    // dropped handle does not stop it.
    QCoro::Task<> running = startPurchase();
}

void CustomPlanPageModel::openPendingSplit()
{
    if (m_pendingSplit)
        QCoro::Task<> opening = openSplitOrderPage(m_pendingSplit->intentId);
}

void CustomPlanPageModel::manageMembers()
{
    m_hooks.openMemberManagement();
}

// For a page that is gone while the model still lives. Clearing m_open first makes mounted()
// false, so flows stop at their next check, and dismissing the sheet frees a checkout that would
// otherwise wait on it forever. A second call does nothing.
void CustomPlanPageModel::detach()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_sheet)
        m_sheet->dismiss();
}

// Reads members, so after a wait it may be called only once *alive has been tested. Without a
// context, m_open alone decides.
bool CustomPlanPageModel::mounted() const
{
    return m_open && (!m_context || m_context->mounted());
}

void CustomPlanPageModel::showPageNotice(const QString &text, qint64 ms)
{
    if (mounted() && m_context)
        m_context->showNotice(text, ms);
}

// True means the caller must stop. The user gets no message, only the log names the stage at which
// the session had changed.
bool CustomPlanPageModel::authChangedDuringCheckout(qint64 generation, const char *stage) const
{
    if (sessionFence().isSessionCurrent(generation))
        return false;
    seatLog(QStringLiteral("auth session changed mid-flow (%1) — aborting").arg(QLatin1String(stage)));
    return true;
}

// Without a loaded catalog the sheet is given a balance of 0.
Fen CustomPlanPageModel::currentBalance() const
{
    const ShopState &state = ShopData::instance().state().value();
    return state.catalog ? state.catalog->userSummary.balance : 0;
}

QCoro::Task<> CustomPlanPageModel::openSplitOrderPage(qint64 intentId)
{
    const auto alive = m_alive;
    const auto open = m_hooks.openSplitOrder;
    co_await open(intentId);
    // The order may have been paid or cancelled on the page just closed, so its state is asked for
    // again to lift or keep the block on buying.
    if (*alive && m_open)
        co_await refreshPendingSplit();
}

QCoro::Task<std::optional<CheckoutChoice>> CustomPlanPageModel::openCustomPlanConfirmSheet(CustomPlanQuote quote,
                                                                                           Fen balance)
{
    if (!mounted())
        co_return std::nullopt;
    m_sheet = std::make_unique<CustomPlanConfirmModel>(std::move(quote), m_config.splitThresholdFen, balance);
    OneShot<bool> closed;
    CustomPlanConfirmModel *sheet = m_sheet.get();
    // Connected before the sheet is announced, so a close during that signal is not missed. With
    // the sheet as context object, the connection ends with it.
    connect(sheet, &CustomPlanConfirmModel::finished, sheet, [closed]() mutable { (void)closed.complete(true); });
    const auto alive = m_alive;
    emit confirmSheetRequested(sheet);
    // A slot may confirm or dismiss the sheet while the signal is still being emitted; then there
    // is nothing left to wait for.
    if (!sheet->isClosed())
        co_await closed;
    // When the page has been destroyed the sheet went with it, so neither m_sheet nor the raw
    // pointer may be used past this point.
    if (!*alive)
        co_return std::nullopt;
    std::optional<CheckoutChoice> choice = sheet->result();
    // The sheet's QML may still read it while it animates away.
    m_sheet.release()->deleteLater();
    co_return choice;
}

QCoro::Task<QString> CustomPlanPageModel::dialog(ShopDialogContent content)
{
    // The empty answer matches no button id, so callers that ask for a yes take it as a refusal.
    if (!mounted() || !m_context)
        co_return QString();
    // This copy keeps the context alive while the dialog is open, even if the page is destroyed
    // meanwhile.
    const ShopFlowContextPtr context = m_context;
    co_return co_await context->showDialog(std::move(content));
}

QCoro::Task<> openCustomPlanPurchasePage(QObject *context, CustomPlanConfig config, std::optional<qint64> shopId)
{
    // The model has no parent; this coroutine owns it and deletes it on both ways out, at once
    // when no page was pushed and otherwise after the page is destroyed.
    auto *model = new CustomPlanPageModel(std::move(config), shopId, std::make_shared<AppShopFlowContext>());
    const QVariant properties = QVariantMap{{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}};
    QObject *const pushed =
        pushNamedPageFrom(context, QStringLiteral("CustomPlanPurchasePage"), properties).value_or(nullptr);
    if (pushed == nullptr) {
        seatLog(QStringLiteral("custom plan page not shown: no navigator"), LogLevel::warning);
        delete model;
        co_return;
    }
    OneShot<bool> gone;
    QObject::connect(pushed, &QObject::destroyed, model, [model, gone]() mutable {
        // Detached before the wait is completed, so running flows find the page closed before the
        // model is deleted.
        model->detach();
        (void)gone.complete(true);
    });
    model->start();
    co_await gone;
    // Deferred, because this coroutine may be resumed from inside the destroyed handler, which
    // still runs on the model's behalf.
    model->deleteLater();
}

} // namespace bw
