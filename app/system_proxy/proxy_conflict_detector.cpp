/*
 * Finds out who holds the system's proxy settings, publishes a verdict and carries out the user's
 * response to it. Scans are set off by core status changes, a timer while connected, resuming, the
 * dashboard and the scan hook; they meet in Core::scan, which runs one classification at a time,
 * then publishes and logs. resolve, clean and probe work from a fresh scan or snapshot, not from
 * an old verdict. State lives in a shared Core that running coroutines keep alive, so a scan can
 * outlast the detector, while start and stop attach and detach the container.
 */
#include "system_proxy/proxy_conflict_detector.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/values/enum_support.h"
#include "platform/preferences.h"
#include "system_proxy/elevated_clear.h"
#include "system_proxy/proxy_inspector.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/proxy_self_clean.h"
#include "system_proxy/rival_apps.h"
#include "system_proxy/settlement_flags.h"
#include "system_proxy/system_proxy_plugin.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <exception>
#include <utility>

namespace bw {

namespace {

QString stateName(ConflictState state)
{
    return toQString(memberName(state));
}

// Goes through clock(), so that stored dismissal times and the expiry test in liveDismissals
// follow the same clock.
QDateTime utcNow()
{
    return QDateTime::fromMSecsSinceEpoch(clock().nowMs(), Qt::UTC);
}

// Port 5000 gives "port-occupied-not-ours:5000". The prefix keeps it apart from the
// formatServiceProxy keys that share the per-connection dismissal set.
QString portOccupiedKey(qint64 port)
{
    return QStringLiteral("port-occupied-not-ours:") + QString::number(port);
}

// The entry that speaks for the snapshot: the first of the web, secure web,
// SOCKS and FTP settings that is there, else whatever comes first.
std::optional<ServiceProxySetting> representativeEntry(const SystemProxySnapshot &snapshot)
{
    for (const char *kind : {"http", "https", "socks", "ftp"}) {
        const auto it = snapshot.firstByKind.constFind(QString::fromLatin1(kind));
        if (it != snapshot.firstByKind.constEnd())
            return *it;
    }
    if (!snapshot.firstByKind.isEmpty())
        return snapshot.firstByKind.first();
    return std::nullopt;
}

// One entry that points off this machine, or an automatic configuration URL, is enough: a loopback
// web proxy beside a remote SOCKS host counts as managed. No settings and no URL give false, so
// callers test for an empty snapshot themselves.
bool managedElsewhere(const SystemProxySnapshot &snapshot)
{
    if (hasAutoProxyUrl(snapshot))
        return true;
    for (const ServiceProxySetting &entry : snapshot.settings)
        if (!isLoopbackHost(entry))
            return true;
    return false;
}

// Each distinct loopback entry probed once; true only when every entry is
// loopback and refuses a connection.
QCoro::Task<bool> allLoopbackAndDead(QList<ServiceProxySetting> entries)
{
    // Nothing to probe is not the same as everything dead; true here would let the cleaning paths
    // act on an empty list.
    if (entries.isEmpty())
        co_return false;
    QList<ServiceProxySetting> probed;
    for (const ServiceProxySetting &entry : entries) {
        if (!isLoopbackHost(entry))
            co_return false;
        if (probed.contains(entry))
            continue;
        probed.append(entry);
        if (!co_await isDeadLoopbackPort(entry.host, entry.port))
            co_return false;
    }
    co_return true;
}

// The dismissal map with every entry that is unreadable or older than 24 h
// left out; a store that is not a JSON object reads as empty.
QJsonObject liveDismissals()
{
    QJsonObject live;
    const std::optional<QString> text = preferences().getString(QString::fromLatin1(kProxyConflictDismissedKey));
    if (!text || text->trimmed().isEmpty())
        return live;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    if (!doc.isObject())
        return live;
    const qint64 now = clock().nowMs();
    const QJsonObject stored = doc.object();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        if (!it.value().isString())
            continue;
        const QDateTime at = QDateTime::fromString(it.value().toString(), Qt::ISODateWithMs);
        // The comparison is strict, so an entry exactly at the limit still counts. The limit is
        // kept in seconds and the clock in milliseconds, hence the factor.
        if (!at.isValid() || now - at.toMSecsSinceEpoch() > kConflictDismissalSeconds * 1000)
            continue;
        live.insert(it.key(), it.value());
    }
    return live;
}

} // namespace

// ---------------------------------------------------------------------------

int logGateThreshold(qint64 windowMs, qint64 intervalMs)
{
    if (intervalMs <= 0)
        return 1;
    // The number of scans that fit the quiet window, at least one. A window of 1000 and an
    // interval of 400 give 2.5, rounded to 3; a window of 100 gives 0.25, which rounds to 0 and is
    // lifted to 1.
    const qint64 rounded = std::llround(double(windowMs) / double(intervalMs));
    return int(std::max<qint64>(1, rounded));
}

