/*
 * Keeps the choices made in the purchase and upgrade sheets and derives the texts they show. In
 * the plan sheet the button, the balance rule and the confirmed amount all rest on payable(), so a
 * coupon that is accepted or dropped changes them together. Coupon checks run as coroutines beside
 * the user's edits, and a check number, a shared alive flag and m_closed decide whether an answer
 * still counts. In both sheets m_closed lets the first confirm or dismiss win.
 */
#include "shop/purchase_sheets.h"

#include "models/records/app_log.h"
#include "shop/shop_service.h"

namespace bw {

namespace {

QString yuanText(Fen fen)
{
    return formatYuan(fen);
}

} // namespace

PurchaseConfirmModel::PurchaseConfirmModel(Plan plan, Fen balance, bool balancePurchaseEnabled, OnConfirm onConfirm,
                                           CouponCall call, QObject *parent)
    : QObject(parent), m_plan(std::move(plan)), m_balance(balance), m_balanceEnabled(balancePurchaseEnabled),
      m_onConfirm(std::move(onConfirm)), m_call(std::move(call))
{
    // Reads m_plan because plan has been moved from. With a price of 1990 fen, a balance of 2000
    // starts on balance; a price of 0 starts on Alipay.
    const bool balanceFirst = m_balanceEnabled && m_balance >= m_plan.price && m_plan.price > 0;
    m_way = balanceFirst ? kWayBalance : kWayAlipay;
}

PurchaseConfirmModel::~PurchaseConfirmModel()
{
    *m_alive = false;
}

QString PurchaseConfirmModel::originalPriceText() const
{
    if (m_plan.originalPrice > m_plan.price && !m_plan.isLegacy)
        return QStringLiteral("原价 ") + yuanText(m_plan.originalPrice);
    return {};
}

QString PurchaseConfirmModel::payableText() const
{
    return yuanText(payable());
}

QString PurchaseConfirmModel::discountBadge() const
{
    if (m_discountPercent > 0)
        return QStringLiteral("-%1%").arg(m_discountPercent);
    return {};
}

// Judged by the payable amount, so a coupon can make it true: with a balance of 2500 fen and a
// price of 3000, a coupon price of 2000 is covered.
bool PurchaseConfirmModel::balanceUsable() const
{
    const Fen amount = payable();
    return m_balanceEnabled && m_balance >= amount && amount > 0;
}

QString PurchaseConfirmModel::balanceText() const
{
    return QStringLiteral("当前余额 ") + yuanText(m_balance);
}

QString PurchaseConfirmModel::confirmText() const
{
    return (m_way == kWayBalance ? QStringLiteral("余额支付 ") : QStringLiteral("确认支付 ")) +
           payableText();
}

void PurchaseConfirmModel::toggleCoupon()
{
    m_expanded = !m_expanded;
    emit changed();
}

void PurchaseConfirmModel::setCouponText(const QString &text)
{
    // Setting the same text again keeps a checked coupon. The comparison is untrimmed, so even an
    // added space drops it.
    if (text == m_couponText)
        return;
    m_couponText = text;
    m_couponError.clear();
    // The amount shown belongs to the code that was checked; an edited code
    // has not been checked, so the plan's price is what it would cost.
    if (m_verifiedCoupon) {
        m_verifiedCoupon.reset();
        m_couponAmount.reset();
        m_discountPercent = 0;
        leaveBalanceIfUnusable();
    }
    emit changed();
}

void PurchaseConfirmModel::verify()
{
    const QString code = m_couponText.trimmed();
    if (code.isEmpty() || m_closed)
        return;
    QCoro::Task<> checking = runCheck(code);
}

// The code is taken by value because the coroutine outlives verify() and its local string.
QCoro::Task<> PurchaseConfirmModel::runCheck(QString code)
{
    const qint64 id = ++m_checkId;
    m_checking = true;
    m_couponError.clear();
    emit changed();
    const std::shared_ptr<bool> alive = m_alive;
    CouponCheck check;
    try {
        check = co_await (m_call ? m_call(code, m_plan.id) : ShopService::instance().checkCoupon(code, m_plan.id));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[Purchase] coupon check failed: ") + QString::fromUtf8(e.what()), LogLevel::warning);
        check = CouponCheck{false, QStringLiteral("优惠码校验失败"), 0, 0};
    }
    // The alive flag is tested first, since the other two are members of an object that may be
    // gone. Example: checks 1 and 2 overlap; the answer to 1 is dropped and m_checking stays set
    // until 2 answers.
    if (!*alive || m_closed || id != m_checkId)
        co_return;
    m_checking = false;
    // An edit while the check ran leaves its answer for a code no longer in the field.
    if (check.valid && code == m_couponText.trimmed()) {
        m_couponAmount = check.finalPrice;
        m_discountPercent = check.discountPercent;
        m_verifiedCoupon = code;
        m_couponError.clear();
        // Replaces a way picked earlier, once the new amount is within the balance.
        if (balanceUsable() && m_way != kWayBalance)
            m_way = kWayBalance;
    } else {
        m_couponAmount.reset();
        m_verifiedCoupon.reset();
        m_discountPercent = 0;
        m_couponError = check.valid ? QString() : check.message;
    }
    // A failed second check drops an earlier discount, and the full price may exceed the balance.
    leaveBalanceIfUnusable();
    emit changed();
}

void PurchaseConfirmModel::leaveBalanceIfUnusable()
{
    if (!balanceUsable() && m_way == kWayBalance)
        m_way = kWayAlipay;
}

void PurchaseConfirmModel::selectWay(const QString &way)
{
    if (m_closed)
        return;
    if (way == kWayBalance && !balanceUsable())
        return;
    if (way != kWayBalance && way != kWayAlipay && way != kWayWxpay)
        return;
    if (way == m_way)
        return;
    m_way = way;
    emit changed();
}

void PurchaseConfirmModel::confirm()
{
    if (m_closed)
        return;
    m_closed = true;
    // Everything needed later is copied before closeRequested, because a handler may delete this
    // model; nothing after the emit touches a member.
    const QString way = m_way;
    const QString coupon = m_verifiedCoupon.value_or(QString());
    const Fen amount = payable();
    OnConfirm onConfirm = m_onConfirm;
    emit closeRequested();
    if (onConfirm)
        onConfirm(way, coupon, amount);
}

void PurchaseConfirmModel::dismiss()
{
    if (m_closed)
        return;
    // Also makes a coupon check still under way drop its answer.
    m_closed = true;
    emit closeRequested();
}

PlanUpgradeModel::PlanUpgradeModel(UpgradeOffer offer, OnConfirm onConfirm, QObject *parent)
    : QObject(parent), m_offer(std::move(offer)), m_onConfirm(std::move(onConfirm))
{
}

QString PlanUpgradeModel::creditText() const
{
    if (m_offer.credit <= 0)
        return {};
    return QStringLiteral("当前套餐可折算 ") + yuanText(m_offer.credit);
}

QString PlanUpgradeModel::currentName() const
{
    return m_offer.currentPlanName.isEmpty() ? QStringLiteral("未知套餐") : m_offer.currentPlanName;
}

QString PlanUpgradeModel::strikeText() const
{
    // A shouldStrikethrough that is present decides alone, whatever the amounts. Without it, an
    // upgrade amount of 1998 fen leaves 1999 unstruck and strikes 2000.
    const UpgradePlan &t = m_offer.target;
    // In fen the rule's 0.01 margin is one fen: the difference must be more.
    const bool strike = t.shouldStrikethrough ? *t.shouldStrikethrough : t.originalPrice > t.upgradeAmount + 1;
    return strike ? QStringLiteral("原价 ") + yuanText(t.originalPrice) : QString();
}

QString PlanUpgradeModel::amountText() const
{
    return yuanText(m_offer.target.upgradeAmount);
}

QString PlanUpgradeModel::durationTag() const
{
    if (m_offer.target.durationLabel.isEmpty())
        return {};
    return QStringLiteral("✨ 有效期重新计算") + m_offer.target.durationLabel;
}

QString PlanUpgradeModel::desc() const
{
    return m_offer.target.desc.trimmed().isEmpty() ? QString() : m_offer.target.desc;
}

QString PlanUpgradeModel::confirmText() const
{
    QString text = QStringLiteral("确认升级 ") + amountText();
    if (!m_offer.target.durationLabel.isEmpty())
        text += QStringLiteral(" · ") + m_offer.target.durationLabel;
    return text;
}

void PlanUpgradeModel::selectWay(const QString &way)
{
    // Balance is refused here: an upgrade takes only Alipay or WeChat Pay.
    if (m_closed || (way != kWayAlipay && way != kWayWxpay) || way == m_way)
        return;
    m_way = way;
    emit changed();
}

void PlanUpgradeModel::confirm()
{
    if (m_closed)
        return;
    m_closed = true;
    // Copied before the emit for the same reason as in the plan sheet.
    const QString way = m_way;
    OnConfirm onConfirm = m_onConfirm;
    emit closeRequested();
    if (onConfirm)
        onConfirm(way, QString());
}

void PlanUpgradeModel::dismiss()
{
    if (m_closed)
        return;
    m_closed = true;
    emit closeRequested();
}

} // namespace bw
