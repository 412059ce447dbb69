/*
 * Brings the core from Idle to Ready or Failed by running a bound runner under a time limit, again
 * after a timeout but not after any other failure. Callers of run share one loop through
 * m_inFlight, and ensureReady does the attempts. An invalidate raises m_epoch and m_token and
 * returns to Idle; it does not stop a running loop, which compares its own epoch after its waits
 * and leaves without writing state. The runner has to be bound before the first run.
 */
#include "core/core_startup_coordinator.h"

#include "core/core_client.h"
#include "core/startup_neighbours.h"
#include "models/records/app_log.h"
#include "models/values/enum_support.h"
#include "platform/clock.h"
#include "platform/with_timeout.h"

#include <exception>

namespace bw {

namespace {

QString num(qint64 n)
{
    return QString::number(n);
}

// The type of a stored exception can only be learnt by throwing it again. The pointer must not be
// null, so callers test it first.
bool isTimeout(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StartupStepTimeout &) {
        return true;
    } catch (...) {
        return false;
    }
}

// True only for a step timeout that carries coreWent; another exception counts as false. The same
// rule on null pointers holds as for isTimeout.
bool coreWentIn(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StartupStepTimeout &timeout) {
        return timeout.coreWent;
    } catch (...) {
        return false;
    }
}

} // namespace

QString StartupState::kindName() const
{
    return toQString(memberName(kind));
}

// Both applied outcomes become one disposition, so the fact no longer tells a hand-off from a
// legacy apply. Reason and generation are copied whatever the outcome was.
StartupConfigFact fromReceipt(const ConfigApplyReceipt &receipt)
{
    StartupConfigFact fact;
    switch (receipt.outcome) {
    case ConfigApplyOutcome::appliedHandoff:
    case ConfigApplyOutcome::appliedLegacy:
        fact.disposition = StartupConfigDisposition::applied;
        break;
    case ConfigApplyOutcome::superseded:
        fact.disposition = StartupConfigDisposition::skipped;
        break;
    case ConfigApplyOutcome::notApplied:
        fact.disposition = StartupConfigDisposition::notPushed;
        break;
    case ConfigApplyOutcome::indeterminate:
        fact.disposition = StartupConfigDisposition::indeterminate;
        break;
    }
    fact.detail = receipt.reason;
    fact.gen = receipt.authGen;
    return fact;
}

void CoreStartupCoordinator::setState(StartupState state)
{
    m_state = std::move(state);
    // Only a Ready state with a fact replaces m_latestFact. Idle, Failed or a Ready without a fact
    // leaves the previous one readable, and it is updated before the signal so that listeners see
    // both in step.
    if (m_state.kind == StartupStateKind::Ready && m_state.fact)
        m_latestFact = m_state.fact;
    emit stateChanged();
}

// A settled state is answered at once. Failed stays failed however often this is called: for new
// attempts an invalidate has to return the state to Idle first.
QCoro::Task<bool> CoreStartupCoordinator::run()
{
    if (isReady())
        co_return true;
    if (isFailed())
        co_return false;
    if (m_inFlight) {
        // The waiter holds its own copy, because invalidate may empty the slot during the wait.
        OneShot<bool> shared = *m_inFlight;
        co_return co_await shared;
    }
    OneShot<bool> result;
    // Filled before the loop starts: QCoro tasks run at once up to their first suspension, so a
    // second caller arriving during that stretch already finds the result to share.
    m_inFlight = result;
    // Drives the loop to its end whoever still waits; a later invalidate
    // drops this result from the slot but not from its waiters.
    auto drive = [](CoreStartupCoordinator *self, OneShot<bool> result) -> QCoro::Task<> {
        bool ok = false;
        std::exception_ptr error;
        try {
            ok = co_await self->ensureReady();
        } catch (...) {
            error = std::current_exception();
        }
        // After an invalidate the slot may hold the result of a newer run, which an old loop must
        // not clear. Emptying it before completing the result means a waiter that calls run again
        // does not meet a finished loop.
        if (self->m_inFlight && self->m_inFlight->sameAs(result))
            self->m_inFlight.reset();
        if (error)
            result.fail(error);
        else
            result.complete(ok);
    };
    // The returned task is dropped on purpose; QCoro lets the coroutine run on without it. The
    // pointer and the result go in as parameters, which are copied into the coroutine's frame, not
    // as lambda captures, which would go with the lambda.
    drive(this, result);
    // Taken from result, not from m_inFlight: a loop that ends without waiting, as with no runner
    // bound, has already emptied the slot here.
    OneShot<bool> shared = result;
    co_return co_await shared;
}