// Counts repeats of one signature. With a threshold of 3, a new signature logs at once, the first
// two repeats are suppressed, and the third gives a heartbeat and restarts the count. Only the
// last signature is remembered, so going back to an earlier one is a change again.
PeriodicLogAction gateRepeatedLog(LogRepeatGate &gate, const QString &signature)
{
    if (gate.lastSignature == signature) {
        ++gate.unchangedCount;
        if (gate.unchangedCount < gate.threshold)
            return PeriodicLogAction::suppress;
        gate.unchangedCount = 0;
        return PeriodicLogAction::logHeartbeat;
    }
    gate.lastSignature = signature;
    gate.unchangedCount = 0;
    return PeriodicLogAction::logChange;
}

// Given a signature, the next equal periodic scan counts as its first repeat; given none, the next
// periodic scan is a change whatever it finds.
void resetLogGate(LogRepeatGate &gate, const std::optional<QString> &signature)
{
    gate.lastSignature = signature;
    gate.unchangedCount = 0;
}

QString conflictSignature(const ProxyConflictVerdict &verdict)
{
    // Sorts a copy, so that the same apps found in another order do not pass for a change.
    QStringList apps = verdict.rivalApps;
    apps.sort();
    return stateName(verdict.state) + QLatin1Char('|') +
           (verdict.proxy ? formatServiceProxy(*verdict.proxy) : QStringLiteral("-")) + QLatin1Char('|') +
           apps.join(QLatin1Char(','));
}

QString conflictScanLine(const QString &reason, const ProxyConflictVerdict &verdict)
{
    QString line = QStringLiteral("[proxy-conflict] scan (") + reason + QStringLiteral(") → ") + stateName(verdict.state);
    if (verdict.proxy)
        line += QLatin1Char(' ') + formatServiceProxy(*verdict.proxy);
    // An occupied port prints the list even when it is empty, which shows that no known app was
    // found; other states print it only with names in it.
    if (verdict.state == ConflictState::portOccupiedNotOurs || !verdict.rivalApps.isEmpty())
        line += QStringLiteral(" known_rival_apps=[") + verdict.rivalApps.join(QStringLiteral(", ")) +
                QLatin1Char(']');
    return line;
}

void dismissConflictPersistently(const QString &key)
{
    try {
        // Starting from the live entries means that each write also drops expired and unreadable
        // ones, so old keys do not pile up.
        QJsonObject map = liveDismissals();
        map.insert(key, utcNow().toString(Qt::ISODateWithMs));
        const QString text = QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact));
        (void)preferences().setString(QString::fromLatin1(kProxyConflictDismissedKey), text);
    } catch (...) {
        // A lost dismissal only brings the banner back; nothing to report.
    }
}

bool isResidualConflictDismissed(const QString &key)
{
    try {
        return liveDismissals().contains(key);
    } catch (...) {
        // An unreadable store brings the banner back rather than hiding a conflict.
        return false;
    }
}

// ---------------------------------------------------------------------------

struct ProxyConflictDetector::Core final : std::enable_shared_from_this<ProxyConflictDetector::Core>
{
    // Lets other code ask for a scan without waiting for it. The reference stays valid because the
    // hook is a member of the very Core it points to.
    class ScanHook final : public ProxyConflictScanHook
    {
    public:
        explicit ScanHook(Core &core) : m_core(core) {}
        void startScan(const QString &reason) override
        {
            // A request while detached is ignored. A QCoro task starts when called and goes on
            // after its handle is dropped, so the local only discards the verdict.
            // shared_from_this needs the Core to be owned by a shared_ptr, as both constructors
            // arrange.
            if (m_core.container != nullptr)
                QCoro::Task<ProxyConflictVerdict> running = m_core.shared_from_this()->scan(reason);
        }

    private:
        Core &m_core;
    };

    // When set, it replaces classify() as a whole; joining, publishing and logging stay as they
    // are.
    ProxyConflictDetector::Classifier classifier;
    // Null while stopped. Borrowed, not owned: whoever calls start() must keep it alive until
    // stop().
    ProviderContainer *container = nullptr;
    Subscription statusSubscription;
    bool sawFirstStatus = false;
    std::unique_ptr<Timer> periodic;
    CoreStatus lastStatus = CoreStatus::disconnected;
    bool paused = false;
    // Holds a value while a scan is classifying; callers that come in then await a copy of it.
    std::optional<OneShot<ProxyConflictVerdict>> scanInFlight;
    std::optional<qint64> lastScanEndedMs;
    std::optional<ProxyConflictVerdict> current;
    LogRepeatGate gate{logGateThreshold(kConflictLogQuietMs, kConflictScanIntervalMs), {}, 0};
    // This flag and the two below it reduce a recurring failure to one log line for the life of
    // the Core.
    bool gateFailureLogged = false;
    bool portClassifyFailureLogged = false;
    bool rivalScanFailureLogged = false;
    std::optional<OneShot<ResidualCleanOutcome>> cleanInFlight;
    // Keys set aside until the next connect; onCoreStatus and start() empty it.
    QSet<QString> dismissedForConnection;
    ScanHook hook{*this};

