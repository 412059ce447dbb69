#pragma once

// A signed-in account without a usable local configuration fetches and
// applies its subscription before the home screen opens. One attempt runs at
// a time; the start gate follows its state, which moves to preparing after
// the soft time-out and to hardCapWaiting after the hard cap while the
// attempt keeps running. The attempt number fences every late write, so a
// reset (sign-out) leaves a running attempt to end as an orphan.

#include "api/value_notifier.h"
#include "config/subscription_fetch_result.h"
#include "core/core_startup_coordinator.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bw {

inline constexpr qint64 kLoginFirstSoftTimeoutMs = 8000;
inline constexpr qint64 kLoginFirstHardCapMs = 90000;

enum class LoginFirstPhase { idle, attempting, preparing, hardCapWaiting, finished };

struct LoginFirstState
{
    LoginFirstPhase phase = LoginFirstPhase::idle;
    // Set only when finished.
    std::optional<SubscriptionFetchResult> outcome;
    bool operator==(const LoginFirstState &) const = default;
};

// What an attempt needs of the core start-up and the subscription fetch.
// The defaults are a start-up that nobody can restart: no fetch is sent.
class LoginFirstHooks
{
public:
    virtual ~LoginFirstHooks() = default;
    virtual StartupStateKind coordinatorState() { return StartupStateKind::Idle; }
    // Why the start-up failed, while it has.
    virtual std::optional<StartupFailureReason> coordinatorFailure() { return std::nullopt; }
    virtual QString coreStatus() { return QStringLiteral("unknown"); }
    // True when the core start-up is ready afterwards.
    virtual QCoro::Task<bool> restartStartup(QString reason);
    // Never throws by contract; a throw still settles the attempt.
    virtual QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced();
    virtual bool isApplyingProfile() { return false; }
};

inline Replaceable<LoginFirstHooks *> &installedLoginFirstHooks()
{
    return processWideSlot<LoginFirstHooks *>();
}
LoginFirstHooks &loginFirstHooks();

// The outcome an attempt settles with when no fetch was made or it threw.
SubscriptionFetchResult loginFirstFriendlyFailure(const QString &text);

class LoginFirstOrchestrator final
{
public:
    static LoginFirstOrchestrator &instance();

    ValueNotifier<LoginFirstState> &state() { return m_state; }
    // Starts an attempt unless one is running.
    void startLoginFirstAttempt();
    // Cancels the timers, forgets the running attempt and publishes idle;
    // the attempt itself runs on and ends as an orphan.
    void reset();
    // The user's retry: a new attempt when the core start-up is ready; else
    // the app's start-up never finished and only a restart helps, which the
    // finished state says.
    void manualRetry();
    std::optional<int> currentAttempt() const { return m_current; }
    // Settles when the newest attempt body has ended (tests, shutdown).
    std::optional<SettleSignal> runningAttempt() const { return m_running; }

private:
    QCoro::Task<> runAttempt(int n, SettleSignal done);
    QCoro::Task<std::optional<SubscriptionFetchResult>> attemptOutcome(int n);
    void publish(LoginFirstPhase phase, std::optional<SubscriptionFetchResult> outcome = std::nullopt);
    void cancelTimers();

    ValueNotifier<LoginFirstState> m_state;
    int m_counter = 0;
    std::optional<int> m_current;
    std::optional<SettleSignal> m_running;
    std::unique_ptr<Timer> m_softTimer;
    std::unique_ptr<Timer> m_hardTimer;
};

inline Replaceable<LoginFirstOrchestrator *> &installedLoginFirstOrchestrator()
{
    return processWideSlot<LoginFirstOrchestrator *>();
}

} // namespace bw
