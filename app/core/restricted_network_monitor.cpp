/*
 * Turns no-candidate events into the banner flag in two stages. onNoCandidate collects event times
 * and opens a suspicion, then a timer leads to confirmRestricted, which raises the banner or gives
 * up. clearRestricted ends either stage when the core leaves connected, connectivity is lost or
 * the API succeeds. m_suspectSinceMs stays set while the banner is up, so it marks both stages.
 * Events count only between start() and stop().
 */
#include "core/restricted_network_monitor.h"

#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/values/enum_support.h"
#include "platform/clock.h"
#include "platform/network_connectivity.h"
#include "platform/placeholder.h"

#include <algorithm>

namespace bw {

namespace {

void note(const QString &text)
{
    appLog(QStringLiteral("[net-env-restricted] ") + text);
}

// "none" alone is the one list without a connection.
bool anyConnection(const QStringList &kinds)
{
    // An empty list gives false as well, since any_of over nothing is false.
    return std::any_of(kinds.cbegin(), kinds.cend(), [](const QString &k) { return k != QLatin1String("none"); });
}

} // namespace

RestrictedNetworkInputs::RestrictedNetworkInputs() = default;

std::optional<qint64> RestrictedNetworkInputs::lastNoCandidateAtMs() const
{
    placeholderReached(QStringLiteral("failover.lastNoCandidate"));
    return std::nullopt;
}

std::optional<qint64> RestrictedNetworkInputs::lastApiSuccessAtMs() const
{
    placeholderReached(QStringLiteral("api.requestOutcomes"));
    return std::nullopt;
}

std::optional<qint64> RestrictedNetworkInputs::lastApiFailureAtMs() const
{
    placeholderReached(QStringLiteral("api.requestOutcomes"));
    // Without a failure time restrictedPreconditionsMet() stays false, so these defaults start no
    // suspicion.
    return std::nullopt;
}

bool RestrictedNetworkInputs::hasCriticalFinding() const
{
    placeholderReached(QStringLiteral("diagnostics.envFindings"));
    return false;
}

bool RestrictedNetworkInputs::hasConnectivity() const
{
    return anyConnection(connectivitySource().kinds());
}

void RestrictedNetworkInputs::scan(const QString &reason)
{
    placeholderReached(QStringLiteral("diagnostics.envScan"));
    appLog(QStringLiteral("[net-env-restricted] scan(") + reason + QStringLiteral(") — no environment scanner attached"));
}

void RestrictedNetworkInputs::followPlatformConnectivity()
{
    // A second call would add a second connection and emit every change twice.
    QObject::connect(&connectivitySource(), &ConnectivitySource::kindsChanged, this,
                     [this](const QStringList &kinds) { emit connectivityChanged(anyConnection(kinds)); });
}

RestrictedNetworkInputs &restrictedNetworkInputs()
{
    static RestrictedNetworkInputs *none = [] {
        auto *inputs = new RestrictedNetworkInputs;
        // Called here and not in the constructor, so an implementation with its own connectivity
        // does not also relay the platform's.
        inputs->followPlatformConnectivity();
        return inputs;
    }();
    return installedRestrictedNetworkInputs().currentOr(*none);
}

RestrictedNetworkMonitor::RestrictedNetworkMonitor(RestrictedNetworkInputs &inputs, QObject *parent)
    : QObject(parent), m_inputs(inputs)
{
}

RestrictedNetworkMonitor::~RestrictedNetworkMonitor()
{
    stop();
}

void RestrictedNetworkMonitor::start(ProviderContainer &container)
{
    if (m_container != nullptr)
        return;
    m_container = &container;
    setBanner(false);
    m_suspectSinceMs.reset();
    m_events.clear();
    m_connections.append(connect(&m_inputs, &RestrictedNetworkInputs::noCandidate, this, [this] { onNoCandidate(); }));
    m_connections.append(connect(&m_inputs, &RestrictedNetworkInputs::apiSuccess, this, [this] { onApiSuccess(); }));
    m_coreStatus = container.listen(coreStatusProvider, [this](CoreStatus, CoreStatus next) {
        if (next != CoreStatus::connected)
            clearRestricted(QStringLiteral("core_status_") + toQString(memberName(next)));
    });
    // Connectivity is optional: if reading it throws, the monitor runs on with the value it
    // already holds, initially true.
    try {
        m_connections.append(connect(&m_inputs, &RestrictedNetworkInputs::connectivityChanged, this,
                                     [this](bool has) { onConnectivity(has); }));
        m_hasConnectivity = m_inputs.hasConnectivity();
    } catch (...) {
    }
}

void RestrictedNetworkMonitor::stop()
{
    m_confirmTimer.reset();
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_coreStatus.cancel();
    // Marks the monitor as stopped, which lets start() run again.
    m_container = nullptr;
    m_suspectSinceMs.reset();
    m_events.clear();
    // Unlike clearRestricted(), this writes no note and asks for no scan, but bannerArmedChanged
    // is still emitted if the flag was up.
    setBanner(false);
}

void RestrictedNetworkMonitor::setBanner(bool armed)
{
    if (m_bannerArmed == armed)
        return;
    m_bannerArmed = armed;
    emit bannerArmedChanged(armed);
}

void RestrictedNetworkMonitor::onConnectivity(bool hasConnectivity)
{
    m_hasConnectivity = hasConnectivity;
    // Only a loss acts at once. Regained connectivity just updates the flag that the next event is
    // judged by.
    if (!hasConnectivity)
        clearRestricted(QStringLiteral("connectivity_lost"));
}

void RestrictedNetworkMonitor::onNoCandidate()
{
    if (!isStarted())
        return;
    const qint64 now = clock().nowMs();
    m_events.push_back(now);
    // An event exactly 180000 ms old stays, one of 180001 ms goes. The event just added has age 0,
    // so the loop stops there at the latest.
    while (!m_events.empty() && now - m_events.front() > kEventWindowMs)
        m_events.pop_front();
    while (m_events.size() > size_t(kEventsNeeded))
        m_events.pop_front();
    // Events are kept when the preconditions fail, and clearRestricted() keeps them too, so one
    // more event within the window of the previous one can be enough to open a suspicion.
    if (!restrictedPreconditionsMet() || m_events.size() < size_t(kEventsNeeded))
        return;
    if (!m_suspectSinceMs) {
        m_suspectSinceMs = now;
        armConfirmTimer();
        note(QStringLiteral("entered suspect (") + QString::number(m_events.size()) +
             QStringLiteral(" no_candidate events; await ") + QString::number(kConfirmMs / 1000) + QStringLiteral("s)"));
        return;
    }
    // A suspicion with no timer pending and no banner gets its confirmation back. If it is 50 s
    // old, the timer is set for the remaining 120000 - 50000 = 70000 ms.
    if (!(m_confirmTimer && m_confirmTimer->isActive()) && !m_bannerArmed) {
        const qint64 waited = now - *m_suspectSinceMs;
        if (waited >= kConfirmMs)
            confirmRestricted();
        else
            armConfirmTimer(kConfirmMs - waited);
    }
}

void RestrictedNetworkMonitor::armConfirmTimer(qint64 ms)
{
    m_confirmTimer.reset();
    m_confirmTimer = clock().singleShot(ms, [this] { confirmRestricted(); });
}

void RestrictedNetworkMonitor::confirmRestricted()
{
    if (!m_suspectSinceMs)
        return;
    const qint64 now = clock().nowMs();
    // These are wall times, so a clock set back during the wait makes the elapsed time too short.
    // A full wait then starts again.
    if (now - *m_suspectSinceMs < kConfirmMs) {
        armConfirmTimer();
        return;
    }
    // Checked again because the core, the API or the connectivity may have changed during the
    // wait.
    if (!restrictedPreconditionsMet()) {
        clearRestricted(QStringLiteral("preconditions_failed_at_confirm"));
        return;
    }
    const std::optional<qint64> last = m_inputs.lastNoCandidateAtMs();
    // On a punctual timer the event that opened the suspicion is about 120 s old and still within
    // the 180 s window. A confirmation that runs much later, say after 200 s, needs a newer event.
    if (last && now - *last <= kEventWindowMs) {
        if (m_bannerArmed)
            return;
        setBanner(true);
        note(QStringLiteral("confirmed → banner armed"));
        m_inputs.scan(QStringLiteral("manual"));
        return;
    }
    clearRestricted(QStringLiteral("no_candidate_stale_at_confirm"));
}

void RestrictedNetworkMonitor::clearRestricted(const QString &reason)
{
    // Returning here keeps repeated triggers, such as successive core status changes, from logging
    // and scanning with nothing to clear.
    if (!m_bannerArmed && !m_suspectSinceMs)
        return;
    m_confirmTimer.reset();
    // Dropped before the banner signal goes out, so a listener already sees isSuspect() as false.
    m_suspectSinceMs.reset();
    if (m_bannerArmed) {
        setBanner(false);
        note(QStringLiteral("cleared (") + reason + QLatin1Char(')'));
        m_inputs.scan(QStringLiteral("manual"));
    } else {
        // No scan here: a suspicion asks for none until it raises the banner.
        note(QStringLiteral("suspect cleared (") + reason + QLatin1Char(')'));
    }
}

void RestrictedNetworkMonitor::onApiSuccess()
{
    if (!m_suspectSinceMs && !m_bannerArmed)
        return;
    const std::optional<qint64> success = m_inputs.lastApiSuccessAtMs();
    if (success && clock().nowMs() - *success <= kApiSuccessRecentMs)
        clearRestricted(QStringLiteral("api_success"));
}

// Tells whether the surroundings fit a blocked network; a status or API time that cannot be read
// counts as not fitting.
bool RestrictedNetworkMonitor::restrictedPreconditionsMet()
{
    try {
        if (!isStarted() || m_container->read(coreStatusProvider) != CoreStatus::connected || !m_hasConnectivity)
            return false;
        const qint64 now = clock().nowMs();
        const std::optional<qint64> failure = m_inputs.lastApiFailureAtMs();
        if (!failure || now - *failure > kApiFailureRecentMs)
            return false;
        const std::optional<qint64> success = m_inputs.lastApiSuccessAtMs();
        // A success newer than the failure rules a block out at any age; an older one does so for
        // 30 s. With a success at 80 s and a failure at 100 s, the answer at 105 s is no (25 s
        // old), while at 111 s (31 s old) the success no longer counts.
        if (success && (*success > *failure || now - *success <= kApiSuccessRecentMs))
            return false;
    } catch (...) {
        return false;
    }
    // Kept apart from the reads above because the fallback is the opposite: an unreadable finding
    // does not hold the suspicion back.
    try {
        return !m_inputs.hasCriticalFinding();
    } catch (...) {
        return true;
    }
}

RestrictedNetworkMonitor &restrictedNetworkMonitor()
{
    // Bound to the inputs in force at the first call, so an implementation must be installed
    // before that for this monitor to use it.
    static auto *monitor = new RestrictedNetworkMonitor(restrictedNetworkInputs());
    return *monitor;
}

} // namespace bw