    // Detaches from the container but does not cancel a running scan: with container null, that
    // scan's verdict goes to current alone.
    void endRun()
    {
        statusSubscription = Subscription();
        periodic.reset();
        paused = false;
        lastStatus = CoreStatus::disconnected;
        resetLogGate(gate, std::nullopt);
        container = nullptr;
    }

    void onCoreStatus(CoreStatus previous, CoreStatus next)
    {
        // The first status after start() counts as a change even when both values are equal, so
        // each run begins with a scan.
        const bool changed = !std::exchange(sawFirstStatus, true) || previous != next;
        if (changed) {
            // Emptied before the scan starts, so that its verdict does not carry a dismissal over
            // from the former connection.
            if (next == CoreStatus::connected)
                dismissedForConnection.clear();
            QCoro::Task<ProxyConflictVerdict> running = scan(QStringLiteral("coreStatusChange"));
        }
        onCoreStatusForConflicts(next);
    }

    void onCoreStatusForConflicts(CoreStatus status)
    {
        // Recorded ahead of the paused test, so that resume() can arm the timer for a status that
        // came in during the pause.
        lastStatus = status;
        periodic.reset();
        if (status != CoreStatus::connected || paused)
            return;
        // The Core owns the timer, so a strong pointer in the callback would make a cycle and keep
        // both alive.
        std::weak_ptr<Core> weak = weak_from_this();
        periodic = clock().periodic(kConflictScanIntervalMs, [weak] {
            if (auto self = weak.lock())
                QCoro::Task<ProxyConflictVerdict> running = self->scan(QStringLiteral("periodic"));
        });
    }

    // Stops the timer only; status changes, the dashboard and the hook can still start scans.
    void pause()
    {
        if (paused)
            return;
        paused = true;
        periodic.reset();
    }

    void resume()
    {
        if (!paused)
            return;
        paused = false;
        onCoreStatusForConflicts(lastStatus);
    }

    // Uses the monotonic clock, so a change of the wall clock cannot stretch or cut the quiet
    // time. False until a first scan has ended.
    bool recentlyScanned() const
    {
        return lastScanEndedMs && clock().monotonicMs() - *lastScanEndedMs < kResumeRescanQuietMs;
    }

    void rescanOnResume()
    {
        if (container == nullptr || recentlyScanned())
            return;
        QCoro::Task<ProxyConflictVerdict> running = scan(QStringLiteral("resume"));
    }

    std::optional<ProxyConflictVerdict> published() const
    {
        // While attached, the provider is the source, so a verdict set there by other code counts
        // too.
        if (container != nullptr)
            return container->read(proxyConflictVerdictProvider);
        return current;
    }

    void publish(const ProxyConflictVerdict &verdict)
    {
        // Stored first, so that the verdict is kept here even if the provider refuses it.
        current = verdict;
        if (container == nullptr)
            return;
        try {
            container->set(proxyConflictVerdictProvider, std::optional<ProxyConflictVerdict>(verdict));
        } catch (...) {
            // The banner keeps its previous verdict; the next scan tries again.
        }
    }

    // A failing search gives an empty list instead of spoiling the verdict it was meant to enrich.
    QCoro::Task<QStringList> rivalApps()
    {
        try {
            co_return co_await detectRunningConflicts();
        } catch (...) {
            if (!std::exchange(rivalScanFailureLogged, true))
                appLog(QStringLiteral("[proxy-conflict] rival-app scan threw (fail-open → []): ") +
                       exceptionText(std::current_exception()));
        }
        co_return QStringList();
    }

    // What our side looked like when the scan began: one consistent view,
    // read before the system's settings are.
    struct OurSide
    {
        std::optional<ProxyState> proxy;
        bool portNotOurs = false;
        CoreStatus status = CoreStatus::disconnected;
        int mixedPort = kDefaultMixedPort;
    };

    OurSide readOurSide()
    {
        OurSide side;
        if (container == nullptr)
            return side;
        // Both reads stay outside the try: a throw passes through classify() to scan(), which then
        // reports unknown.
        side.status = container->read(coreStatusProvider);
        side.mixedPort = currentMixedPort(*container);
        try {
            side.proxy = container->read(proxyStateProvider);
            side.portNotOurs = classifyPortOwner(side.proxy->port) == PortOwnership::notOurs;
        } catch (...) {
            if (!std::exchange(portClassifyFailureLogged, true))
                appLog(QStringLiteral("[proxy-conflict] portOccupiedNotOurs classify failed (fail-open → clean): ") +
                           exceptionText(std::current_exception()) + QLatin1Char('\n'),
                       LogLevel::warning);
            // Dropping the whole proxy state makes systemProxyOn false in classify(), so neither
            // the occupied-port verdict nor the branch for our own entry runs on half-read data.
            side.proxy.reset();
            side.portNotOurs = false;
        }
        return side;
    }