// Waits for the loop that is in the slot at the call and swallows its error, so the caller learns
// that it ended but not how. After an invalidate the slot is empty and this returns at once, even
// if the old loop is still finishing.
QCoro::Task<void> CoreStartupCoordinator::settled()
{
    if (!m_inFlight)
        co_return;
    OneShot<bool> shared = *m_inFlight;
    try {
        co_await shared;
    } catch (...) {
    }
}

// Each attempt ends in one of three ways: an answer, which is final whether good or bad; an
// exception other than a timeout, also final; or a timeout, which ends the core and leads to the
// next attempt.
QCoro::Task<bool> CoreStartupCoordinator::ensureReady()
{
    if (!m_runner) {
        warn(QStringLiteral("[startup-coord] runner not bound; cannot proceed (bug: controller._init should bind "
                            "before calling ensureReady)"));
        co_return markFailedAndReport();
    }
    // The epoch this loop works for. If h is 3 and an invalidate during a wait makes m_epoch 4,
    // the loop returns false and leaves state and token to whoever runs under 4.
    const qint64 h = m_epoch;
    const qint64 startedMs = clock().monotonicMs();
    // Whether the last timed-out attempt ended because its core went (a
    // crash, a line past the cap) rather than because it was slow.
    bool lastCoreWent = false;
    auto elapsed = [startedMs] { return clock().monotonicMs() - startedMs; };

    for (int j = 1; j <= kMaxAttempts; ++j) {
        // Catches an invalidate that came during the shutdown or the pause after the previous
        // attempt, neither of which checks the epoch itself.
        if (m_epoch != h) {
            appLog(QStringLiteral("[startup-coord] tryUpdateState IGNORED (stale myEpoch=") + num(h) +
                   QStringLiteral(" current=") + num(m_epoch) + QStringLiteral("); would have written Connecting (attempt ") +
                   num(j) + QStringLiteral(" start)"));
            co_return false;
        }
        setState(StartupState::connecting(j));

        const StartupAttemptLease lease = newLease();
        std::optional<StartupRunResult> answer;
        std::exception_ptr error;
        try {
            // The local copy stays in this frame during the wait, so binding another runner
            // meanwhile does not replace the one at work.
            Runner runner = m_runner;
            // An empty answer without an exception means the attempt limit ran out; a
            // StartupStepTimeout means a step inside hit its own limit. Both are handled as
            // timeouts below.
            answer = co_await withTimeout(runner(), kAttemptMs);
        } catch (...) {
            error = std::current_exception();
        }

        if (answer) {
            // A result can arrive after the attempt lost its ownership; even a success is then
            // dropped, since it describes a start nobody waits for under this state.
            if (!lease.isCurrent()) {
                warn(QStringLiteral("[startup-coord] attempt ") + num(j) +
                     QStringLiteral(" returned after ownership moved; ignoring result (") + lease.toString() +
                     QLatin1Char(')'));
                co_return false;
            }
            if (answer->ok) {
                // Counted from the start of the first attempt, so it includes earlier timeouts,
                // shutdowns and pauses.
                const qint64 ms = elapsed();
                if (!tryUpdateState(h, StartupState::ready(ms, answer->fact),
                                    QStringLiteral("attempt ") + num(j) + QStringLiteral(" success")))
                    co_return false;
                if (j == 1)
                    appLog(QStringLiteral("[startup-coord] ready on attempt 1 in ") + num(ms) + QStringLiteral("ms"));
                else
                    appLog(QStringLiteral("[startup-coord] auto-recovered on attempt ") + num(j) + QStringLiteral(" (") +
                           num(j - 1) + QStringLiteral(" prior timeout(s); user saw no error); total ") + num(ms) +
                           QStringLiteral("ms"));
                co_return true;
            }
            warn(QStringLiteral("[startup-coord] runner returned false on attempt ") + num(j) +
                 QStringLiteral(" (typically _connectCore disconnected / binary missing); not retrying"));
            // This path writes the state only; it does not go through markFailedAndReport, so no
            // failure is reported to the neighbours from here.
            tryUpdateState(h, StartupState::failed(StartupFailureReason::coreDisconnected),
                           QStringLiteral("runner returned false"));
            co_return false;
        }

        if (error && !isTimeout(error)) {
            // Only the loop that still owns the epoch may raise the token and report. A superseded
            // one doing so would disturb the loop that replaced it.
            if (m_epoch == h) {
                ++m_token;
                warn(QStringLiteral("[startup-coord] attempt ") + num(j) + QStringLiteral(" threw ") + exceptionText(error) +
                     QStringLiteral("\n(no stack)"));
                co_return markFailedAndReport(h);
            }
            warn(QStringLiteral("[startup-coord] leaked loop (myEpoch=") + num(h) + QStringLiteral(" cur=") + num(m_epoch) +
                 QStringLiteral(") attempt ") + num(j) + QStringLiteral(" threw after superseded — exit WITHOUT token bump: ") +
                 exceptionText(error));
            co_return false;
        }

        // Out of time, by the attempt limit or by a step's own.
        if (m_epoch != h) {
            warn(QStringLiteral("[startup-coord] leaked loop (myEpoch=") + num(h) + QStringLiteral(" cur=") + num(m_epoch) +
                 QStringLiteral(") attempt ") + num(j) +
                 QStringLiteral(" timed out — exit WITHOUT token bump / soft-restart (superseding loop owns state)"));
            co_return false;
        }
        ++m_token;
        // Overwritten by each timeout, so only the last one decides the reason: a core that went
        // in attempt 2 followed by a slow attempt 4 ends as startupIpcTimeout. Without an
        // exception the attempt limit expired, which counts as slow.
        lastCoreWent = error && coreWentIn(error);
        warn(QStringLiteral("[startup-coord] attempt ") + num(j) +
             QStringLiteral(" timed out @10s (typical: helper/core cold-start race, TD-024)") +
             (lastCoreWent ? QStringLiteral("; its core went (link closed)") : QString()));
        // The pause only makes sense before another attempt. With four attempts, the first three
        // are followed by shutdown and pause, the fourth by the shutdown alone.
        if (j < kMaxAttempts)
            co_await pauseAfterTimedOutAttempt(j);
        else
            co_await endTimedOutCore(j);
    }

    warn(QStringLiteral("[startup-coord] all 4 attempts exhausted (total ") + num(elapsed()) +
         QStringLiteral("ms); markStartupFailed") +
         (lastCoreWent ? QStringLiteral(" — the last attempt's core went: a failing core, not a slow start")
                       : QString()));
    // h is passed on because the last shutdown was a wait too: if an invalidate came during it,
    // the failure is neither written nor reported.
    co_return markFailedAndReport(h, lastCoreWent ? StartupFailureReason::coreDisconnected
                                                  : StartupFailureReason::startupIpcTimeout);
}

