#pragma once

// Before a personal plan is paid for, the shop may stop the user with one of
// three dialogs: a warning that the plan is below the current level, better
// plans recommended by the service's upsell rules, and a warning that the
// plan's monthly traffic is short of recent use. The rules decide here; the
// dialogs are drawn by whoever implements PurchaseAdviceDialogs (the shop page).
// The rule entries come from the service: a value of the wrong kind fails the
// whole advice (AdviceRuleError), and the purchase attempt ends without a dialog.

#include "models/records/shop_records.h"
#include "platform/json.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace bw {

inline constexpr qint64 kTrafficCheckLimitMs = 5000;

enum class PlanAdviceAction { proceed, cancel, switchPlan };

struct PlanAdviceDecision
{
    PlanAdviceAction action = PlanAdviceAction::proceed;
    // For switchPlan: the plan to buy instead.
    std::optional<Plan> plan;
    bool operator==(const PlanAdviceDecision &) const = default;
};

class AdviceRuleError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct UpsellBand
{
    qint64 userClass = 0;
    qint64 bwMin = 0;
    qint64 bwMax = 99999;
    bool operator==(const UpsellBand &) const = default;
};

// One rule entry; nothing when it is not an object. Missing numbers take
// their defaults; throws AdviceRuleError for a value of another kind.
std::optional<UpsellBand> upsellTriggerOf(const Json &entry);
// The first personal plan within each recommended band, in band order.
QList<Plan> recommendUpgradePlans(const Json &entry, const QList<Plan> &allPlans);

// price ÷ days with two decimals; "0.00" below one day.
QString perDayPriceText(Fen price, qint64 planDays);
// The extra cost per day of plan over chosen, when it reads above 0.
std::optional<QString> extraPerDayText(Fen planPrice, Fen chosenPrice, qint64 planDays);

// Every plan of every category, in catalogue order.
QList<Plan> allPlansOf(const ShopCatalog &catalog);

// What the rules ask the page to show; each answers the user's decision, or
// nothing when the page could not show it.
class PurchaseAdviceDialogs
{
public:
    virtual ~PurchaseAdviceDialogs() = default;
    virtual bool attached() const = 0;
    virtual QCoro::Task<std::optional<PlanAdviceDecision>> showDowngradeWarning(Plan plan, UpsellRules rules) = 0;
    virtual QCoro::Task<std::optional<PlanAdviceDecision>> showUpgradeRecommendation(Plan plan, UpsellRules rules,
                                                                                      QList<Plan> recommended) = 0;
    virtual QCoro::Task<std::optional<PlanAdviceDecision>> showTrafficWarning(TrafficWarning warning, Plan plan) = 0;
};

// No decision: go on as for proceed. Throws AdviceRuleError.
QCoro::Task<std::optional<PlanAdviceDecision>> adviseBeforePurchase(QList<Plan> allPlans, Plan plan,
                                                                    UpsellRules rules, PurchaseAdviceDialogs &dialogs);

using TrafficCheckCall = std::function<QCoro::Task<TrafficWarning>(qint64 shopId)>;
// The service's traffic check within its limit on the app's clock; a late
// answer, a failure or no warning gives no decision. Without a call, the
// shop service's check.
QCoro::Task<std::optional<PlanAdviceDecision>> checkTrafficBeforePurchase(Plan plan, PurchaseAdviceDialogs &dialogs,
                                                                          TrafficCheckCall call = {});

} // namespace bw
