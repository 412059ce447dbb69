/*
 * Decides whether a dialog interrupts the purchase of a "P" plan, and formats per-day prices.
 * adviseBeforePurchase() tries the downgrade warning first, then walks the rule entries until one
 * matches the plan and yields a recommendation. checkTrafficBeforePurchase() is a separate step
 * that waits for the service's check. A malformed rule throws out of the advice, while a failed
 * traffic check is caught and gives no decision.
 */
#include "shop/purchase_advice.h"

#include "models/records/app_log.h"
#include "platform/with_timeout.h"
#include "shop/shop_service.h"

#include <cmath>

namespace bw {

namespace {

// A count of rule numbers: truncated, a missing or null value takes fallback.
qint64 ruleNumber(const Json &o, const char *key, qint64 fallback)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return fallback;
    // Unsigned values above the signed maximum are capped at LLONG_MAX, as a plain conversion
    // would turn them negative.
    if (it->is_number_integer())
        return it->is_number_unsigned() ? qint64(std::min<quint64>(it->get<quint64>(), quint64(LLONG_MAX)))
                                        : it->get<qint64>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // Converting NaN, infinity or a double beyond the 64-bit range is undefined; 9.0e18 lies
        // just under the limit of about 9.22e18.
        if (!std::isfinite(d) || std::fabs(d) >= 9.0e18)
            throw AdviceRuleError(std::string("upsell rule value out of range: ") + key);
        return qint64(std::trunc(d));
    }
    throw AdviceRuleError(std::string("upsell rule value of the wrong kind: ") + key);
}

UpsellBand bandOf(const Json &o, const char *classKey, const char *minKey, const char *maxKey)
{
    // An entry without bounds covers 0 to 99999. One without a class gets 0, which
    // adviseBeforePurchase() never matches, as it stops earlier for plans of class 0 or less.
    return {ruleNumber(o, classKey, 0), ruleNumber(o, minKey, 0), ruleNumber(o, maxKey, 99999)};
}

bool within(const UpsellBand &band, qint64 userClass, qint64 transferGb)
{
    // Both ends belong to the band: 100 to 200 takes 200 but not 201.
    return userClass == band.userClass && band.bwMin <= transferGb && transferGb <= band.bwMax;
}

QString fenText(Fen fen)
{
    const QString sign = fen < 0 ? QStringLiteral("-") : QString();
    // The sign is split off first, since / and % would each carry the minus. So -1205 gives
    // "-12.05", with the remainder padded to two digits.
    const Fen a = fen < 0 ? -fen : fen;
    return sign + QStringLiteral("%1.%2").arg(a / 100).arg(a % 100, 2, 10, QLatin1Char('0'));
}

// fen ÷ days to the nearest fen, halves up; days > 0, fen >= 0.
Fen perDayFen(Fen fen, qint64 days)
{
    // Adding half the divisor first makes integer division round: 5 fen over 2 days is (10 + 2) /
    // 4 = 3.
    return (fen * 2 + days) / (2 * days);
}

} // namespace

std::optional<UpsellBand> upsellTriggerOf(const Json &entry)
{
    if (!entry.is_object())
        return std::nullopt;
    return bandOf(entry, "trigger_class", "trigger_bw_min", "trigger_bw_max");
}

QList<Plan> recommendUpgradePlans(const Json &entry, const QList<Plan> &allPlans)
{
    QList<Plan> out;
    if (!entry.is_object())
        return out;
    const auto it = entry.find("recommend");
    if (it == entry.end() || it->is_null())
        return out;
    // A "recommend" of the wrong kind fails the advice, whereas a non-object element inside the
    // list is only skipped.
    if (!it->is_array())
        throw AdviceRuleError("upsell rule \"recommend\" is not a list");
    for (const Json &target : *it) {
        if (!target.is_object())
            continue;
        const UpsellBand band = bandOf(target, "target_class", "target_bw_min", "target_bw_max");
        for (const Plan &p : allPlans)
            if (p.planType == QLatin1String("P") && within(band, p.userClass, p.transferGb)) {
                // One plan per band at most, so catalogue order decides between several that fit.
                out.append(p);
                break;
            }
    }
    return out;
}