QCoro::Task<void> CoreStartupCoordinator::pauseAfterTimedOutAttempt(int attempt)
{
    // The order matters: the pause starts once the shutdown has ended or been given up, so the
    // next attempt begins at least kPauseMs after that.
    co_await endTimedOutCore(attempt);
    co_await clock().sleep(kPauseMs);
}

// The core of a timed-out attempt is given up on: it is ended before the next
// attempt starts its own, and after the last one too, so no core that never
// completed its start is left running after a failed start-up.
QCoro::Task<void> CoreStartupCoordinator::endTimedOutCore(int attempt)
{
    // Failures are gathered as text and logged, not thrown, because an exception from here would
    // leave ensureReady before it could retry or report the failure.
    QString problem;
    try {
        if (!co_await withTimeout(CoreClient::instance().shutdownCoreAction(false), kShutdownMs))
            problem = QStringLiteral("timed out after 5000ms");
    } catch (...) {
        problem = exceptionText(std::current_exception());
    }
    if (problem.isEmpty())
        co_return;
    if (attempt < kMaxAttempts)
        warn(QStringLiteral("[startup-coord] shutdown error during retry after attempt ") + num(attempt) +
             QStringLiteral(": ") + problem + QStringLiteral(" (continuing anyway)"));
    else
        warn(QStringLiteral("[startup-coord] shutdown error after the last attempt ") + num(attempt) +
             QStringLiteral(": ") + problem + QStringLiteral(" (reporting the failure anyway)"));
}

