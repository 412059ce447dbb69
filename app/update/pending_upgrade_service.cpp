/*
 * Keeps the last upgrade outcome twice, as JSON text in the preferences and as m_outcome in
 * memory, and counts failed installs of one build under two further keys. The recording calls go
 * through persistUpgradeOutcome, which stores first and then signals through setOutcome.
 * loadUpgradeOutcome belongs before them, because they take the purge attempts and the
 * tripped-breaker guard from m_outcome and would otherwise start from an empty one. The checking
 * calls at the end are virtual and find no offer by themselves.
 */
#include "update/pending_upgrade_service.h"
#include "platform/placeholder.h"

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "update/installer_fallback.h"

#include <cmath>
#include <limits>

namespace bw {

namespace {

// Times past this are beyond what a date can hold.
constexpr qint64 kLatestSeconds = 8640000000000;

QString stateKey()
{
    return QString::fromLatin1(kPendingUpgradeStateKey);
}

QString statusText(PendingUpgradeStatus status)
{
    switch (status) {
    case PendingUpgradeStatus::none:
        return QStringLiteral("none");
    case PendingUpgradeStatus::failedOnce:
        return QStringLiteral("failedOnce");
    case PendingUpgradeStatus::breakerTripped:
        return QStringLiteral("breakerTripped");
    case PendingUpgradeStatus::staleMarker:
        return QStringLiteral("staleMarker");
    }
    return QStringLiteral("none");
}

// "none" gets no value, just like an unknown text, so the parser treats a stored marker with
// either as no outcome.
std::optional<PendingUpgradeStatus> statusFromText(const std::string &text)
{
    if (text == "failedOnce")
        return PendingUpgradeStatus::failedOnce;
    if (text == "breakerTripped")
        return PendingUpgradeStatus::breakerTripped;
    if (text == "staleMarker")
        return PendingUpgradeStatus::staleMarker;
    return std::nullopt;
}

// Clamps instead of cutting off bits: 3000000000 becomes 2147483647, not a negative count.
int toInt(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::optional<QDateTime> nowUtc()
{
    return QDateTime::fromMSecsSinceEpoch(clock().nowMs(), Qt::UTC);
}

} // namespace

// Used for stored numbers that may have been written in another form: 12.9 gives 12, -3.7 gives
// -3, " 42 " gives 42, and "4x", true or null give 0.
qint64 lenientJsonInteger(const Json &value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                         : qint64(u);
        }
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // Infinity and NaN survive the truncation and are caught by the next test.
        if (!std::isfinite(d))
            return 0;
        // Converting a double outside the range of qint64 is undefined. The bound lies a little
        // under 2^63, about 9.223e18, so anything near the edge is capped before the cast.
        if (d >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = fromStd(value.get<std::string>()).trimmed().toLongLong(&ok, 10);
        return ok ? parsed : 0;
    }
    return 0;
}

Json encodeUpdateOutcomeMarker(const UpdateOutcomeMarker &marker)
{
    Json json = Json::object();
    json["status"] = toStd(statusText(marker.status));
    json["version"] = toStd(marker.version);
    json["build"] = marker.build;
    json["count"] = marker.count;
    // Whole seconds are stored, so a reloaded time has lost its milliseconds. A missing time is
    // written as 0, which the parser reads back as no time.
    json["detected_at"] = marker.detectedAt ? marker.detectedAt->toSecsSinceEpoch() : qint64(0);
    json["purge_attempts"] = marker.purgeAttempts;
    return json;
}

// Strict about the status and the version, lenient about the numbers: a version of 5 rejects the
// marker, while an unreadable count only becomes 0.
std::optional<UpdateOutcomeMarker> parseUpdateOutcomeMarker(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto status = json.find("status");
    if (status == json.end() || !status->is_string())
        return std::nullopt;
    const std::optional<PendingUpgradeStatus> known = statusFromText(status->get<std::string>());
    if (!known)
        return std::nullopt;
    UpdateOutcomeMarker marker;
    marker.status = *known;
    if (const auto version = json.find("version"); version != json.end() && !version->is_null()) {
        if (!version->is_string())
            return std::nullopt;
        marker.version = fromStd(version->get<std::string>());
    }
    const auto integer = [&json](const char *key) -> qint64 {
        const auto it = json.find(key);
        return it == json.end() ? 0 : lenientJsonInteger(*it);
    };
    marker.build = integer("build");
    marker.count = toInt(integer("count"));
    marker.purgeAttempts = toInt(integer("purge_attempts"));
    const qint64 detected = integer("detected_at");
    // Zero, negative and out-of-range times leave detectedAt empty and keep the rest of the
    // marker.
    if (detected >= 1 && detected <= kLatestSeconds)
        marker.detectedAt = QDateTime::fromSecsSinceEpoch(detected, Qt::UTC);
    return marker;
}

// Only one build is counted at a time. With build 120 stored at count 1, another failure of 120
// gives 2; a failure of 121 then takes over the build key and starts again at 1.
int incrementMacosInappFailureCount(qint64 build)
{
    if (build <= 0)
        return 0;
    try {
        Preferences &prefs = preferences();
        const QString buildKey = QString::fromLatin1(kInappFailureBuildKey);
        const QString countKey = QString::fromLatin1(kInappFailureCountKey);
        qint64 count = 1;
        // A key that was never stored compares unequal to any build, so the first failure takes
        // the branch that writes it.
        if (prefs.getInt(buildKey) == build) {
            count = prefs.getInt(countKey).value_or(0) + 1;
        } else {
            (void)prefs.setInt(buildKey, build);
        }
        (void)prefs.setInt(countKey, count);
        return toInt(count);
    } catch (...) {
        return 0;
    }
}

int macosInappFailureCount(qint64 build)
{
    if (build <= 0 || preferences().getInt(QString::fromLatin1(kInappFailureBuildKey)) != build)
        return 0;
    return toInt(preferences().getInt(QString::fromLatin1(kInappFailureCountKey)).value_or(0));
}

void clearInappFailureCount()
{
    try {
        (void)preferences().remove(QString::fromLatin1(kInappFailureBuildKey));
        (void)preferences().remove(QString::fromLatin1(kInappFailureCountKey));
    } catch (...) {
    }
}

// detectedAt takes part in the comparison, so the same failure recorded at a later moment still
// signals; only an identical outcome is silent.
void PendingUpgradeService::setOutcome(UpdateOutcomeMarker outcome)
{
    if (outcome == m_outcome)
        return;
    m_outcome = std::move(outcome);
    emit outcomeChanged();
}

void PendingUpgradeService::resetOutcome()
{
    // The outcome is emptied before the hiding is lifted, so a listener to hiddenChanged already
    // sees none and does not bring back the old banner.
    setOutcome(UpdateOutcomeMarker{});
    if (m_hidden) {
        m_hidden = false;
        emit hiddenChanged();
    }
}

void PendingUpgradeService::hideForThisLaunch()
{
    if (m_hidden)
        return;
    m_hidden = true;
    emit hiddenChanged();
}

void PendingUpgradeService::loadUpgradeOutcome(qint64 runningBuild)
{
    if (m_loaded)
        return;
    // Set before the reading, so a failed or empty load is not tried again, and a later call
    // cannot put a stored outcome over one recorded meanwhile.
    m_loaded = true;
    try {
        const std::optional<QString> text = preferences().getString(stateKey());
        if (!text || text->isEmpty())
            return;
        const Json json = Json::parse(toStd(*text), nullptr, false);
        if (json.is_discarded())
            return;
        const std::optional<UpdateOutcomeMarker> marker = parseUpdateOutcomeMarker(json);
        if (!marker)
            return;
        // For a marker about build 120, running 120 or 121 drops it and running 118 keeps it. An
        // unknown build on either side also keeps it, since nothing then shows that the upgrade
        // arrived.
        if (runningBuild > 0 && marker->build > 0 && runningBuild >= marker->build) {
            // The build the outcome was about runs by now.
            (void)preferences().remove(stateKey());
            clearInappFailureCount();
            setOutcome(UpdateOutcomeMarker{});
            return;
        }
        setOutcome(*marker);
    } catch (...) {
    }
}

// The outcome is taken in memory even if storing it fails, so the banner works for this run
// although the next start may not know of it.
void PendingUpgradeService::persistUpgradeOutcome(UpdateOutcomeMarker marker)
{
    try {
        (void)preferences().setString(stateKey(), fromStd(encodeUpdateOutcomeMarker(marker).dump()));
    } catch (...) {
    }
    setOutcome(std::move(marker));
}

void PendingUpgradeService::recordInAppFailure(const QString &version, qint64 build)
{
    if (build <= 0)
        return;
    // A tripped breaker for build 120 survives further failures of 120, while a failure of 121
    // replaces it.
    if (m_outcome.status == PendingUpgradeStatus::breakerTripped && m_outcome.build == build)
        return;
    // The values follow the member order of UpdateOutcomeMarker: count, then purge attempts, then
    // build. The purge attempts are carried over because they concern leftover backups, not this
    // failure.
    persistUpgradeOutcome({PendingUpgradeStatus::failedOnce, version, 1, m_outcome.purgeAttempts, build, nowUtc()});
}

void PendingUpgradeService::recordBreakerTripped(int count, const QString &version, qint64 build)
{
    if (build <= 0)
        return;
    // A count below 1 is stored as 2, so 0 becomes 2 while 1 and 3 stay as they are.
    persistUpgradeOutcome({PendingUpgradeStatus::breakerTripped, version, count < 1 ? 2 : count,
                           m_outcome.purgeAttempts, build, nowUtc()});
}

void PendingUpgradeService::recordStaleMarker(const QString &version, qint64 build)
{
    if (build <= 0)
        return;
    if (m_outcome.status == PendingUpgradeStatus::breakerTripped && m_outcome.build == build)
        return;
    persistUpgradeOutcome({PendingUpgradeStatus::staleMarker, version, 0, m_outcome.purgeAttempts, build, nowUtc()});
}

// The purge attempts go back to 0 along with the outcome. The per-build failure counter is
// separate, and callers that want it gone also call clearInappFailureCount.
void PendingUpgradeService::resetUpgradeOutcome()
{
    try {
        (void)preferences().remove(stateKey());
    } catch (...) {
    }
    resetOutcome();
}

void PendingUpgradeService::bumpPurgeAttempts()
{
    // Working on a copy keeps status, version and time, and lets setOutcome see a difference and
    // signal it.
    UpdateOutcomeMarker next = m_outcome;
    ++next.purgeAttempts;
    persistUpgradeOutcome(std::move(next));
}

void PendingUpgradeService::clearPurgeAttempts()
{
    // Returning early spares a preference write and a signal when there is nothing to clear.
    if (m_outcome.purgeAttempts == 0)
        return;
    UpdateOutcomeMarker next = m_outcome;
    next.purgeAttempts = 0;
    persistUpgradeOutcome(std::move(next));
}

QCoro::Task<std::optional<UpdateInfo>> PendingUpgradeService::forceCheck()
{
    placeholderReached(QStringLiteral("update.forceCheck"));
    appLog(QStringLiteral("[update] forced check — no self-update attached"));
    co_return std::nullopt;
}

std::optional<UpdateInfo> PendingUpgradeService::cachedOffer() const { return std::nullopt; }

QCoro::Task<bool> PendingUpgradeService::openFallbackPage(UpdateInfo offer)
{
    co_return co_await openInstallerFallbackPage(std::move(offer));
}

QCoro::Task<> PendingUpgradeService::checkForUpdatesAction()
{
    placeholderReached(QStringLiteral("update.checkForUpdatesAction"));
    appLog(QStringLiteral("[update] check for updates — no self-update attached"));
    co_return;
}

PendingUpgradeService &pendingUpgradeService()
{
    // The fallback is created on the first call and kept for the life of the process, so callers
    // get a usable service even when none is installed.
    static PendingUpgradeService fallback;
    return installedPendingUpgradeService().currentOr(fallback);
}

} // namespace bw