    // The order of the tests carries the meaning: occupied port, managed, nothing set, our running
    // proxy, our marked leftover, a dead port, and last a live rival. Later tests lean on earlier
    // ones having failed; past the managed test, for instance, the snapshot's settings are known
    // to be loopback.
    QCoro::Task<ProxyConflictVerdict> classify()
    {
        auto self = shared_from_this();
        const OurSide our = readOurSide();
        const SystemProxySnapshot snapshot = co_await readSystemProxySnapshotSafe();

        const bool systemProxyOn = our.proxy && our.proxy->isStart && our.proxy->systemProxy;
        // Tested before the snapshot's entries, so it wins even when the settings are managed or
        // empty. The entry in this verdict is built from our own port, not taken from the system.
        if (systemProxyOn && our.proxy->port > 0 && our.portNotOurs) {
            const QString key = portOccupiedKey(our.proxy->port);
            co_return ProxyConflictVerdict{ConflictState::portOccupiedNotOurs,
                                           ServiceProxySetting{QStringLiteral("127.0.0.1"), int(our.proxy->port)}, key,
                                           dismissedForConnection.contains(key), co_await rivalApps()};
        }
        if (managedElsewhere(snapshot))
            co_return ProxyConflictVerdict::of(ConflictState::managed);
        const std::optional<ServiceProxySetting> entry = representativeEntry(snapshot);
        if (!snapshot.anyFound || !entry)
            co_return ProxyConflictVerdict::of(ConflictState::clean);

        // With our proxy on port 5000, a loopback entry on 5000 is the normal running state. The
        // marker is rewritten on each such scan, so that the marker test below can recognise the
        // same endpoint once our proxy no longer runs.
        if (systemProxyOn && !our.portNotOurs && our.proxy->port >= 1 && isLoopbackHost(*entry) &&
            entry->port == our.proxy->port) {
            try {
                writeProxyOwnerMarker(newProxyOwnerMarker(QStringLiteral("127.0.0.1"), entry->port, utcNow()));
            } catch (...) {
                // The marker only helps a later run tell our leftover apart.
            }
            co_return ProxyConflictVerdict::of(ConflictState::clean);
        }

        const QString key = formatServiceProxy(*entry);
        const std::optional<ProxyOwnerMarker> marker = readProxyOwnerMarker();
        // Reached only when the entry is not our running proxy. A marker that is not stale and
        // names this very host and port identifies the leftover as ours, with no port probe or
        // rival search needed.
        if (marker && !isProxyOwnerMarkerStale(*marker) && marker->host == entry->host && marker->port == entry->port)
            co_return ProxyConflictVerdict{ConflictState::residualSelf, *entry, key, false, {}};

        const bool dead = isLoopbackHost(*entry) && co_await isDeadLoopbackPort(entry->host, entry->port);
        if (dead) {
            // While the core is still connecting, its port may not be open yet, so a refused
            // connection must not lead to clearing.
            const bool coreUp = our.status == CoreStatus::connected || our.status == CoreStatus::connecting;
            bool atOurPort = false;
            for (const ServiceProxySetting &setting : snapshot.settings)
                atOurPort = atOurPort || setting.port == our.mixedPort;
            // Evaluated left to right, so the clear is tried only when all else holds. Take a
            // disconnected core, our mixed port 5000, web on 5000 and SOCKS on 5001: with both
            // dead the settings are cleared. If 5001 answers, nothing is touched and the verdict
            // is residualThirdParty.
            if (!coreUp && atOurPort && co_await allLoopbackAndDead(snapshot.settings) &&
                co_await clearResidualProxyOnce(our.mixedPort)) {
                clearProxyOwnerMarker();
                // "mismatch" also covers a marker that matched the entry but was stale.
                appLog(QStringLiteral("[proxy-conflict] classify: cleaned dead-self-or-collision ") + key +
                       QStringLiteral(" (marker=") + (marker ? QStringLiteral("mismatch") : QStringLiteral("none")) +
                       QStringLiteral(", port=%1)").arg(our.mixedPort));
                co_return ProxyConflictVerdict::of(ConflictState::clean);
            }
            // Dead, but not ours to clear, or the clear did not succeed. This dismissal is read
            // from the stored map, so it lasts over restarts until it expires.
            co_return ProxyConflictVerdict{ConflictState::residualThirdParty, *entry, key,
                                           isResidualConflictDismissed(key), co_await rivalApps()};
        }
        // The port did not prove dead, so another program is taken to be serving it. Unlike the
        // case above, this dismissal ends with the connection.
        co_return ProxyConflictVerdict{ConflictState::coexisting, *entry, key, dismissedForConnection.contains(key),
                                       co_await rivalApps()};
    }

