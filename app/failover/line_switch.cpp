/*
 * Moves a group from a dead line to a live fallback, probes the user's own proxy until it can be
 * restored, and undoes a move on request. failoverLine gets its target from pickFallbackCandidate
 * and marks the state failedOver once the change has gone through; revertCheck later takes the
 * failed-over states that are due and brings them back to healthy. Group states, switch log and
 * holds belong to the manager. It can stop or restart during a co_await, so the alive token and
 * generation are taken beforehand and compared afterwards, token first, because the manager
 * reference may no longer be valid.
 */
#include "failover/line_switch.h"

#include "failover/proxy_selection.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "platform/clock.h"
#include "platform/placeholder.h"
#include "platform/state/provider_container.h"

#include <algorithm>

namespace bw {

namespace {

// Starts from an explicit object, so an empty list gives {} and not JSON null.
Json switchFields(std::initializer_list<std::pair<const char *, Json>> entries)
{
    Json out = Json::object();
    for (const auto &[key, value] : entries)
        out[key] = value;
    return out;
}

Json text(const QString &value) { return toStd(value); }

void warnManager(const QString &line) { appLog(QStringLiteral("[RegionFailoverManager] ") + line, LogLevel::warning); }

// Needs an exception in flight, so call it from inside a catch block.
QString currentErrorText() { return exceptionText(std::current_exception()); }

} // namespace

ChangeProxyRefused::ChangeProxyRefused(const QString &reason) : std::runtime_error(reason.toStdString()) {}

// Group and proxy come in by value, so the coroutine frame owns them while it waits. An absent
// reply and an empty one both return normally; a non-empty reply is thrown, so callers meet a
// refusal in the same catch as other failures.
QCoro::Task<void> changeProxyQuietly(RegionFailoverManager &manager, QString group, QString proxy)
{
    const std::optional<QString> reply =
        co_await changeProxyWithReply(manager.container(), manager.client(), group, proxy, false);
    // A refusal leaves the group where it was, and counting it as a switch
    // would leave it on the dead line with nothing watching for that.
    if (reply && !reply->isEmpty())
        throw ChangeProxyRefused(*reply);
}

// The comparison is strict. With nowMs at 100,000,000 the limit is 13,600,000: a switch at exactly
// that time still counts, one at 13,599,999 is dropped.
void pruneSwitchLog24h(QList<qint64> &times, qint64 nowMs)
{
    times.removeIf([nowMs](qint64 t) { return t < nowMs - RegionFailoverManager::kStaleAfterMs; });
}

// An unknown group and a failed read both give false, so the caller skips that candidate and its
// pass goes on.
bool isGroupMember(RegionFailoverManager &manager, const QString &group, const QString &proxy)
{
    try {
        const QList<Group> groups = manager.container().read(groupsProvider);
        const auto it = std::find_if(groups.cbegin(), groups.cend(), [&](const Group &g) { return g.name == group; });
        if (it == groups.cend())
            return false;
        return std::any_of(it->all.cbegin(), it->all.cend(), [&](const Proxy &p) { return p.name == proxy; });
    } catch (...) {
        warnManager(QStringLiteral("group membership lookup failed group=%1 proxy=%2: %3")
                 .arg(group, proxy, currentErrorText()));
        return false;
    }
}

// Selects the names first without suspending, then probes them in policy order and stops at the
// first answer. An empty result can mean that none answered or that the manager moved on
// meanwhile, so the caller has to check the generation itself.
QCoro::Task<std::optional<QString>> pickFallbackCandidate(RegionFailoverManager &manager, QString group,
                                                          QString original, FailoverPolicy policy)
{
    if (policy.fallbackCandidates.isEmpty())
        co_return std::nullopt;
    const std::shared_ptr<bool> alive = manager.aliveToken();
    const qint64 generation = manager.generation();
    QStringList picked;
    for (const FallbackCandidate &candidate : policy.fallbackCandidates) {
        // The limit counts eligible names, not configured ones: with eight configured and the
        // first three outside the group, the other five are still probed.
        if (picked.size() >= kMaxFallbackCandidates)
            break;
        // An unknown line id maps to an empty name and is skipped here. Two ids that lead to the
        // same proxy cost one probe.
        const QString proxy = manager.lineMaps().reverseMap().value(candidate.lineId);
        if (proxy.isEmpty() || proxy == original || picked.contains(proxy) || !isGroupMember(manager, group, proxy))
            continue;
        picked.append(proxy);
    }
    for (const QString &proxy : std::as_const(picked)) {
        bool ok = false;
        // A probe that throws leaves ok false and is treated like one that got no answer.
        try {
            ok = (co_await manager.probeTarget(proxy, policy, policy.verifyBurstTimeoutMs)).ok;
        } catch (...) {
        }
        // Checked before the result is used, so a probe cut short by a stop does not get its proxy
        // recorded as dead.
        if (!*alive || !manager.isCurrent(generation))
            co_return std::nullopt;
        if (ok)
            co_return proxy;
        const qint64 lineId = manager.lineMaps().lineIdMap().value(proxy, 0);
        manager.recordFailoverEvent(QStringLiteral("candidate_dead"), switchFields({{"line_id", lineId}, {"name", text(proxy)}}));
        manager.hooks().cacheDeadCandidate(manager, lineId, proxy);
    }
    co_return std::nullopt;
}

// The outcome is left in state->phase: failedOver after a completed move, healthy when a cap, a
// hold, a lack of candidates or a failed change ends the attempt. The shared pointer keeps the
// state valid even if the manager replaces it during a wait.
QCoro::Task<void> failoverLine(RegionFailoverManager &manager, QString group, FailoverGroupStatePtr state,
                               FailoverPolicy policy)
{
    if (!manager.isStarted() || !state)
        co_return;
    const std::shared_ptr<bool> alive = manager.aliveToken();
    const qint64 generation = manager.generation();
    const qint64 lineId = state->lineId;

    const qint64 cap = policy.maxSwitchesPer24h;
    // A cap of 0 or less means no limit. With a cap of 3 and switches 1, 5 and 30 hours ago,
    // pruning leaves two, so one more move is allowed.
    if (cap >= 1) {
        // This reference into the manager's log is used up before the first co_await; do not carry
        // it across one, as the container may change meanwhile.
        QList<qint64> &log = manager.switchLog()[lineId];
        pruneSwitchLog24h(log, clock().nowMs());
        if (log.size() >= cap) {
            manager.recordFailoverEvent(QStringLiteral("hit_24h_cap"), switchFields({{"line_id", lineId}, {"cap", cap}}));
            manager.hooks().raiseLinePrompt(manager, group, QStringLiteral("hit_24h_cap"), state, QString());
            manager.capHolds().insert(lineId, clock().nowMs() + kCapHoldMs);
            state->phase = FailoverPhase::healthy;
            co_return;
        }
    }
    // A line without an entry reads as 0, which is in the past. userManualRevert writes the end
    // time: an undo at 10:00 blocks moves until 11:00, without an event or a prompt.
    if (manager.userHolds().value(lineId, 0) > clock().nowMs()) {
        state->phase = FailoverPhase::healthy;
        co_return;
    }

    const std::optional<QString> candidate =
        co_await pickFallbackCandidate(manager, group, state->originalProxy, policy);
    // Has to come before the test for an empty candidate: a stale generation also yields none, and
    // without this check a stop would be recorded as no_candidate and raise a prompt.
    if (!*alive || !manager.isCurrent(generation))
        co_return;
    if (!candidate) {
        // One clock reading serves both the recorded time and the cooldown, so they differ by
        // exactly five minutes: 1,000,000 gives an end of 1,300,000.
        const qint64 now = clock().nowMs();
        manager.recordFailoverEvent(QStringLiteral("no_candidate"), switchFields({{"line_id", lineId}}));
        manager.lastNoCandidateAtMs.set(now);
        manager.noCandidatePasses.set(manager.noCandidatePasses.value() + 1);
        manager.noCandidateCooldowns().insert(lineId, now + kNoCandidateCooldownMs);
        manager.hooks().raiseLinePrompt(manager, group, QStringLiteral("no_candidate"), state, QString());
        state->phase = FailoverPhase::healthy;
        co_return;
    }

    // The change may sit in the queue before it runs, so the lambda holds a pointer and its own
    // copies of the strings, not references to locals.
    RegionFailoverManager *m = &manager;
    const QString target = *candidate;
    try {
        co_await manager.runSerializedChange([m, group, target] { return changeProxyQuietly(*m, group, target); });
    } catch (const ChangeProxySuperseded &) {
        // A superseded change leaves the phase alone, unlike the failure below, which sets it back
        // to healthy.
        co_return;
    } catch (...) {
        if (!*alive)
            co_return;
        warnManager(QStringLiteral("changeProxy failed for %1 -> %2: %3").arg(group, target, currentErrorText()));
        if (manager.isCurrent(generation))
            state->phase = FailoverPhase::healthy;
        co_return;
    }
    if (!*alive || !manager.isCurrent(generation))
        co_return;

    // Written only after the change has completed, so a failed attempt leaves no target, no revert
    // time and no entry in the log.
    const qint64 now = clock().nowMs();
    state->phase = FailoverPhase::failedOver;
    state->currentTarget = target;
    state->failedOverAtMs = now;
    // Counted from the start of the round, not from now. With a round at 100,000, a switch done at
    // 107,000 and 60 seconds to wait, the probe is due at 160,000; counted from now it would be
    // 167,000, and a round starting at 160,000 would pass it over.
    state->nextRevertProbeAtMs = manager.roundStartedAtMs().value_or(now) + policy.revertInitialSec * 1000;
    state->revertSuccessCount = 0;
    state->revertBackoffSec = policy.revertInitialSec;
    // This entry is what the 24-hour cap counts. Reverts do not add one.
    manager.switchLog()[lineId].append(now);
    manager.recordFailoverEvent(QStringLiteral("failover"), switchFields({{"line_id", lineId}, {"target", text(target)}}));
    manager.scheduleGroupRecheck(group);
}

QCoro::Task<void> revertCheck(RegionFailoverManager &manager)
{
    if (!manager.isManagerActive())
        co_return;
    const std::shared_ptr<bool> alive = manager.aliveToken();
    const qint64 generation = manager.generation();
    const qint64 now = clock().nowMs();
    const qint64 roundStart = manager.roundStartedAtMs().value_or(now);
    // Taken up front: a state replaced while one line is probed is updated
    // harmlessly and dropped.
    QStringList groups = manager.groupStates().keys();
    // Sorting by name gives a fixed probing order from round to round.
    groups.sort();
    QList<std::pair<QString, FailoverGroupStatePtr>> due;
    for (const QString &group : std::as_const(groups)) {
        const FailoverGroupStatePtr state = manager.groupStates().value(group);
        if (state && state->phase == FailoverPhase::failedOver && state->nextRevertProbeAtMs &&
            *state->nextRevertProbeAtMs <= now)
            due.append({group, state});
    }
    RegionFailoverManager *m = &manager;
    for (const auto &entry : std::as_const(due)) {
        const QString group = entry.first;
        const FailoverGroupStatePtr state = entry.second;
        const QString original = state->originalProxy;
        const FailoverPolicy policy = manager.linePolicy(state->lineId, original);
        bool ok = false;
        try {
            ok = (co_await manager.probeTarget(original, policy, policy.probeTimeoutMs)).ok;
        } catch (...) {
        }
        if (!*alive || !manager.isCurrent(generation))
            co_return;
        if (ok) {
            // Successes must follow one another, as a failure sets the count to 0. With
            // revertConsecOk at 3, the run ok, ok, fail, ok leaves it at 1.
            ++state->revertSuccessCount;
            if (state->revertSuccessCount >= policy.revertConsecOk) {
                try {
                    co_await manager.runSerializedChange(
                        [m, group, original] { return changeProxyQuietly(*m, group, original); });
                } catch (const ChangeProxySuperseded &) {
                    // Ends the whole pass, not just this group. The groups not reached keep their
                    // due times and remain due for a later pass.
                    co_return;
                } catch (...) {
                    if (!*alive)
                        co_return;
                    // The count and the due time stay, so the next round tries again.
                    warnManager(QStringLiteral("revert changeProxy failed: ") + currentErrorText());
                    continue;
                }
                if (!*alive || !manager.isCurrent(generation))
                    co_return;
                // The old due time may stay behind, because the phase test that builds the due
                // list passes over healthy groups.
                state->currentTarget = original;
                state->phase = FailoverPhase::healthy;
                state->revertSuccessCount = 0;
                state->revertBackoffSec = policy.revertInitialSec;
                manager.recordFailoverEvent(QStringLiteral("failover_revert"),
                                            switchFields({{"line_id", state->lineId}, {"from", text(original)}}));
                continue;
            }
        } else {
            state->revertSuccessCount = 0;
            // Doubles up to the maximum: from 60 with a limit of 600 the waits go 120, 240, 480,
            // 600. The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp does not permit.
            state->revertBackoffSec = std::clamp<qint64>(state->revertBackoffSec * 2, policy.revertInitialSec,
                                                         std::max(policy.revertInitialSec, policy.revertMaxSec));
        }
        // Reached after a failure and after a success that is still short of the required count.
        // Such a success keeps the back-off as it is, so after failures that raised it to 240 the
        // next confirming probe also waits 240 seconds.
        state->nextRevertProbeAtMs = roundStart + state->revertBackoffSec * 1000;
        manager.recordFailoverEvent(QStringLiteral("revert_probe"), switchFields({{"line_id", state->lineId},
                                                                              {"ok", ok},
                                                                              {"consec_ok", state->revertSuccessCount},
                                                                              {"next_in_sec", state->revertBackoffSec}}));
    }
}

QCoro::Task<bool> userManualRevert(RegionFailoverManager &manager, QString group)
{
    const FailoverGroupStatePtr state = manager.groupStates().value(group);
    if (!state || state->phase != FailoverPhase::failedOver)
        co_return false;
    const QString original = state->originalProxy;
    // The user's proxy must still be a known line; otherwise nothing is changed.
    if (!manager.lineMaps().lineIdMap().contains(original))
        co_return false;
    const std::shared_ptr<bool> alive = manager.aliveToken();
    const qint64 generation = manager.generation();
    RegionFailoverManager *m = &manager;
    try {
        // A superseded change lands in the same catch as a failure and also returns false. The
        // state is untouched then, so revertCheck goes on probing the line.
        co_await manager.runSerializedChange([m, group, original] { return changeProxyQuietly(*m, group, original); });
    } catch (...) {
        if (*alive)
            warnManager(QStringLiteral("userManualRevert failed for %1: %2").arg(group, currentErrorText()));
        co_return false;
    }
    if (!*alive || !manager.isCurrent(generation))
        co_return false;
    const qint64 lineId = state->lineId;
    state->currentTarget = original;
    state->phase = FailoverPhase::healthy;
    // Clears the revert schedule, so no time or count from this move carries over into the next
    // one.
    state->nextRevertProbeAtMs.reset();
    state->revertSuccessCount = 0;
    state->entryReplicaIndex = 0;
    state->entryDegradedCount = 0;
    state->entryRevertSuccessCount = 0;
    state->nextEntryRevertProbeAtMs.reset();
    // The hold keeps failoverLine from moving the group away again straight after the undo.
    manager.userHolds().insert(lineId, clock().nowMs() + kUserHoldMs);
    manager.capHolds().remove(lineId);
    manager.recordFailoverEvent(QStringLiteral("user_undo"), switchFields({{"line_id", lineId}}));
    manager.publishGroupViews();
    co_return true;
}

QCoro::Task<bool> userManualResetEntry(RegionFailoverManager &, QString)
{
    co_return false;
}

QCoro::Task<bool> userManualRevert(QString group)
{
    // Looked up at call time, so no manager pointer is kept between calls.
    RegionFailoverManager *manager = installedRegionFailoverManager().current();
    if (!manager) {
        placeholderReached(QStringLiteral("failover.manager"));
        co_return false;
    }
    co_return co_await userManualRevert(*manager, std::move(group));
}

QCoro::Task<bool> userManualResetEntry(QString group)
{
    RegionFailoverManager *manager = installedRegionFailoverManager().current();
    if (!manager) {
        placeholderReached(QStringLiteral("failover.manager"));
        co_return false;
    }
    co_return co_await userManualResetEntry(*manager, std::move(group));
}

} // namespace bw
