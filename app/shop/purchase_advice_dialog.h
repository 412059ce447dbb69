#pragma once

// One advice dialog as the page draws it: its kind ("downgrade", "recommend"
// or "traffic"), its texts, and the decision its buttons answer. It closes
// only by a button (or when its page goes, which answers nothing); copying
// the promotion coupon shows "优惠码已复制" for 2 s and keeps it open.

#include "platform/clock.h"
#include "platform/one_shot.h"
#include "shop/purchase_advice.h"

#include <QObject>
#include <QVariantList>

#include <memory>

namespace bw {

inline constexpr qint64 kCouponCopiedNoticeMs = 2000;

class PurchaseAdviceModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QString downgradeText READ downgradeText CONSTANT)
    Q_PROPERTY(QString chosenName READ chosenName CONSTANT)
    Q_PROPERTY(QString chosenPriceLine READ chosenPriceLine CONSTANT)
    Q_PROPERTY(QString midtierText READ midtierText CONSTANT)
    // Each: name, priceText, perDayText, extraText ("" when not shown).
    Q_PROPERTY(QVariantList recommendations READ recommendations CONSTANT)
    Q_PROPERTY(bool showPromo READ showPromo CONSTANT)
    Q_PROPERTY(QString promoName READ promoName CONSTANT)
    Q_PROPERTY(QString promoCoupon READ promoCoupon CONSTANT)
    Q_PROPERTY(QString promoCouponNote READ promoCouponNote CONSTANT)
    Q_PROPERTY(QString proceedText READ proceedText CONSTANT)
    Q_PROPERTY(QString usageText READ usageText CONSTANT)
    Q_PROPERTY(QString bandwidthLine READ bandwidthLine CONSTANT)
    Q_PROPERTY(QString exhaustLine READ exhaustLine CONSTANT)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)

public:
    static std::unique_ptr<PurchaseAdviceModel> downgrade(const Plan &plan, const UpsellRules &rules);
    static std::unique_ptr<PurchaseAdviceModel> recommend(const Plan &plan, const UpsellRules &rules,
                                                          const QList<Plan> &recommended);
    static std::unique_ptr<PurchaseAdviceModel> traffic(const TrafficWarning &warning, const Plan &plan);
    ~PurchaseAdviceModel() override;

    QString kind() const { return m_kind; }
    QString downgradeText() const { return m_rules.downgradeText; }
    QString chosenName() const { return m_plan.name; }
    QString chosenPriceLine() const;
    QString midtierText() const { return m_rules.midtierText; }
    QVariantList recommendations() const;
    bool showPromo() const { return m_rules.promoEnabled && !m_rules.promoCoupon.isEmpty(); }
    QString promoName() const { return m_rules.promoName; }
    QString promoCoupon() const { return m_rules.promoCoupon; }
    QString promoCouponNote() const { return m_rules.promoCouponNote; }
    QString proceedText() const;
    QString usageText() const;
    QString bandwidthLine() const;
    QString exhaustLine() const;
    QString noticeText() const { return m_notice; }

    // The answer, once a button is pressed; nothing when the dialog went unanswered.
    OneShot<std::optional<PlanAdviceDecision>> &answer() { return m_answer; }

    Q_INVOKABLE void proceed();
    Q_INVOKABLE void cancel();
    // A recommended plan's card.
    Q_INVOKABLE void switchTo(int index);
    Q_INVOKABLE void copyCoupon();
    // The page went: no decision.
    Q_INVOKABLE void abandon();

signals:
    void changed();
    void closeRequested();

private:
    PurchaseAdviceModel(QString kind, Plan plan, UpsellRules rules);
    void finish(std::optional<PlanAdviceDecision> decision);

    QString m_kind;
    Plan m_plan;
    UpsellRules m_rules;
    QList<Plan> m_recommended;
    TrafficWarning m_warning;
    QString m_notice;
    std::unique_ptr<Timer> m_noticeTimer;
    OneShot<std::optional<PlanAdviceDecision>> m_answer;
};

} // namespace bw
