/*
 * Settles balance charges with an unknown outcome by comparing the account as it was before paying
 * with later catalogue readings. The methods share m_entries, which holds one entry per target:
 * settle() inserts it and starts reread(), which ends as charged, notCharged or abandoned. An
 * entry with done set is still being read; one without it stays only so that keyFor() can hand its
 * key to the same request again. accountBeforeCharge() has to run before the payment, since its
 * summary is the basis of the comparison.
 */
#include "shop/unsettled_charges.h"

#include "api/session_fence.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "shop/custom_plan_purchase_store.h"
#include "shop/shop_data.h"
#include "shop/shop_neighbours.h"
#include "shop/shop_service.h"

namespace bw {

namespace {

void chargeLog(const QString &text, LogLevel level = LogLevel::info)
{
    appLog(QStringLiteral("[Charge] ") + text, level);
}

} // namespace

QString planChargeTarget(qint64 planId)
{
    return QStringLiteral("plan:%1").arg(planId);
}

bool chargeShows(const ShopUserSummary &before, const ShopUserSummary &after, Fen amount)
{
    if (after.planName != before.planName || after.planType != before.planType ||
        after.userClass != before.userClass || after.planExpire != before.planExpire)
        return true;
    // With 5000 before and an amount of 1200, a balance of 3800 or less counts as the charge and
    // 3801 does not. An amount of 0 would match an unchanged balance, so then only the plan fields
    // above can tell.
    return amount > 0 && after.balance <= before.balance - amount;
}

QCoro::Task<std::optional<ShopUserSummary>> accountBeforeCharge()
{
    std::optional<ShopCatalog> catalog = ShopData::instance().state().value().catalog;
    if (!catalog)
        catalog = co_await ShopData::instance().loadCatalog(false);
    co_return catalog ? std::optional<ShopUserSummary>(catalog->userSummary) : std::nullopt;
}

UnsettledCharges &UnsettledCharges::instance()
{
    static UnsettledCharges charges;
    return charges;
}

QString UnsettledCharges::keyFor(const QString &target, const QString &request)
{
    // Reuse needs an entry whose readings ended without a charge, the identical request and the
    // same session. While a settlement runs this returns a new key; holds() is what reports that
    // the target is still open. Nothing is stored here, as a key enters m_entries only through
    // settle().
    const auto it = m_entries.constFind(target);
    if (it != m_entries.cend() && !it->done && it->charge.request == request &&
        sessionFence().isSessionCurrent(it->charge.authGeneration))
        return it->charge.key;
    return newIdempotencyKey();
}

bool UnsettledCharges::holds(const QString &target) const
{
    const auto it = m_entries.constFind(target);
    // The session test ends the hold as soon as the session changes, even before reread() wakes
    // and removes the entry.
    return it != m_entries.cend() && it->done && !it->done->isSettled() &&
           sessionFence().isSessionCurrent(it->charge.authGeneration);
}

void UnsettledCharges::forget(const QString &target)
{
    // If a settlement is still running, its next turn finds the entry missing and its waiters get
    // abandoned.
    m_entries.remove(target);
}

bool UnsettledCharges::sameAttempt(const QString &target, const OneShot<ChargeSettlement> &done) const
{
    // Compares the attempt itself, not just the target: a loop left over from an earlier attempt
    // must not settle the entry that replaced it.
    const auto it = m_entries.constFind(target);
    return it != m_entries.cend() && it->done && it->done->sameAs(done);
}

std::optional<OneShot<ChargeSettlement>> UnsettledCharges::running(const QString &target) const
{
    if (!holds(target))
        return std::nullopt;
    return m_entries.value(target).done;
}

QCoro::Task<ChargeSettlement> UnsettledCharges::settle(OpenCharge charge)
{
    // Copied first, because charge is moved into the entry below while target is still needed.
    const QString target = charge.target;
    // A joining caller gets the outcome of the running settlement; its own charge is not stored.
    if (const std::optional<OneShot<ChargeSettlement>> open = running(target))
        co_return co_await *open;
    chargeLog(QStringLiteral("outcome unknown target=%1 key=%2; re-reading the account").arg(target, charge.key),
              LogLevel::warning);
    OneShot<ChargeSettlement> done;
    // The entry goes in before reread() starts, which takes a missing entry for an abandoned
    // attempt. Any older entry of the target is replaced.
    m_entries.insert(target, Entry{std::move(charge), done});
    (void)reread(target, done);
    co_return co_await done;
}

QCoro::Task<> UnsettledCharges::reread(QString target, OneShot<ChargeSettlement> done)
{
    // Monotonic time keeps wall-clock changes from stretching or shortening the window.
    const qint64 start = clock().monotonicMs();
    // A moment's grace first: a service that is still booking the charge
    // shows it to the read after.
    qint64 wait = kChargeFirstRereadMs;
    for (;; wait = kChargeRereadMs) {
        co_await clock().sleep(wait);
        // The entry is left untouched here, since one found under this target now belongs to a
        // newer attempt.
        if (!sameAttempt(target, done)) {
            done.complete(ChargeSettlement::abandoned);
            co_return;
        }
        // A copy, because m_entries can change during the fetch and a reference into it could
        // dangle.
        const OpenCharge charge = m_entries.value(target).charge;
        if (!sessionFence().isSessionCurrent(charge.authGeneration)) {
            chargeLog(QStringLiteral("session ended before the outcome showed target=%1 key=%2").arg(target, charge.key));
            m_entries.remove(target);
            done.complete(ChargeSettlement::abandoned);
            co_return;
        }
        // Read past the shop's state: a refresh there would take the page's
        // upgrade offers away at every turn. Whoever waits refreshes it once
        // the outcome is known.
        std::optional<ShopCatalog> catalog;
        // A failed read leaves catalog empty and the loop goes on after the next wait; it says
        // nothing about the charge.
        try {
            catalog = co_await ShopService::instance().fetchPlans();
        } catch (const std::exception &e) {
            chargeLog(QStringLiteral("re-read failed: ") + QString::fromUtf8(e.what()), LogLevel::warning);
        }
        // The next turn sees whether the attempt or its session went meanwhile.
        if (catalog && sameAttempt(target, done) && sessionFence().isSessionCurrent(charge.authGeneration)) {
            if (charge.before && chargeShows(*charge.before, catalog->userSummary, charge.amount)) {
                chargeLog(QStringLiteral("charge seen target=%1 key=%2").arg(target, charge.key));
                // The readings bypassed the shop's state, which may still hold the catalogue from
                // before the charge.
                ShopData::instance().invalidateCatalog();
                m_entries.remove(target);
                // Completed after the entry is removed, so a waiter that asks holds() at once
                // finds the target free.
                done.complete(ChargeSettlement::charged);
                co_return;
            }
            // Checked only after a successful reading, so failing reads keep the target held past
            // the window. With instant replies the readings fall at 3, 8 and so on to 58 and 63
            // seconds, and the one at 63 closes the window.
            if (clock().monotonicMs() - start >= kChargeSettleWindowMs) {
                chargeLog(QStringLiteral("no charge seen target=%1 key=%2%3")
                              .arg(target, charge.key,
                                   charge.before ? QString() : QStringLiteral(" (nothing to compare with)")));
                // Kept without a wait: the same request again goes out under this key.
                m_entries[target].done.reset();
                ShopData::instance().invalidateCatalog();
                done.complete(ChargeSettlement::notCharged);
                co_return;
            }
        }
    }
}

QCoro::Task<> settleUnattended(OpenCharge charge)
{
    // The other two outcomes show no purchase, so the account is not refreshed for them.
    if (co_await UnsettledCharges::instance().settle(std::move(charge)) == ChargeSettlement::charged)
        (void)co_await shopNeighbours().refreshAccountForPurchase();
}

} // namespace bw
