/*
 * Holds the state behind the confirm sheet and turns it into one answer. Price, payment options
 * and method are worked out on demand from the quote and the coupon action, so an applied coupon
 * changes them together, and the action's changed signal is passed on to the view. Both confirm()
 * and dismiss() set m_closed first and then emit finished, on which the waiting checkout resumes;
 * m_closed keeps that to one time.
 */
#include "shop/custom_plan_confirm.h"

#include "models/values/money.h"
#include "shop/payment_controls.h"

namespace bw {

qint64 splitChunks(Fen amount, Fen threshold)
{
    if (threshold <= 0 || amount <= 0)
        return 0;
    // Rounds up in integers: 120000 against a threshold of 50000 is 169999 / 50000 = 3, while
    // exactly 100000 is 149999 / 50000 = 2.
    return (amount + threshold - 1) / threshold;
}

// m_quote has to be initialised before m_coupon, whose arguments read the shop id and the options
// from it. The sheet starts on balance when the quote allows it, otherwise on Alipay.
CustomPlanConfirmModel::CustomPlanConfirmModel(CustomPlanQuote quote, Fen splitThresholdFen, Fen balance, Check check,
                                               QObject *parent)
    : QObject(parent), m_quote(std::move(quote)), m_threshold(splitThresholdFen), m_balance(balance),
      m_coupon(new CustomCouponCheckAction(m_quote.shopId,
                                           m_quote.paymentOptions && m_quote.paymentOptions->balance ? kWayBalance
                                                                                                     : kWayAlipay,
                                           std::move(check), this))
{
    connect(m_coupon, &CustomCouponCheckAction::changed, this, &CustomPlanConfirmModel::changed);
}

CustomPlanConfirmModel::~CustomPlanConfirmModel() = default;

// An applied coupon's options replace the quote's as a whole; the two are not merged.
std::optional<PaymentOptions> CustomPlanConfirmModel::options() const
{
    if (m_coupon->applied())
        return m_coupon->applied()->paymentOptions;
    return m_quote.paymentOptions;
}

Fen CustomPlanConfirmModel::payableFen() const
{
    return m_coupon->applied() ? m_coupon->applied()->chargedAmountFen : m_quote.priceFen;
}

CheckoutChoice CustomPlanConfirmModel::choice() const
{
    const bool valid = m_coupon->applied() && m_coupon->applied()->valid;
    return {method(), way(), valid ? m_coupon->appliedCode().value_or(QString()) : QString(), payableFen()};
}

QString CustomPlanConfirmModel::planName() const
{
    return m_quote.name.isEmpty() ? QStringLiteral("企业定制套餐") : m_quote.name;
}

QString CustomPlanConfirmModel::amountText() const
{
    return formatYuan(payableFen());
}

QString CustomPlanConfirmModel::couponNote() const
{
    if (!m_coupon->applied())
        return {};
    return QStringLiteral("已用优惠码(原价 %1)").arg(formatYuan(m_coupon->applied()->originalPriceFen));
}

QString CustomPlanConfirmModel::couponText() const
{
    return m_coupon->fieldText;
}

// Locked while a check runs or a coupon is applied, so the text cannot drift from the code being
// checked. Ignoring equal text keeps a two-way binding from signalling in circles.
void CustomPlanConfirmModel::setCouponText(const QString &text)
{
    if (!fieldEditable() || text == m_coupon->fieldText)
        return;
    m_coupon->fieldText = text;
    emit changed();
}

QString CustomPlanConfirmModel::couponError() const
{
    return m_coupon->couponError();
}

bool CustomPlanConfirmModel::checking() const
{
    return m_coupon->checking();
}

bool CustomPlanConfirmModel::couponApplied() const
{
    return m_coupon->applied().has_value();
}

QString CustomPlanConfirmModel::method() const
{
    return m_coupon->paymentMethod();
}

QString CustomPlanConfirmModel::splitHint() const
{
    if (way() != PaymentWay::split || chunks() <= 1)
        return {};
    return QStringLiteral("金额超过单笔上限,将自动拆分为约 %1 笔支付(以实际创建为准)").arg(chunks());
}

QString CustomPlanConfirmModel::confirmText() const
{
    if (way() == PaymentWay::none)
        return QStringLiteral("当前支付方式不可用");
    return QStringLiteral("确认支付 ") + amountText();
}

void CustomPlanConfirmModel::expandCoupon()
{
    if (m_expanded)
        return;
    m_expanded = true;
    emit changed();
}

void CustomPlanConfirmModel::verifyCoupon()
{
    if (m_closed)
        return;
    // The task handle is dropped; the coroutine runs on without it and its outcome shows through
    // the action's changed signal.
    QCoro::Task<> checking = m_coupon->checkCouponForPlan();
}

void CustomPlanConfirmModel::removeCoupon()
{
    m_coupon->removeCoupon();
}

// A method the options do not allow is accepted here; way() decides, and when it resolves to none
// confirmEnabled() turns false.
void CustomPlanConfirmModel::chooseMethod(const QString &way)
{
    if (way == m_coupon->paymentMethod())
        return;
    m_coupon->setPaymentMethod(way);
    emit changed();
}

void CustomPlanConfirmModel::confirm()
{
    if (m_closed || !confirmEnabled())
        return;
    m_closed = true;
    // Stored before finished is emitted, because the checkout reads result() once it resumes.
    m_result = choice();
    emit closeRequested();
    emit finished();
}

// Leaves m_result empty, which the checkout takes as a cancel. After confirm() it does nothing, so
// a choice already made stands.
void CustomPlanConfirmModel::dismiss()
{
    if (m_closed)
        return;
    m_closed = true;
    emit finished();
}

} // namespace bw