    void logScan(const QString &reason, const ProxyConflictVerdict &verdict)
    {
        const QString line = conflictScanLine(reason, verdict);
        try {
            const QString signature = conflictSignature(verdict);
            // A scan with any other reason is logged in full and becomes the gate's baseline, so
            // an equal periodic scan after it counts as a repeat.
            if (reason != QLatin1String("periodic")) {
                resetLogGate(gate, signature);
                appLog(line);
                return;
            }
            switch (gateRepeatedLog(gate, signature)) {
            case PeriodicLogAction::logChange:
                appLog(line);
                break;
            case PeriodicLogAction::logHeartbeat:
                appLog(line + QStringLiteral(" (×%1 unchanged in last 30m)").arg(gate.threshold));
                break;
            case PeriodicLogAction::suppress:
                break;
            }
        } catch (...) {
            // If building the signature or gating fails, the line is written ungated rather than
            // lost.
            appLog(line);
            if (!std::exchange(gateFailureLogged, true))
                appLog(QStringLiteral("[proxy-conflict] scan log gate failed (ungated fallback): ") +
                       exceptionText(std::current_exception()));
        }
    }

    QCoro::Task<ProxyConflictVerdict> scan(QString reason)
    {
        auto self = shared_from_this();
        // A caller that joins gets the running scan's verdict, and its own reason appears in no
        // log line.
        if (scanInFlight) {
            OneShot<ProxyConflictVerdict> running = *scanInFlight;
            co_return co_await running;
        }
        scanInFlight.emplace();
        // A copy to complete later, because the member is emptied before the waiters are answered.
        OneShot<ProxyConflictVerdict> done = *scanInFlight;
        ProxyConflictVerdict verdict = ProxyConflictVerdict::of(ConflictState::unknown);
        try {
            verdict = classifier ? co_await classifier() : co_await classify();
        } catch (...) {
            appLog(QStringLiteral("[proxy-conflict] classify(") + reason +
                       QStringLiteral(") failed (fail-open → unknown): ") + exceptionText(std::current_exception()),
                   LogLevel::warning);
        }
        // Emptied before publishing, so that a listener asking for a scan on the new verdict
        // starts a fresh one instead of waiting on one that has finished. The waiters are
        // completed last and so find the verdict already published.
        scanInFlight.reset();
        lastScanEndedMs = clock().monotonicMs();
        publish(verdict);
        logScan(reason, verdict);
        done.complete(verdict);
        co_return verdict;
    }

    void dismissCurrent()
    {
        std::optional<ProxyConflictVerdict> verdict = published();
        if (!verdict || !verdict->key)
            return;
        // These two states are looked up by classify() in the per-connection set,
        // residualThirdParty in the stored map; a key put in the wrong one would not be found
        // again.
        if (verdict->state == ConflictState::coexisting || verdict->state == ConflictState::portOccupiedNotOurs)
            dismissedForConnection.insert(*verdict->key);
        else
            dismissConflictPersistently(*verdict->key);
        // Published straight away, so that the dismissal shows without another scan.
        verdict->dismissed = true;
        publish(*verdict);
    }

    // resolve() starts this without awaiting it, so the text is taken by value to outlive the
    // caller's temporary.
    QCoro::Task<void> rescanQuietly(QString failureText)
    {
        auto self = shared_from_this();
        try {
            (void)co_await scan(QStringLiteral("dashboard"));
        } catch (...) {
            appLog(failureText + exceptionText(std::current_exception()), LogLevel::warning);
        }
    }

