#pragma once

// Brings the signed-in account's data up to date on demand. Concurrent asks
// share one run, each source is throttled, a failed user fetch backs off, and
// a run whose account was signed out while it ran touches nothing.

#include "api/value_notifier.h"
#include "models/records/enums_account.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

using AccountRefreshReason = AccountRefreshSource;

struct AccountRefreshResult
{
    bool ok = false;
    QString message;
    bool decidedEarly = false;
    bool operator==(const AccountRefreshResult &) const = default;
};

// What one run fetches. By default the auth service answers the user leg and
// the session hooks the subscription and shop legs.
class AccountRefreshLegs
{
public:
    virtual ~AccountRefreshLegs() = default;
    // True when a fresh user record was adopted for the current session.
    virtual QCoro::Task<bool> fetchUserInfo() = 0;
    // The failure message of the subscription fetch; none when it succeeded.
    virtual QCoro::Task<std::optional<QString>> fetchSubscriptionCoalesced();
    // True when the shop catalogue was loaded.
    virtual QCoro::Task<bool> loadCatalog(bool force);
};

inline Replaceable<AccountRefreshLegs *> &installedAccountRefreshLegs()
{
    return processWideSlot<AccountRefreshLegs *>();
}

class AccountRefresh final
{
public:
    static constexpr qint64 kManualCooldownMs = 12000;
    static constexpr qint64 kFreshMs = 60000;
    static constexpr qint64 kFailureBackoffMs = 60000;
    static constexpr int kPurchaseDrainLimit = 5;

    static AccountRefresh &instance();

    QCoro::Task<AccountRefreshResult> refresh(AccountRefreshReason reason, bool force = false,
                                              bool withConfig = false, bool withShop = false);
    // The sign-out boundary: every throttle cleared, a running run abandoned.
    void resetAccountRefresh();

    ValueNotifier<bool> &refreshing() { return m_refreshing; }
    ValueNotifier<std::optional<qint64>> &lastSuccessAt() { return m_lastSuccessAt; }
    qint64 epoch() const { return m_epoch; }

private:
    QCoro::Task<AccountRefreshResult> runLegs(AccountRefreshReason reason, bool force, bool withConfig,
                                              bool withShop);
    QCoro::Task<void> run(OneShot<AccountRefreshResult> slot, AccountRefreshReason reason, bool force,
                          bool withConfig, bool withShop);

    ValueNotifier<bool> m_refreshing{false};
    ValueNotifier<std::optional<qint64>> m_lastSuccessAt;
    std::optional<OneShot<AccountRefreshResult>> m_inFlight;
    std::optional<qint64> m_manualCooldownUntil;
    std::optional<qint64> m_failureBackoffUntil;
    std::optional<qint64> m_lastShopVisibleRefreshAt;
    std::optional<qint64> m_lastAppResumeRefreshAt;
    quint64 m_epoch = 0;
};

// The session's part of the app's return to the foreground (the shell's
// AppResumeHooks): signed in while the auth service says authenticated; the
// refresh is the account refresh with the reason appResume, neither forced
// nor with the configuration leg, started without waiting for it (its own
// 60 s freshness keeps repeated returns cheap).
bool resumeSignedIn();
void startResumeSessionRefresh();

} // namespace bw