QString perDayPriceText(Fen price, qint64 planDays)
{
    if (planDays < 1)
        return QStringLiteral("0.00");
    // perDayFen() needs a non-negative amount, so the size is rounded and the minus put back: -5
    // fen over 2 days reads "-0.03".
    if (price < 0)
        return QStringLiteral("-") + fenText(perDayFen(-price, planDays));
    return fenText(perDayFen(price, planDays));
}

std::optional<QString> extraPerDayText(Fen planPrice, Fen chosenPrice, qint64 planDays)
{
    if (planDays < 1 || planPrice <= chosenPrice)
        return std::nullopt;
    const Fen perDay = perDayFen(planPrice - chosenPrice, planDays);
    // A small difference can round to nothing: 100 fen over 365 days is (200 + 365) / 730 = 0, so
    // no text is given.
    if (perDay <= 0)
        return std::nullopt;
    return fenText(perDay);
}

QList<Plan> allPlansOf(const ShopCatalog &catalog)
{
    QList<Plan> out;
    for (const PlanCategory &c : catalog.categories)
        out.append(c.plans);
    return out;
}

// The plan and rules are taken by value so that the coroutine owns them while suspended; dialogs
// is a reference and must outlive the whole wait.
QCoro::Task<std::optional<PlanAdviceDecision>> adviseBeforePurchase(QList<Plan> allPlans, Plan plan,
                                                                    UpsellRules rules, PurchaseAdviceDialogs &dialogs)
{
    if (plan.planType != QLatin1String("P") || !rules.enabled || !rules.qualified)
        co_return std::nullopt;
    if (rules.downgradeWarn && rules.userClass > 0 && plan.durationDays > 0 && plan.userClass > 0 &&
        plan.userClass < rules.userClass && dialogs.attached()) {
        std::optional<PlanAdviceDecision> decision = co_await dialogs.showDowngradeWarning(plan, rules);
        // Any decision, proceed included, ends the advice here. Only an empty answer goes on to
        // the upsell rules.
        if (decision)
            co_return decision;
    }
    if (plan.userClass <= 0 || !rules.rules.is_array())
        co_return std::nullopt;
    for (const Json &entry : rules.rules) {
        const std::optional<UpsellBand> trigger = upsellTriggerOf(entry);
        if (!trigger || !within(*trigger, plan.userClass, plan.transferGb))
            continue;
        const QList<Plan> recommended = recommendUpgradePlans(entry, allPlans);
        // A matching entry with no plan in the catalogue is passed over, so a later entry may
        // still apply.
        if (recommended.isEmpty())
            continue;
        // Asked again because the page may have gone while the downgrade warning was open.
        if (!dialogs.attached())
            co_return std::nullopt;
        co_return co_await dialogs.showUpgradeRecommendation(plan, rules, recommended);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<PlanAdviceDecision>> checkTrafficBeforePurchase(Plan plan, PurchaseAdviceDialogs &dialogs,
                                                                          TrafficCheckCall call)
{
    if (plan.planType != QLatin1String("P"))
        co_return std::nullopt;
    std::optional<TrafficWarning> warning;
    try {
        QCoro::Task<TrafficWarning> check =
            call ? call(plan.id) : ShopService::instance().checkTrafficWarn(plan.id);
        warning = co_await withTimeout(std::move(check), kTrafficCheckLimitMs);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[Purchase] traffic check failed: ") + QString::fromUtf8(e.what()), LogLevel::warning);
        co_return std::nullopt;
    } catch (...) {
        // Exceptions of other types also end without a decision, so a broken check cannot stop the
        // purchase.
        co_return std::nullopt;
    }
    // The page is checked after the wait, as it may have closed meanwhile.
    if (!warning || !warning->showWarn || !dialogs.attached())
        co_return std::nullopt;
    co_return co_await dialogs.showTrafficWarning(*warning, plan);
}

} // namespace bw