    // Writes our proxy settings again, but only after a new scan says clean and while our proxy is
    // meant to be on. Conflicts are reported back, not overridden, and success needs
    // isOurProxyApplied to confirm the write.
    QCoro::Task<ResolveOutcome> resolve()
    {
        auto self = shared_from_this();
        try {
            try {
                (void)co_await scan(QStringLiteral("dashboard"));
            } catch (...) {
                appLog(QStringLiteral("[proxy-conflict] resolve: pre-scan failed: ") +
                           exceptionText(std::current_exception()) + QLatin1Char('\n'),
                       LogLevel::warning);
            }
            // With no verdict published, unknown stands in and ends in the default branch, where
            // nothing is written.
            const ConflictState state = published().value_or(ProxyConflictVerdict::of(ConflictState::unknown)).state;
            switch (state) {
            case ConflictState::coexisting:
            case ConflictState::residualThirdParty:
                co_return ResolveOutcome::stillConflict;
            case ConflictState::portOccupiedNotOurs:
                co_return ResolveOutcome::stillOccupiedUnknown;
            case ConflictState::managed:
                co_return ResolveOutcome::notApplicable;
            case ConflictState::clean:
                break;
            default:
                appLog(QStringLiteral("[proxy-conflict] resolve: state=") + stateName(state) +
                       QStringLiteral(" not clean — not writing (default-deny)."));
                co_return ResolveOutcome::notApplicable;
            }
            // Tested only after the await, since stop() may have detached the container in the
            // meantime.
            if (container == nullptr)
                co_return ResolveOutcome::notApplicable;
            const ProxyState proxy = container->read(proxyStateProvider);
            if (!proxy.isStart || !proxy.systemProxy)
                co_return ResolveOutcome::notApplicable;
            const int port = int(proxy.port);
            const QStringList bypass = withDefaultBypassDomains(proxy.bassDomain);
            // Blocks only on a positive verdict about this very port; no verdict, or one for
            // another port, lets the write go on. Pointing the system at a port held by another
            // program would send its traffic there.
            if (portProbe().verdict() == true && portProbe().observedPort() == port) {
                appLog(QStringLiteral("[proxy-conflict] resolve: refusing startProxy — port %1 is not ours (notOurs). "
                                      "Free the port + reconnect to recover.")
                           .arg(port));
                co_return ResolveOutcome::notApplicable;
            }
            try {
                (void)co_await systemProxyPlugin().applySystemProxyDirect(port, bypass);
            } catch (...) {
                appLog(QStringLiteral("[proxy-conflict] resolve: startProxy(conflict-fix) threw (port=%1): ").arg(port) +
                           exceptionText(std::current_exception()),
                       LogLevel::warning);
                co_return ResolveOutcome::noEffect;
            }
            co_await clock().sleep(kResolveVerifyPauseMs);
            bool verified = false;
            try {
                verified = co_await isOurProxyApplied(port);
            } catch (...) {
                appLog(QStringLiteral("[proxy-conflict] resolve: verify threw (port=%1): ").arg(port) +
                           exceptionText(std::current_exception()),
                       LogLevel::warning);
            }
            if (verified) {
                // Not awaited: the write is already confirmed, and the scan only brings the
                // published verdict up to date.
                QCoro::Task<void> rescan =
                    rescanQuietly(QStringLiteral("[proxy-conflict] resolve: _safeRescan failed: "));
                co_return ResolveOutcome::success;
            }
            // This scan is awaited because its state picks the answer: coexisting or
            // residualThirdParty gives stillConflict, and anything else, a failed scan included,
            // gives noEffect.
            ConflictState after = ConflictState::unknown;
            try {
                after = (co_await scan(QStringLiteral("dashboard"))).state;
            } catch (...) {
                appLog(QStringLiteral("[proxy-conflict] resolve: post-verify rescan failed: ") +
                           exceptionText(std::current_exception()),
                       LogLevel::warning);
            }
            co_return (after == ConflictState::coexisting || after == ConflictState::residualThirdParty)
                ? ResolveOutcome::stillConflict
                : ResolveOutcome::noEffect;
        } catch (...) {
            appLog(QStringLiteral("[proxy-conflict] resolve: attemptResolve threw: ") +
                       exceptionText(std::current_exception()),
                   LogLevel::warning);
        }
        co_return ResolveOutcome::noEffect;
    }

    // Removes dead loopback settings, first without extra rights and then elevated if that is what
    // stood in the way. It takes no hold on the Core and relies on clean() for that.
    QCoro::Task<ResidualCleanOutcome> cleanOnce()
    {
        try {
            const SystemProxySnapshot snapshot = co_await readSystemProxySnapshotSafe();
            if (managedElsewhere(snapshot) || !snapshot.anyFound || snapshot.settings.isEmpty())
                co_return ResidualCleanOutcome::noActionNeeded;
            // One port that answers stops the whole clean, so settings a running program still
            // serves are left alone.
            if (!co_await allLoopbackAndDead(snapshot.settings))
                co_return ResidualCleanOutcome::noActionNeeded;
            const int port = container != nullptr ? currentMixedPort(*container) : kDefaultMixedPort;
            // The user asked to clean these dead loopback leftovers.
            bool cleared = co_await clearResidualProxyOnce(port, snapshot.settings);
            if (!cleared) {
                // Only a need for administrator rights leads on to the elevated attempt, which
                // gets the same settings that were just found dead; any other failure ends here.
                if (!systemProxyPlugin().clearNeedsAdmin)
                    co_return ResidualCleanOutcome::noActionNeeded;
                appLog(QStringLiteral("[proxy-conflict] clear requires admin (exit 14) — attempting one-time elevated "
                                      "clear (port=%1)")
                           .arg(port));
                cleared = co_await elevatedClearSystemProxyOf(snapshot.settings);
                if (!cleared)
                    co_return ResidualCleanOutcome::needsAdminUnresolved;
            }
            // The marker and the persisted flag go only after a successful clear; dropped earlier,
            // they would lose track of a leftover that is still set.
            clearProxyOwnerMarker();
            setMacosSystemProxyResidual(false);
            QCoro::Task<ProxyConflictVerdict> rescan = scan(QStringLiteral("post-clean"));
            co_return ResidualCleanOutcome::cleared;
        } catch (...) {
            appLog(QStringLiteral("[proxy-conflict] cleanResidual failed (fail-open → noActionNeeded): ") +
                       exceptionText(std::current_exception()),
                   LogLevel::warning);
        }
        co_return ResidualCleanOutcome::noActionNeeded;
    }

