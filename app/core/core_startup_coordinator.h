#pragma once

// Brings the core from nothing to ready in at most four bounded attempts and
// publishes how far it got. Two counters make overtaken work harmless: the
// epoch moves only when start-up is invalidated as a whole, the token also
// whenever one attempt is given up. Every step of an attempt holds a lease on
// both and stops once either moved; nothing here cancels work.

#include "models/records/apply_outcomes.h"
#include "models/records/core_start_outcomes.h"
#include "models/records/enums_core_process.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace bw {

enum class StartupStateKind { Idle, Connecting, Ready, Failed };
BOOST_DESCRIBE_ENUM(StartupStateKind, Idle, Connecting, Ready, Failed)

struct StartupState
{
    StartupStateKind kind = StartupStateKind::Idle;
    // Connecting: 1 to 4.
    int attempt = 0;
    // Ready: from the start of the run to success; zero when recovery marked it.
    qint64 elapsedMs = 0;
    std::optional<StartupConfigFact> fact;
    // Failed.
    StartupFailureReason reason = StartupFailureReason::startupIpcTimeout;

    static StartupState idle() { return {}; }
    static StartupState connecting(int attempt) { return {StartupStateKind::Connecting, attempt, 0, {}, {}}; }
    static StartupState ready(qint64 elapsedMs, std::optional<StartupConfigFact> fact)
    {
        return {StartupStateKind::Ready, 0, elapsedMs, std::move(fact), {}};
    }
    static StartupState failed(StartupFailureReason reason) { return {StartupStateKind::Failed, 0, 0, {}, reason}; }
    QString kindName() const;
};

struct StartupRunResult
{
    bool ok = false;
    std::optional<StartupConfigFact> fact;
    static StartupRunResult notOk() { return {}; }
};

// A start-up step that ran out of time on its own (an initialisation the
// core never confirmed); the coordinator counts it as a timed-out attempt.
// coreWent: the step failed because the core's link had closed (the core
// crashed or broke its link), not because the core was slow.
class StartupStepTimeout final : public std::runtime_error
{
public:
    StartupStepTimeout(const std::string &message, qint64 durationMs, bool coreWent = false)
        : std::runtime_error(message), durationMs(durationMs), coreWent(coreWent)
    {
    }
    qint64 durationMs;
    bool coreWent;
};

StartupConfigFact fromReceipt(const ConfigApplyReceipt &receipt);

class CoreStartupCoordinator final : public QObject, public StartupLeaseAuthority
{
    Q_OBJECT

public:
    static constexpr int kMaxAttempts = 4;
    static constexpr qint64 kAttemptMs = 10000;
    static constexpr qint64 kShutdownMs = 5000;
    static constexpr qint64 kPauseMs = 300;

    using Runner = std::function<QCoro::Task<StartupRunResult>()>;

    explicit CoreStartupCoordinator(QObject *parent = nullptr) : QObject(parent) {}

    const StartupState &state() const { return m_state; }
    // The configuration fact of the last Ready written with one.
    const std::optional<StartupConfigFact> &latestFact() const { return m_latestFact; }
    bool isReady() const { return m_state.kind == StartupStateKind::Ready; }
    bool isConnecting() const { return m_state.kind == StartupStateKind::Connecting; }
    bool isFailed() const { return m_state.kind == StartupStateKind::Failed; }
    qint64 epoch() const { return m_epoch; }
    qint64 token() const { return m_token; }
    qint64 currentEpoch() const override { return m_epoch; }
    qint64 currentToken() const override { return m_token; }

    void bindRunner(Runner runner) { m_runner = std::move(runner); }
    bool hasRunner() const { return bool(m_runner); }

    // Ready answers true and Failed false at once; otherwise the one attempt
    // loop in flight, started when there is none.
    QCoro::Task<bool> run();
    QCoro::Task<bool> ensureReady();
    // Waits for the attempt loop in flight, if any, to end; starts nothing.
    QCoro::Task<void> settled();

    bool tryUpdateState(qint64 myEpoch, StartupState state, const QString &label);
    void invalidate(const QString &label, const QString &reason);
    void invalidateForTransportLost(const QString &reason);
    void invalidateForAuthBoundary(const QString &reason);
    void markReadyByRecovery(qint64 expectedEpoch);
    void promoteStartupFact(const StartupConfigFact &fact);
    StartupAttemptLease newLease() const { return StartupAttemptLease(this, m_epoch, m_token); }
    // Writes Failed(reason) under the expected epoch (the current one when
    // none), tells recovery only when that write took place, and always
    // answers false. The reason is startupIpcTimeout unless the last
    // attempt's core went (coreDisconnected).
    bool markFailedAndReport(std::optional<qint64> expectedEpoch = std::nullopt,
                             StartupFailureReason reason = StartupFailureReason::startupIpcTimeout);

signals:
    // Every write that took place, in order.
    void stateChanged();

private:
    QCoro::Task<void> pauseAfterTimedOutAttempt(int attempt);
    QCoro::Task<void> endTimedOutCore(int attempt);
    void setState(StartupState state);

    StartupState m_state;
    std::optional<StartupConfigFact> m_latestFact;
    Runner m_runner;
    std::optional<OneShot<bool>> m_inFlight;
    qint64 m_epoch = 0;
    qint64 m_token = 0;
};

// The process-wide coordinator, created on first use; tests install their own.
CoreStartupCoordinator &startupCoordinator();
inline Replaceable<CoreStartupCoordinator *> &installedStartupCoordinator()
{
    return processWideSlot<CoreStartupCoordinator *>();
}

} // namespace bw
