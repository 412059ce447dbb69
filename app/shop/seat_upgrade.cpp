/*
 * Quotes a larger seat count and pays the difference for it. Minus and plus reload the preview,
 * which replaces the price, limits and payment options together; confirm then picks a lane from
 * those options and runs either the balance charge or the order flow. Confirmed increases meet in
 * onSeatUpgradeSuccess, which waits for the plan sync, closes the sheet and shows the notice. The
 * coroutines can outlive the model, so each keeps a copy of the shared alive flag and tests it
 * after a wait before touching members. The loading and submitting flags keep previews and
 * payments from overlapping, except where a payment forces a reload.
 */
#include "shop/seat_upgrade.h"

#include "api/session_fence.h"
#include "models/records/app_log.h"
#include "models/values/money.h"
#include "pages/payment/payment_waiting_page.h"
#include "shop/custom_plan_purchase.h"
#include "shop/payment_controls.h"
#include "shop/shop_data.h"
#include "shop/shop_decode.h"
#include "shop/shop_service.h"
#include "shop/split_order_services.h"
#include "shop/unsettled_charges.h"

#include <exception>

namespace bw {

// Balance is matched by name and does not fall back to another lane. Any other method takes the
// first lane open to it, direct before split: with direct and split both true, Alipay resolves to
// direct.
PaymentWay resolvePaymentWay(const std::optional<PaymentOptions> &options, const QString &method)
{
    if (!options)
        return PaymentWay::none;
    if (method == kWayBalance)
        return options->balance ? PaymentWay::balance : PaymentWay::none;
    if (options->direct)
        return PaymentWay::direct;
    if (options->split)
        return PaymentWay::split;
    return PaymentWay::none;
}

namespace {

QString orElse(const QString &text, const char *fallback)
{
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

// Missing data, data that is not an object and a read that throws all end as the fallback, so
// callers need no error path of their own.
qint64 dataInteger(const ShopCallResult &r, const char *key, qint64 fallback)
{
    if (!r.data || !r.data->is_object())
        return fallback;
    try {
        return shop_read::integer(*r.data, key, fallback);
    } catch (const std::exception &) {
        return fallback;
    }
}

// Fills only the hooks left empty, so a caller can replace one step and keep the rest. The sync
// hook holds its own copy of the context and does not need the model.
SeatUpgradeHooks withDefaults(SeatUpgradeHooks hooks, ShopFlowContextPtr context)
{
    if (!hooks.preview)
        hooks.preview = [](std::optional<qint64> seats) {
            return EnterpriseSeatService::instance().previewSeatUpgrade(seats);
        };
    if (!hooks.purchase)
        hooks.purchase = [](qint64 seats, Fen amount, QString key) {
            return EnterpriseSeatService::instance().purchaseSeatUpgrade(seats, amount, std::move(key));
        };
    if (!hooks.prepareSplit)
        hooks.prepareSplit = [](qint64 seats, Fen amount, QString payType) {
            return EnterpriseSeatService::instance().prepareSeatUpgradeSplit(seats, amount, std::move(payType));
        };
    if (!hooks.prepareOrder)
        hooks.prepareOrder = [](qint64 seats, Fen amount, QString payType) {
            return ShopService::instance().prepareEsUpgradeOrder(seats, amount, std::move(payType));
        };
    if (!hooks.waitForPayment)
        hooks.waitForPayment = [](QString url, QString tradeno, Fen amount, QString plan) {
            return openPaymentWaitingPage(nullptr, std::move(url), std::move(tradeno), amount, std::move(plan));
        };
    // Dropping the task handle does not cancel the coroutine; the page runs on by itself.
    if (!hooks.openSplitOrder)
        hooks.openSplitOrder = [](qint64 intentId) { QCoro::Task<> shown = openSplitOrderPage(nullptr, intentId); };
    if (!hooks.waitForPlanSync)
        hooks.waitForPlanSync = [context] { return bw::waitForPlanSync(context); };
    return hooks;
}

} // namespace

// The initializers rely on member declaration order: m_hooks reads m_context and m_method reads
// m_preview, so both sources must be declared first. The method starts as Alipay only when options
// exist and rule out balance. With no options it starts as balance, which confirm then refuses
// because no lane resolves.
SeatUpgradeModel::SeatUpgradeModel(SeatUpgradePreview preview, Fen balance, ShopFlowContextPtr context,
                                   SeatUpgradeHooks hooks, QObject *parent)
    : QObject(parent), m_preview(std::move(preview)), m_balance(balance), m_context(std::move(context)),
      m_hooks(withDefaults(std::move(hooks), m_context)),
      m_method(m_preview.paymentOptions && !m_preview.paymentOptions->balance ? kWayAlipay : kWayBalance)
{
}

// Suspended coroutines hold copies of this flag, so it stays readable after the model is gone and
// tells them to stop.
SeatUpgradeModel::~SeatUpgradeModel()
{
    *m_alive = false;
}

QString SeatUpgradeModel::currentLine() const
{
    return QStringLiteral("当前 %1 人 · 有效期剩 %2 天").arg(m_preview.currentSeats).arg(m_preview.remainingDays);
}

bool SeatUpgradeModel::minusEnabled() const
{
    // The lowest target is one seat above the current count. With 5 current seats, a target of 7
    // can drop to 6, but at 6 the test 6 < 6 fails.
    return !m_loading && m_preview.currentSeats + 1 < m_preview.targetSeats;
}

bool SeatUpgradeModel::plusEnabled() const
{
    return !m_loading && m_preview.targetSeats < m_preview.seatMax;
}

QString SeatUpgradeModel::targetPriceLabel() const
{
    return QStringLiteral("%1 人档年价").arg(m_preview.targetSeats);
}

QString SeatUpgradeModel::creditText() const
{
    return QStringLiteral("−") + m_preview.creditText;
}

QString SeatUpgradeModel::confirmText() const
{
    return m_submitting ? QStringLiteral("处理中…") : QStringLiteral("确认支付 ") + m_preview.topupText;
}

void SeatUpgradeModel::minus()
{
    // The handle is dropped and the load runs on. While a payment is being submitted, the unforced
    // load returns at once.
    if (minusEnabled())
        QCoro::Task<> loading = loadSeatUpgradePreview(m_preview.targetSeats - 1);
}

void SeatUpgradeModel::plus()
{
    if (plusEnabled())
        QCoro::Task<> loading = loadSeatUpgradePreview(m_preview.targetSeats + 1);
}

void SeatUpgradeModel::chooseMethod(const QString &way)
{
    if (way == m_method)
        return;
    // The choice is stored without a check; confirmSeatUpgrade resolves it against the options of
    // the preview then in force.
    m_method = way;
    emit changed();
}

void SeatUpgradeModel::confirm()
{
    QCoro::Task<> running = confirmSeatUpgrade();
}

void SeatUpgradeModel::dismiss()
{
    if (!m_open)
        return;
    m_open = false;
    emit finished();
}

void SeatUpgradeModel::close()
{
    if (!m_open)
        return;
    // Cleared before the signals go out, so a dismiss called from a closeRequested handler returns
    // early and finished is emitted once.
    m_open = false;
    m_result = true;
    emit closeRequested(true);
    emit finished();
}

bool SeatUpgradeModel::current(qint64 generation) const
{
    // Payment steps use this after a wait: the sheet must still be open and the session must be
    // the one that confirmed.
    return m_open && sessionFence().isSessionCurrent(generation);
}

QCoro::Task<> SeatUpgradeModel::loadSeatUpgradePreview(std::optional<qint64> seats, bool force)
{
    // force lets a running payment refresh the price while m_submitting is set. It does not
    // override a load already under way.
    if (m_loading || (m_submitting && !force))
        co_return;
    const qint64 seq = ++m_previewSeq;
    m_loading = true;
    m_error.clear();
    emit changed();
    const auto alive = m_alive;
    // The callable is copied into the coroutine frame, so it survives if the model is destroyed
    // during the wait.
    const auto call = m_hooks.preview;
    const ShopCallResult result = co_await call(seats);
    if (!*alive || !m_open || seq != m_previewSeq)
        co_return;
    // An answer that cannot be decoded or fails isValid leaves this empty. It is then handled as a
    // failed preview even when the code is 0, and the previous preview stays in place.
    std::optional<SeatUpgradePreview> decoded;
    if (result.data) {
        try {
            decoded = decodeSeatUpgradePreview(*result.data);
        } catch (const std::exception &) {
        }
        if (decoded && !isValid(*decoded))
            decoded.reset();
    }
    m_loading = false;
    if (result.code == 0 && decoded) {
        m_preview = *decoded;
        // New options may rule out the chosen method. If balance was chosen and the new options
        // allow only direct, the result is none and the method moves to Alipay. A method that
        // still resolves is left alone.
        if (resolvePaymentWay(m_preview.paymentOptions, m_method) == PaymentWay::none)
            m_method = !m_preview.paymentOptions || m_preview.paymentOptions->balance ? kWayBalance : kWayAlipay;
    } else {
        m_error = orElse(result.message, "暂时无法生成报价");
    }
    emit changed();
}

QCoro::Task<> SeatUpgradeModel::confirmSeatUpgrade()
{
    if (m_submitting || m_loading)
        co_return;
    // Read before the first wait, so that an account change at any later point shows up as a
    // different generation.
    const qint64 generation = sessionFence().authGeneration();
    // Checked before the lane is chosen, so a held charge blocks order payments as well as balance
    // payments.
    if (UnsettledCharges::instance().holds(kSeatChargeTarget)) {
        m_error = kChargeHeldText;
        emit changed();
        co_return;
    }
    const PaymentWay way = resolvePaymentWay(m_preview.paymentOptions, m_method);
    if (way == PaymentWay::none) {
        m_error = QStringLiteral("该支付方式暂不可用，请换一种");
        emit changed();
        co_return;
    }
    // Set before anything suspends, so a second confirm is turned away by the check at the top.
    m_submitting = true;
    m_error.clear();
    emit changed();
    const auto alive = m_alive;
    try {
        if (way == PaymentWay::balance)
            co_await upgradeSeatsByBalance(generation);
        else
            co_await payUpgradeByOrder(way == PaymentWay::split, generation);
    } catch (const std::exception &e) {
        // Logging uses no member, so it can run before the alive check. The message on the sheet
        // cannot.
        appLog(QStringLiteral("[EsUpgrade] confirm error: ") + QString::fromUtf8(e.what()), LogLevel::warning);
        if (*alive && m_open)
            m_error = QStringLiteral("网络异常，请稍后重试");
    }
    // After a success the sheet is closed and the flag stays set. After a price change the reload
    // may still be running here; m_loading then keeps confirm disabled until the new price
    // arrives.
    if (*alive && m_open) {
        m_submitting = false;
        emit changed();
    }
}

void SeatUpgradeModel::priceChanged(const ShopCallResult &result)
{
    m_error = orElse(result.message, "套餐价格已更新，请确认后重试");
    emit changed();
    // The reload clears m_error, so the text is kept aside and put back once the reload succeeds.
    // If the reload fails, its own error stays.
    const QString shown = m_error;
    const auto alive = m_alive;
    // The lambda captures nothing on purpose: captures would live in the temporary closure, which
    // is gone once the coroutine suspends, while parameters are copied into its frame.
    [](SeatUpgradeModel *self, std::shared_ptr<bool> alive, QString shown) -> QCoro::Task<> {
        // Forced because the confirm that led here still has m_submitting set.
        co_await self->loadSeatUpgradePreview(self->m_preview.targetSeats, true);
        // The line says why the price moved; a reload that worked keeps it.
        if (*alive && self->m_open && self->m_error.isEmpty()) {
            self->m_error = shown;
            emit self->changed();
        }
    }(this, alive, shown);
}

QCoro::Task<> SeatUpgradeModel::upgradeSeatsByBalance(qint64 generation)
{
    // Seats and amount are copied once, so the request text, the charge record and the purchase
    // call all carry the same values across the waits.
    const qint64 seats = m_preview.targetSeats;
    const Fen topup = m_preview.topupFen;
    const auto alive = m_alive;
    const auto call = m_hooks.purchase;
    UnsettledCharges &charges = UnsettledCharges::instance();
    OpenCharge charge;
    charge.target = kSeatChargeTarget;
    // For 8 seats and a top-up of 12000 this is "8|12000", so a different count or price makes a
    // different request.
    charge.request = QStringLiteral("%1|%2").arg(seats).arg(topup);
    charge.key = charges.keyFor(charge.target, charge.request);
    charge.amount = topup;
    charge.authGeneration = generation;
    // The account is read before the purchase is sent; a later reading could already include the
    // charge.
    charge.before = co_await accountBeforeCharge();
    // Nothing has been sent yet, so leaving here needs no settlement.
    if (!*alive || !current(generation))
        co_return;
    const ShopCallResult result = co_await call(seats, topup, charge.key);
    if (isUnknownChargeOutcome(result.code)) {
        // Done before the alive check, because the charge may have gone through whether or not the
        // sheet is still there.
        ShopData::instance().invalidateCatalog();
        appLog(QStringLiteral("[EsUpgrade] balance upgrade outcome unknown code=%1: %2").arg(result.code).arg(result.message),
               LogLevel::warning);
        // With no sheet left to report to, the charge is still handed on for settlement instead of
        // being dropped with the coroutine.
        if (!*alive || !current(generation)) {
            (void)settleUnattended(std::move(charge));
            co_return;
        }
        m_error = kBalanceOutcomeUnknownText;
        emit changed();
        const ChargeSettlement settled = co_await charges.settle(std::move(charge));
        if (!*alive || !current(generation))
            co_return;
        // A settled charge ends like a normal success. A settlement that is neither charged nor
        // notCharged leaves the unknown-outcome text on the sheet.
        if (settled == ChargeSettlement::charged) {
            co_await onSeatUpgradeSuccess();
        } else if (settled == ChargeSettlement::notCharged) {
            // No seat count is passed, so the service picks the target. The message is set after
            // the reload because loading clears m_error, and it replaces any error the reload
            // left.
            co_await loadSeatUpgradePreview(std::nullopt, true);
            if (*alive && m_open) {
                m_error = kNoChargeSeenText;
                emit changed();
            }
        }
        co_return;
    }
    // The reply was conclusive, so the stored charge is dropped, even if the sheet has closed
    // meanwhile.
    charges.forget(charge.target);
    if (!*alive || !current(generation))
        co_return;
    if (result.code == 0) {
        co_await onSeatUpgradeSuccess();
    } else if (result.code == 1013) {
        priceChanged(result);
    } else {
        m_error = orElse(result.message, "升级失败，请稍后重试");
        emit changed();
    }
}

QCoro::Task<> SeatUpgradeModel::payUpgradeByOrder(bool split, qint64 generation)
{
    const qint64 seats = m_preview.targetSeats;
    const Fen topup = m_preview.topupFen;
    const auto alive = m_alive;
    // Both hooks take the same arguments, so the lanes part only when the reply is read.
    const auto call = split ? m_hooks.prepareSplit : m_hooks.prepareOrder;
    const ShopCallResult result = co_await call(seats, topup, m_method);
    if (!*alive || !current(generation))
        co_return;
    if (result.code == 1013) {
        priceChanged(result);
        co_return;
    }
    if (result.code != 0) {
        m_error = orElse(result.message, "下单失败，请稍后重试");
        emit changed();
        co_return;
    }
    if (split) {
        const qint64 intentId = dataInteger(result, "intent_id", 0);
        // A missing or unreadable id reads as 0, and it counts as a failed order just like a
        // negative one.
        if (intentId > 0) {
            // The sheet gives way to the split order page. The order is only prepared at this
            // point, so no plan sync is awaited and no success notice is shown.
            close();
            m_hooks.openSplitOrder(intentId);
        } else {
            m_error = QStringLiteral("下单失败，请稍后重试");
            emit changed();
        }
        co_return;
    }
    const QString url = result.data ? buildCheckoutUrl(*result.data) : QString();
    if (url.isEmpty()) {
        m_error = QStringLiteral("创建订单失败，请稍后重试");
        emit changed();
        co_return;
    }
    // The order's own amount_fen comes first, then topup_fen, then 0. A reply with only topup_fen
    // 5000 gives 5000.
    const Fen amount = dataInteger(result, "amount_fen", dataInteger(result, "topup_fen", 0));
    const QString tradeno =
        result.data && result.data->is_object() ? shop_read::text(*result.data, "tradeno") : QString();
    const auto wait = m_hooks.waitForPayment;
    const std::optional<OrderStatus> status =
        co_await wait(url, tradeno, amount, QStringLiteral("企业套餐 %1 人").arg(seats));
    // No status means the user left the waiting page; the sheet stays open with no error, so
    // another confirm is possible.
    if (!status || !*alive || !current(generation))
        co_return;
    // Only fulfilled counts as success. Statuses other than fulfilled and fulfill_failed are shown
    // as a late confirmation, not as a failure.
    if (status->status == QLatin1String("fulfilled")) {
        co_await onSeatUpgradeSuccess();
    } else if (status->status == QLatin1String("fulfill_failed")) {
        m_error = QStringLiteral("款项已收到，套餐开通遇到问题；请联系客服处理，请勿重复支付");
        emit changed();
    } else {
        m_error = QStringLiteral("支付确认稍有延迟，到账后会自动开通；可稍后下拉刷新查看");
        emit changed();
    }
}

QCoro::Task<> SeatUpgradeModel::onSeatUpgradeSuccess()
{
    // The cached catalog predates the increase, so it is invalidated first, even if the sheet
    // closes during the sync wait.
    ShopData::instance().invalidateCatalog();
    const auto alive = m_alive;
    // Copied because close() emits signals whose handlers may let go of the model; the notice
    // afterwards uses only locals.
    const ShopFlowContextPtr context = m_context;
    const auto wait = m_hooks.waitForPlanSync;
    const bool synced = co_await wait();
    if (!*alive || !m_open)
        co_return;
    close();
    // The page below may have gone during the wait, so the notice is shown only while it is
    // mounted.
    if (context && context->mounted())
        context->showNotice(synced ? QStringLiteral("套餐人数已增加并生效")
                                   : QStringLiteral("套餐人数已增加，配置同步稍慢，稍后会自动完成"),
                            kNoticeMs);
}

} // namespace bw