    QCoro::Task<ResidualCleanOutcome> clean()
    {
        auto self = shared_from_this();
        if (cleanInFlight) {
            OneShot<ResidualCleanOutcome> running = *cleanInFlight;
            co_return co_await running;
        }
        cleanInFlight.emplace();
        OneShot<ResidualCleanOutcome> done = *cleanInFlight;
        // cleanOnce turns its exceptions into outcomes, so the lines below are reached and joined
        // callers are released.
        const ResidualCleanOutcome outcome = co_await cleanOnce();
        cleanInFlight.reset();
        done.complete(outcome);
        co_return outcome;
    }

    QCoro::Task<ResidualProbe> probe()
    {
        auto self = shared_from_this();
        try {
            const SystemProxySnapshot snapshot = co_await readSystemProxySnapshotSafe();
            if (managedElsewhere(snapshot))
                co_return ResidualProbe::confirmedNotResidual;
            if (snapshot.anyFound && !snapshot.settings.isEmpty())
                co_return co_await allLoopbackAndDead(snapshot.settings) ? ResidualProbe::clearable
                                                                         : ResidualProbe::confirmedNotResidual;
            // An empty snapshot alone does not prove that nothing is set, so a second check has to
            // confirm it; without that the answer stays unknown.
            co_return co_await confirmSystemProxyCleared() ? ResidualProbe::confirmedNotResidual
                                                           : ResidualProbe::unknown;
        } catch (...) {
            appLog(QStringLiteral("[proxy-conflict] residualProbe failed (fail-open → unknown, keep hint): ") +
                       exceptionText(std::current_exception()),
                   LogLevel::warning);
        }
        co_return ResidualProbe::unknown;
    }

    // True only for a leftover that was flagged earlier, can be cleared now, and whose asker still
    // wants to know. The two cheap tests come first and spare the probe.
    QCoro::Task<bool> probeMacosResidual(std::function<bool()> stillShown)
    {
        auto self = shared_from_this();
        if (container != nullptr && container->read(systemProxyClearNeedsElevationProvider))
            co_return false;
        if (!getMacosSystemProxyResidual())
            co_return false;
        const ResidualProbe verdict = co_await probe();
        // The asker may have gone during the probe; the persisted flag is then left as it was,
        // whatever the probe found.
        if (stillShown && !stillShown())
            co_return false;
        // Only confirmedNotResidual drops the persisted flag. unknown keeps it, so that a failed
        // read cannot erase a real leftover, and clearable keeps it until a clean succeeds.
        switch (verdict) {
        case ResidualProbe::unknown:
            appLog(QStringLiteral("[macos-residual] residual probe unknown (OS read untrusted) — keeping flag for next "
                                  "launch"));
            co_return false;
        case ResidualProbe::confirmedNotResidual:
            appLog(QStringLiteral("[macos-residual] persisted flag stale (confirmed not a clearable residual) — "
                                  "clearing"));
            setMacosSystemProxyResidual(false);
            co_return false;
        case ResidualProbe::clearable:
            break;
        }
        co_return true;
    }

    QCoro::Task<std::optional<QStringList>> rescanRivals()
    {
        auto self = shared_from_this();
        try {
            const QStringList apps = co_await detectRunningConflicts();
            // An empty list and a failed search both end as none, so a returned list has at least
            // one name.
            if (!apps.isEmpty())
                co_return apps;
        } catch (...) {
            appLog(QStringLiteral("[proxy-conflict] guide: rescan apps failed: ") +
                       exceptionText(std::current_exception()) + QLatin1Char('\n'),
                   LogLevel::warning);
        }
        co_return std::nullopt;
    }
};

// ---------------------------------------------------------------------------

ProxyConflictDetector::ProxyConflictDetector() : m_core(std::make_shared<Core>()) {}

ProxyConflictDetector::ProxyConflictDetector(Classifier classify) : m_core(std::make_shared<Core>())
{
    m_core->classifier = std::move(classify);
}

ProxyConflictDetector::~ProxyConflictDetector()
{
    // Coroutines still running keep the Core alive past this point; detaching stops their later
    // steps from using the container.
    stop();
}

void ProxyConflictDetector::start(ProviderContainer &container)
{
    // Ends an earlier run first, so a second start() lets go of the former container. The fields
    // are set before listen(), because fireImmediately can call onCoreStatus from within it, and
    // that scan needs the container.
    m_core->endRun();
    m_core->container = &container;
    m_core->dismissedForConnection.clear();
    m_core->sawFirstStatus = false;
    std::weak_ptr<Core> weak = m_core;
    m_core->statusSubscription = container.listen(
        coreStatusProvider,
        [weak](CoreStatus previous, CoreStatus next) {
            if (auto core = weak.lock())
                core->onCoreStatus(previous, next);
        },
        {.fireImmediately = true});
}

