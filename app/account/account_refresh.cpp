/*
 * Decides whether an ask for fresh account data joins the current run, is turned away by a
 * throttle or starts a run of its own. A new run puts a one-shot slot in m_inFlight, and run()
 * completes that slot with the result of runLegs() or with a failure, which answers everyone
 * waiting on it. runLegs() fetches the user first, then the optional configuration and shop, and
 * sets the throttles from the outcome. A reset raises m_epoch, which each run compares after every
 * leg to learn that its account has gone.
 */
#include "account/account_refresh.h"

#include "account/auth_service.h"
#include "account/session_hooks.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"

#include <exception>

namespace bw {

namespace {

// The values are ok, message and decidedEarly. An empty message leaves the caller nothing to show,
// so a crossed boundary is not ok and yet stays silent.
const AccountRefreshResult kManualCooldown{false, QStringLiteral("刚刚刷新过，请稍后再试"), true};
const AccountRefreshResult kSkippedAsFresh{true, QString(), true};
const AccountRefreshResult kInBackoff{false, QStringLiteral("暂时无法刷新，稍后会自动同步"), true};
const AccountRefreshResult kBoundaryCrossed{false, QString(), true};
const AccountRefreshResult kSucceeded{true, QString(), false};
const AccountRefreshResult kFailed{false, QStringLiteral("暂时无法刷新，稍后会自动同步"), false};

// The user record comes from the auth service; the other legs are the
// session hooks'.
class SessionLegs final : public AccountRefreshLegs
{
public:
    QCoro::Task<bool> fetchUserInfo() override { co_return co_await AuthService::instance().fetchUserInfo(); }
};

// The lookup happens at each leg, so a replacement installed during a run serves the legs still to
// come.
AccountRefreshLegs &legs()
{
    static SessionLegs session;
    return installedAccountRefreshLegs().currentOr(session);
}

QString errorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// An unset stamp is never under the window. With a window of 60000, an age of 59999 ms is under it
// and 60000 ms is not.
bool under(const std::optional<qint64> &at, qint64 windowMs, qint64 now) { return at && now - *at < windowMs; }

} // namespace

QCoro::Task<std::optional<QString>> AccountRefreshLegs::fetchSubscriptionCoalesced()
{
    co_return co_await accountSessionHooks().fetchSubscriptionCoalesced();
}

QCoro::Task<bool> AccountRefreshLegs::loadCatalog(bool force)
{
    co_return co_await accountSessionHooks().loadCatalog(force);
}

AccountRefresh &AccountRefresh::instance()
{
    static AccountRefresh refresh;
    return refresh;
}

QCoro::Task<AccountRefreshResult> AccountRefresh::refresh(AccountRefreshReason reason, bool force, bool withConfig,
                                                          bool withShop)
{
    if (reason == AccountRefreshReason::purchaseSuccess) {
        // The data loaded after a purchase must never be older than it.
        for (int waits = 0; m_inFlight && waits < kPurchaseDrainLimit; ++waits) {
            // A copy is awaited because m_inFlight may be reset or replaced during the wait.
            auto running = *m_inFlight;
            try {
                co_await running;
            } catch (...) {
                appLog(QStringLiteral("[AccountRefresh] drained in-flight refresh failed: ")
                           + errorText(std::current_exception()),
                       LogLevel::warning);
            }
            // run() completes a slot before it clears m_inFlight, so the finished slot can still
            // be here; waiting on it again would gain nothing. A different slot means another run
            // has started, and the loop waits for that one too, up to the limit.
            if (m_inFlight && m_inFlight->sameAs(running))
                break;
        }
    } else if (m_inFlight) {
        // A caller that joins gets the running run's answer; its own reason, force and leg flags
        // have no effect.
        auto running = *m_inFlight;
        co_return co_await running;
    }

    // Forcing skips every throttle but not the joining above. The limits differ at the edge: a
    // cooldown until 12000 still refuses a press at 12000, while a back-off until 60000 lets an
    // ask at 60000 through.
    if (!force) {
        const qint64 now = clock().nowMs();
        if (reason == AccountRefreshReason::manualButton && m_manualCooldownUntil && now <= *m_manualCooldownUntil)
            co_return kManualCooldown;
        if (reason == AccountRefreshReason::shopVisible && under(m_lastShopVisibleRefreshAt, kFreshMs, now))
            co_return kSkippedAsFresh;
        if (reason == AccountRefreshReason::appResume && under(m_lastAppResumeRefreshAt, kFreshMs, now))
            co_return kSkippedAsFresh;
        if (m_failureBackoffUntil && *m_failureBackoffUntil > now)
            co_return kInBackoff;
    }

    OneShot<AccountRefreshResult> slot;
    // The slot is published before run() is called, because a QCoro task starts at once and could
    // otherwise finish before there was anything to clear.
    m_inFlight = slot;
    (void)run(slot, reason, force, withConfig, withShop); // runs on; the slot carries its answer
    co_return co_await slot;
}

QCoro::Task<void> AccountRefresh::run(OneShot<AccountRefreshResult> slot, AccountRefreshReason reason, bool force,
                                      bool withConfig, bool withShop)
{
    // Both branches complete the slot; one left open would keep its callers waiting forever.
    try {
        slot.complete(co_await runLegs(reason, force, withConfig, withShop));
    } catch (...) {
        appLog(QStringLiteral("[AccountRefresh] refresh failed: ") + errorText(std::current_exception()),
               LogLevel::warning);
        slot.complete(kFailed);
    }
    // A reset or a purchase refresh may have put a newer slot here meanwhile, and that one must
    // stay.
    if (m_inFlight && m_inFlight->sameAs(slot))
        m_inFlight.reset();
}

QCoro::Task<AccountRefreshResult> AccountRefresh::runLegs(AccountRefreshReason reason, bool force, bool withConfig,
                                                          bool withShop)
{
    const quint64 e = m_epoch;
    const auto crossed = [this, e](const char *where) {
        if (m_epoch == e)
            return false;
        appLog(QStringLiteral("[AccountRefresh] auth boundary crossed (%1) — abort").arg(QLatin1String(where)));
        return true;
    };
    // The destructor runs on every way out, exceptions included. It leaves the flag alone after a
    // reset, since a newer run may have set it by then.
    struct Idle
    {
        AccountRefresh *self;
        quint64 e;
        ~Idle()
        {
            if (self->m_epoch == e)
                self->m_refreshing.set(false);
        }
    } idle{this, e};

    m_refreshing.set(true);
    // A leg that was not asked for counts as ok, so the final checks need not look at the flags
    // again.
    bool configOk = !withConfig;
    bool shopOk = !withShop;
    const bool userOk = co_await legs().fetchUserInfo();
    if (crossed("after-user-info"))
        co_return kBoundaryCrossed;
    if (withConfig) {
        try {
            // The optional carries a failure message, so an empty one means success. An exception
            // here fails this leg only, and the shop leg still runs.
            configOk = !(co_await legs().fetchSubscriptionCoalesced()).has_value();
        } catch (...) {
            appLog(QStringLiteral("[AccountRefresh] config leg failed: ") + errorText(std::current_exception()),
                   LogLevel::warning);
            configOk = false;
        }
        if (crossed("after-config"))
            co_return kBoundaryCrossed;
    }
    if (withShop) {
        shopOk = co_await legs().loadCatalog(force);
        if (crossed("after-shop"))
            co_return kBoundaryCrossed;
    }

    // The time is taken after the legs, so the windows count from the end of the run: a manual
    // refresh finishing at 5000 blocks the button until 17000.
    const qint64 now = clock().nowMs();
    if (userOk) {
        m_failureBackoffUntil.reset();
        m_lastSuccessAt.set(now);
        if (reason == AccountRefreshReason::manualButton)
            m_manualCooldownUntil = now + kManualCooldownMs;
        // The stamp also needs the catalogue, so a failed shop load is not skipped as fresh the
        // next time the shop is shown.
        if (reason == AccountRefreshReason::shopVisible && shopOk)
            m_lastShopVisibleRefreshAt = now;
        if (reason == AccountRefreshReason::appResume)
            m_lastAppResumeRefreshAt = now;
    } else {
        m_failureBackoffUntil = now + kFailureBackoffMs;
    }

    // The user leg decides for every reason. A failed configuration leg counts only after a
    // purchase, a failed shop leg after a purchase or when the shop is shown.
    bool ok = userOk;
    if (reason == AccountRefreshReason::purchaseSuccess)
        ok = ok && configOk && shopOk;
    if (reason == AccountRefreshReason::shopVisible)
        ok = ok && shopOk;
    co_return ok ? kSucceeded : kFailed;
}

void AccountRefresh::resetAccountRefresh()
{
    ++m_epoch;
    m_manualCooldownUntil.reset();
    m_failureBackoffUntil.reset();
    m_lastShopVisibleRefreshAt.reset();
    m_lastAppResumeRefreshAt.reset();
    // Dropping the slot makes the next ask start its own run rather than join one begun for the
    // old account. Callers already waiting hold copies and still get their answer.
    m_inFlight.reset();
    m_lastSuccessAt.set(std::nullopt);
    m_refreshing.set(false);
}

bool resumeSignedIn()
{
    return AuthService::instance().authState().value() == AuthState::authenticated;
}

void startResumeSessionRefresh()
{
    // The instance comes in as a parameter because a coroutine copies its parameters into its
    // frame, whereas captures would die with the temporary lambda at the first suspension.
    [](AccountRefresh *refresh) -> QCoro::Task<void> {
        try {
            (void)co_await refresh->refresh(AccountRefreshReason::appResume, false, false);
        } catch (...) {
            appLog(QStringLiteral("[app-resume] session refresh failed: ") + exceptionText(std::current_exception()),
                   LogLevel::warning);
        }
    }(&AccountRefresh::instance());
}

} // namespace bw
