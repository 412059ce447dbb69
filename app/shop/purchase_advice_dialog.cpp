/*
 * Holds the data of one advice dialog and delivers its single answer. The factories fix the kind
 * and fill in what that kind shows; the getters format it on each read. The proceed, cancel and
 * switch buttons go through finish(), which settles m_answer and then asks the page to close.
 * abandon() settles it without a decision, and the destructor calls it too, so code waiting on
 * answer() is not left hanging when the dialog goes away.
 */
#include "shop/purchase_advice_dialog.h"

#include "platform/clipboard.h"

namespace bw {

PurchaseAdviceModel::PurchaseAdviceModel(QString kind, Plan plan, UpsellRules rules)
    : m_kind(std::move(kind)), m_plan(std::move(plan)), m_rules(std::move(rules))
{
}

PurchaseAdviceModel::~PurchaseAdviceModel()
{
    abandon();
}

std::unique_ptr<PurchaseAdviceModel> PurchaseAdviceModel::downgrade(const Plan &plan, const UpsellRules &rules)
{
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<PurchaseAdviceModel>(new PurchaseAdviceModel(QStringLiteral("downgrade"), plan, rules));
}

std::unique_ptr<PurchaseAdviceModel> PurchaseAdviceModel::recommend(const Plan &plan, const UpsellRules &rules,
                                                                    const QList<Plan> &recommended)
{
    std::unique_ptr<PurchaseAdviceModel> m(new PurchaseAdviceModel(QStringLiteral("recommend"), plan, rules));
    m->m_recommended = recommended;
    return m;
}

std::unique_ptr<PurchaseAdviceModel> PurchaseAdviceModel::traffic(const TrafficWarning &warning, const Plan &plan)
{
    // Default rules are enough here, as the traffic texts come from m_warning and the plan's
    // price.
    std::unique_ptr<PurchaseAdviceModel> m(new PurchaseAdviceModel(QStringLiteral("traffic"), plan, UpsellRules{}));
    m->m_warning = warning;
    return m;
}

QString PurchaseAdviceModel::chosenPriceLine() const
{
    return formatYuan(m_plan.price) + QStringLiteral("  (日均 ") + perDayPriceText(m_plan.price, m_rules.planDays) +
           QStringLiteral(" 元/天)");
}

QVariantList PurchaseAdviceModel::recommendations() const
{
    QVariantList out;
    for (const Plan &p : m_recommended) {
        // Compared over the same m_rules.planDays for both plans: 3600 against 3000 fen over 30
        // days is 600 extra, shown as "0.20". A plan that costs no more gets an empty extraText.
        const std::optional<QString> extra = extraPerDayText(p.price, m_plan.price, m_rules.planDays);
        out.append(QVariantMap{
            {QStringLiteral("name"), p.name},
            {QStringLiteral("priceText"), formatYuan(p.price)},
            {QStringLiteral("perDayText"), perDayPriceText(p.price, m_rules.planDays) + QStringLiteral(" 元/天")},
            {QStringLiteral("extraText"), extra ? QStringLiteral("每天仅多花 ") + *extra + QStringLiteral(" 元") : QString()},
        });
    }
    return out;
}

QString PurchaseAdviceModel::proceedText() const
{
    if (m_kind == QLatin1String("recommend"))
        return QStringLiteral("支付 ") + formatYuan(m_plan.price) + QStringLiteral(" 购买原方案");
    if (m_kind == QLatin1String("traffic"))
        return QStringLiteral("我已了解，继续购买 ") + formatYuan(m_plan.price);
    return QStringLiteral("已了解风险，继续购买");
}

QString PurchaseAdviceModel::usageText() const
{
    return QString::number(m_warning.displayUsageGb, 'f', 1) + QStringLiteral(" GB");
}

QString PurchaseAdviceModel::bandwidthLine() const
{
    return QStringLiteral("您选择的套餐每月仅提供 %1 GB").arg(m_warning.targetBandwidthGb);
}

QString PurchaseAdviceModel::exhaustLine() const
{
    return QStringLiteral("按您的使用速度，该套餐流量预计将在 %1 天内耗尽").arg(m_warning.estimatedDays);
}

void PurchaseAdviceModel::finish(std::optional<PlanAdviceDecision> decision)
{
    // The first answer stands; a second press, or one after abandon(), changes nothing and emits
    // nothing.
    if (m_answer.isSettled())
        return;
    m_noticeTimer.reset();
    (void)m_answer.complete(std::move(decision));
    // Emitted after the answer is settled, so if the page destroys the model in response, the
    // destructor's abandon() finds nothing left to do.
    emit closeRequested();
}

void PurchaseAdviceModel::proceed()
{
    finish(PlanAdviceDecision{PlanAdviceAction::proceed, std::nullopt});
}

void PurchaseAdviceModel::cancel()
{
    finish(PlanAdviceDecision{PlanAdviceAction::cancel, std::nullopt});
}

void PurchaseAdviceModel::switchTo(int index)
{
    // The index comes from QML; one outside the list leaves the dialog open and unanswered.
    if (index < 0 || index >= m_recommended.size())
        return;
    finish(PlanAdviceDecision{PlanAdviceAction::switchPlan, m_recommended.at(index)});
}

void PurchaseAdviceModel::copyCoupon()
{
    // After the answer no new notice timer may start, since finish() and abandon() have already
    // dropped theirs.
    if (m_answer.isSettled() || !showPromo())
        return;
    (void)clipboard().setText(m_rules.promoCoupon);
    m_notice = QStringLiteral("优惠码已复制");
    // Assigning replaces the timer of an earlier press, so the notice's 2 s count from the latest
    // copy.
    m_noticeTimer = clock().singleShot(kCouponCopiedNoticeMs, [this] {
        m_notice.clear();
        emit changed();
    });
    emit changed();
}

void PurchaseAdviceModel::abandon()
{
    // Makes the call from the destructor harmless after a button press. Unlike finish(), this path
    // emits no closeRequested, because the page is already going.
    if (m_answer.isSettled())
        return;
    m_noticeTimer.reset();
    (void)m_answer.complete(std::nullopt);
}

} // namespace bw