void ProxyConflictDetector::stop()
{
    m_core->endRun();
}

bool ProxyConflictDetector::started() const
{
    return m_core->container != nullptr;
}

void ProxyConflictDetector::onCoreStatusForConflicts(CoreStatus status)
{
    m_core->onCoreStatusForConflicts(status);
}

void ProxyConflictDetector::pauseConflictDetector()
{
    m_core->pause();
}

void ProxyConflictDetector::resumeConflictDetector()
{
    m_core->resume();
}

bool ProxyConflictDetector::paused() const
{
    return m_core->paused;
}

bool ProxyConflictDetector::periodicScansArmed() const
{
    // False while paused or not connected, as the timer exists only when neither applies.
    return m_core->periodic && m_core->periodic->isActive();
}

void ProxyConflictDetector::rescanConflictsOnResume()
{
    m_core->rescanOnResume();
}

QCoro::Task<ProxyConflictVerdict> ProxyConflictDetector::scanProxyConflicts(QString reason)
{
    return m_core->scan(std::move(reason));
}

QCoro::Task<ProxyConflictVerdict> ProxyConflictDetector::scanProxyConflictsFromDashboard()
{
    return m_core->scan(QStringLiteral("dashboard"));
}

bool ProxyConflictDetector::scanning() const
{
    return m_core->scanInFlight.has_value();
}

std::optional<ProxyConflictVerdict> ProxyConflictDetector::currentVerdict() const
{
    return m_core->published();
}

bool ProxyConflictDetector::isDismissedForConnection(const QString &key) const
{
    return m_core->dismissedForConnection.contains(key);
}

void ProxyConflictDetector::dismissCurrentConflict()
{
    m_core->dismissCurrent();
}

QCoro::Task<ResolveOutcome> ProxyConflictDetector::resolveProxyConflict()
{
    return m_core->resolve();
}

QCoro::Task<ResidualCleanOutcome> ProxyConflictDetector::cleanResidual()
{
    return m_core->clean();
}

QCoro::Task<ResidualProbe> ProxyConflictDetector::residualProbe()
{
    return m_core->probe();
}

QCoro::Task<bool> ProxyConflictDetector::probeMacosResidual(std::function<bool()> stillShown)
{
    return m_core->probeMacosResidual(std::move(stillShown));
}

QCoro::Task<std::optional<QStringList>> ProxyConflictDetector::rescanRivalApps()
{
    return m_core->rescanRivals();
}

ProxyConflictScanHook &ProxyConflictDetector::scanHook()
{
    return m_core->hook;
}

ProxyConflictDetector &proxyConflictDetector()
{
    // Made on first use and never deleted, so references to it stay valid until the process ends.
    // An installed detector takes its place when there is one.
    static auto *detector = new ProxyConflictDetector();
    return installedProxyConflictDetector().currentOr(*detector);
}

// Turns a new verdict into a recovery cause. An occupied port counts as coexisting only when a
// known rival app was found; without one, as with the other states, the problem comes back empty.
QCoro::Task<DiagnosisProblem> diagnoseProxyConflictsForRecovery(ProxyConflictDetector &detector)
{
    const ProxyConflictVerdict verdict = co_await detector.scanProxyConflicts(QStringLiteral("recovery-diagnosis"));
    const QString apps = verdict.rivalApps.isEmpty() ? QStringLiteral("unknown") : verdict.rivalApps.join(QLatin1Char(','));
    // With no rivals and port 5000, the residual text ends in "(state=residualThirdParty,
    // apps=unknown, dominantPort=5000)"; a verdict without a proxy prints -1. arg() applies to the
    // last literal alone, so a percent sign in an app name is not taken for a placeholder.
    const QString tail = QStringLiteral(", apps=") + apps +
                         QStringLiteral(", dominantPort=%1)").arg(verdict.proxy ? verdict.proxy->port : -1);
    if (verdict.state == ConflictState::residualThirdParty)
        co_return DiagnosisProblem{DiagnosisCause::systemProxyResidual,
                                   QStringLiteral("[recovery-diagnosis] system_proxy_residual (state=residualThirdParty") +
                                       tail};
    if (verdict.state == ConflictState::coexisting ||
        (verdict.state == ConflictState::portOccupiedNotOurs && !verdict.rivalApps.isEmpty()))
        co_return DiagnosisProblem{DiagnosisCause::systemProxyCoexisting,
                                   QStringLiteral("[recovery-diagnosis] system_proxy_coexisting (state=") +
                                       stateName(verdict.state) + tail};
    co_return DiagnosisProblem{};
}

} // namespace bw
