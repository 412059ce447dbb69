#pragma once

// What the failover does with a dead line: it moves the line's group to a
// live fallback of the same policy, moves it back once the user's proxy
// answers again (with a growing back-off), and lets the user undo the move.
// Every move passes the manager's serialized change queue and changes only
// the core's running selection; the profile keeps the user's proxy, so the
// group still resolves to it while failed over.
//
// Lines have no entry replicas here: the entry fields of a group's state stay
// 0, no entry switch or entry revert happens, and resetting an entry finds
// nothing to reset.

#include "failover/failover_policy.h"
#include "failover/region_failover_manager.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace bw {

inline constexpr qint64 kCapHoldMs = 30LL * 60 * 1000;
inline constexpr qint64 kNoCandidateCooldownMs = 5LL * 60 * 1000;
inline constexpr qint64 kUserHoldMs = 60LL * 60 * 1000;
inline constexpr int kMaxFallbackCandidates = 5;

// The core answered a switch with a reason instead of switching.
class ChangeProxyRefused final : public std::runtime_error
{
public:
    explicit ChangeProxyRefused(const QString &reason);
};

// --- for the failover status rows --------------------------------------------

// "立即切回原线路": puts a failed-over group back on the user's proxy at once,
// behind any switch already queued, and keeps the manager off that line for
// an hour. True when the group was moved back; false when there was nothing
// to undo or the switch failed (logged as a warning; the group stays failed
// over).
QCoro::Task<bool> userManualRevert(RegionFailoverManager &manager, QString group);
// "切回主入口": no line has entry replicas, so there is never an entry to
// reset; always false.
QCoro::Task<bool> userManualResetEntry(RegionFailoverManager &manager, QString group);
// Both over the installed manager; false without one.
QCoro::Task<bool> userManualRevert(QString group);
QCoro::Task<bool> userManualResetEntry(QString group);

// --- the manager's side ---------------------------------------------------------

// A confirmed dead line: holds and caps first, then the first live fallback.
QCoro::Task<void> failoverLine(RegionFailoverManager &manager, QString group, FailoverGroupStatePtr state,
                               FailoverPolicy policy);
// Every failed-over group whose revert probe is due, one at a time.
QCoro::Task<void> revertCheck(RegionFailoverManager &manager);
// The first of at most five eligible fallbacks that answers a probe.
QCoro::Task<std::optional<QString>> pickFallbackCandidate(RegionFailoverManager &manager, QString group,
                                                          QString original, FailoverPolicy policy);
// proxy is a member of group in the core's current group list.
bool isGroupMember(RegionFailoverManager &manager, const QString &group, const QString &proxy);
// Drops the times more than 24 hours before nowMs.
void pruneSwitchLog24h(QList<qint64> &times, qint64 nowMs);
// The manager's own switch: the user's change without the user-action
// announcement. A refusal throws ChangeProxyRefused; no answer in time counts
// as done (the core may have switched, and the next probes tell).
QCoro::Task<void> changeProxyQuietly(RegionFailoverManager &manager, QString group, QString proxy);

} // namespace bw