// Lets a loop or a recovery write only while its epoch is the current one. With myEpoch 3 and
// m_epoch 4 the state stays as it is, the attempted write is logged, and false tells the caller to
// stop.
bool CoreStartupCoordinator::tryUpdateState(qint64 myEpoch, StartupState state, const QString &label)
{
    if (myEpoch == m_epoch) {
        setState(std::move(state));
        return true;
    }
    appLog(QStringLiteral("[startup-coord] tryUpdateState IGNORED (stale myEpoch=") + num(myEpoch) +
           QStringLiteral(" current=") + num(m_epoch) + QStringLiteral("); would have written ") + state.kindName() +
           QStringLiteral(" (") + label + QLatin1Char(')'));
    return false;
}

void CoreStartupCoordinator::invalidate(const QString &label, const QString &reason)
{
    const qint64 e = m_epoch;
    // Read before setState replaces the state, as the log line names both the old and the new
    // kind.
    const QString oldKind = m_state.kindName();
    // Epoch, token and slot change before setState emits, so a listener that calls run from
    // stateChanged starts a fresh loop under the new epoch instead of joining the old one.
    ++m_epoch;
    ++m_token;
    m_inFlight.reset();
    setState(StartupState::idle());
    appLog(QStringLiteral("[startup-coord] ") + label + QStringLiteral("(reason=") + reason + QStringLiteral(") epoch ") +
           num(e) + QStringLiteral("→") + num(e + 1) + QStringLiteral(" state ") + oldKind + QStringLiteral("→Idle"));
}

void CoreStartupCoordinator::invalidateForTransportLost(const QString &reason)
{
    invalidate(QStringLiteral("invalidateForTransportLost"), reason);
}

void CoreStartupCoordinator::invalidateForAuthBoundary(const QString &reason)
{
    invalidate(QStringLiteral("invalidateForAuthBoundary"), reason);
}

// The caller passes the epoch it started from; if an invalidate came in between, the recovery's
// success is ignored. The Ready state has zero elapsed time and no fact, so m_latestFact keeps its
// earlier value.
void CoreStartupCoordinator::markReadyByRecovery(qint64 expectedEpoch)
{
    const bool applied =
        tryUpdateState(expectedEpoch, StartupState::ready(0, std::nullopt), QStringLiteral("markReadyByRecovery"));
    appLog(QStringLiteral("[startup-coord] markReadyByRecovery (from manual restart) applied=") + boolText(applied) +
           QStringLiteral(" expectedEpoch=") + num(expectedEpoch) + QStringLiteral(" current=") + num(m_epoch));
}

// Moves a Ready state's fact only towards applied. A Ready with notPushed is rewritten by an
// applied fact, while a second applied fact is ignored and the first keeps its detail and
// generation. The measured start time is carried over.
void CoreStartupCoordinator::promoteStartupFact(const StartupConfigFact &fact)
{
    if (fact.disposition != StartupConfigDisposition::applied || !isReady())
        return;
    if (m_state.fact && m_state.fact->disposition == StartupConfigDisposition::applied)
        return;
    setState(StartupState::ready(m_state.elapsedMs, fact));
    appLog(QStringLiteral("[startup-coord] 启动时的配置结论被一次成功的 apply 推翻,已改写为 applied"));
}

// Without an expected epoch the current one is used, so the write goes through. The neighbours
// hear of the failure only if the state was written, which keeps a superseded loop from reporting
// a start that has been replaced. The result is false in either case, so callers can return it
// directly.
bool CoreStartupCoordinator::markFailedAndReport(std::optional<qint64> expectedEpoch, StartupFailureReason reason)
{
    const bool written = tryUpdateState(expectedEpoch.value_or(m_epoch), StartupState::failed(reason),
                                        QStringLiteral("markFailedAndReport"));
    if (written)
        startupNeighbours().markStartupFailed(reason, std::nullopt, false);
    return false;
}

CoreStartupCoordinator &startupCoordinator()
{
    // The fallback when no other coordinator is installed; it is built at the first call and lives
    // as long as the process.
    static CoreStartupCoordinator process;
    return installedStartupCoordinator().currentOr(process);
}

} // namespace bw
