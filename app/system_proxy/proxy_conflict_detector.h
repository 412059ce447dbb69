#pragma once

// Who owns the system proxy right now, watched while the core is connected:
// nobody, us, an organisation (a PAC or a remote proxy), a leftover of ours,
// a dead leftover of someone else, or another proxy program that runs. The
// verdict drives the conflict banner and the recovery diagnosis; on the
// user's word the detector writes our proxy again or clears a dead leftover.
// Everything here is fail-open for what the user sees and default-deny for
// what it writes: an unreadable system never leads to a write.

#include "core/recovery_diagnosis.h"
#include "models/records/enums_core_link.h"
#include "models/records/enums_system_proxy.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"
#include "platform/state/provider_container.h"
#include "system_proxy/proxy_readers.h"
#include "system_proxy/system_proxy_manager.h"

#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

inline constexpr const char *kProxyConflictDismissedKey = "client_proxy_conflict_dismissed";
inline constexpr qint64 kConflictScanIntervalMs = 300000;
// How long an unchanged periodic verdict stays out of the log.
inline constexpr qint64 kConflictLogQuietMs = 1800000;
// A resume scan is skipped when a scan ended this recently.
inline constexpr qint64 kResumeRescanQuietMs = 60000;
inline constexpr qint64 kConflictDismissalSeconds = 86400;
// The time our written proxy gets to show in the read-back after a resolve.
inline constexpr qint64 kResolveVerifyPauseMs = 1500;

struct ProxyConflictVerdict
{
    ConflictState state = ConflictState::unknown;
    // The system proxy entry concerned.
    std::optional<ServiceProxySetting> proxy;
    // "<host>:<port>" of the entry, or "port-occupied-not-ours:<port>".
    std::optional<QString> key;
    bool dismissed = false;
    // Product names, sorted.
    QStringList rivalApps;
    bool operator==(const ProxyConflictVerdict &) const = default;

    static ProxyConflictVerdict of(ConflictState state) { return ProxyConflictVerdict{state, {}, {}, false, {}}; }
};

// None until the first scan.
inline const StateProvider<std::optional<ProxyConflictVerdict>> proxyConflictVerdictProvider{
    "proxyConflictVerdictProvider", std::optional<ProxyConflictVerdict>(), Lifetime::lasting};

// Keeps a verdict that does not change from filling the log: logged when it
// changes, then once each threshold unchanged repeats.
struct LogRepeatGate
{
    int threshold = 1;
    std::optional<QString> lastSignature;
    int unchangedCount = 0;
};

// windowMs / intervalMs rounded, at least 1.
int logGateThreshold(qint64 windowMs, qint64 intervalMs);
PeriodicLogAction gateRepeatedLog(LogRepeatGate &gate, const QString &signature);
void resetLogGate(LogRepeatGate &gate, const std::optional<QString> &signature);

// "<state>|<entry or ->|<rival apps sorted, joined by ','>".
QString conflictSignature(const ProxyConflictVerdict &verdict);
// "[proxy-conflict] scan (<reason>) → <state>[ <entry>][ known_rival_apps=[A, B]]".
QString conflictScanLine(const QString &reason, const ProxyConflictVerdict &verdict);

// The 24 h dismissals kept in the preferences, which outlast a restart. An
// unreadable store reads as empty and is rewritten on the next dismissal.
void dismissConflictPersistently(const QString &key);
bool isResidualConflictDismissed(const QString &key);

class ProxyConflictDetector final
{
public:
    // The verdict of one scan, in place of reading the system: for tests of
    // what the detector does around its scans.
    using Classifier = std::function<QCoro::Task<ProxyConflictVerdict>()>;

    ProxyConflictDetector();
    explicit ProxyConflictDetector(Classifier classify);
    ~ProxyConflictDetector();
    ProxyConflictDetector(const ProxyConflictDetector &) = delete;
    ProxyConflictDetector &operator=(const ProxyConflictDetector &) = delete;

    // Follows the core status (a first scan at once) and publishes verdicts
    // into the container. A second start replaces the first.
    void start(ProviderContainer &container);
    // Undoes start: no subscription, no timer, not paused, status
    // disconnected, an empty log gate, no container.
    void stop();
    bool started() const;

    void onCoreStatusForConflicts(CoreStatus status);
    // The lifecycle observer pauses the periodic scans while the app is not
    // in the foreground; a resume re-arms them for the last core status. The
    // resume scan itself is the resume step's (rescanConflictsOnResume).
    void pauseConflictDetector();
    void resumeConflictDetector();
    bool paused() const;
    bool periodicScansArmed() const;
    // Nothing when not started or when a scan ended less than 60 s ago.
    void rescanConflictsOnResume();

    // One scan at a time: a caller during one gets its verdict.
    QCoro::Task<ProxyConflictVerdict> scanProxyConflicts(QString reason);
    QCoro::Task<ProxyConflictVerdict> scanProxyConflictsFromDashboard();
    bool scanning() const;
    // The verdict published last, or kept last when no container is attached.
    std::optional<ProxyConflictVerdict> currentVerdict() const;

    bool isDismissedForConnection(const QString &key) const;
    // The banner's close: until the next connect for a live conflict, 24 h
    // for the others.
    void dismissCurrentConflict();

    QCoro::Task<ResolveOutcome> resolveProxyConflict();
    // One clean-up at a time, the elevated clear included.
    QCoro::Task<ResidualCleanOutcome> cleanResidual();
    QCoro::Task<ResidualProbe> residualProbe();
    // The login card's start-up check of a remembered leftover: true when it
    // should offer the clean-up. stillShown is asked after the probe.
    QCoro::Task<bool> probeMacosResidual(std::function<bool()> stillShown = {});
    // The rival apps listed anew for the guide page; none when the list is
    // empty or the listing failed.
    QCoro::Task<std::optional<QStringList>> rescanRivalApps();

    // The settlement's hook: starts a scan while the detector is started.
    ProxyConflictScanHook &scanHook();

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

ProxyConflictDetector &proxyConflictDetector();

// The recovery diagnosis's system-proxy check: a scan with the reason
// "recovery-diagnosis", a dead leftover of someone else as a residual, a live
// rival as coexisting.
QCoro::Task<DiagnosisProblem> diagnoseProxyConflictsForRecovery(ProxyConflictDetector &detector);
inline Replaceable<ProxyConflictDetector *> &installedProxyConflictDetector()
{
    return processWideSlot<ProxyConflictDetector *>();
}

} // namespace bw
