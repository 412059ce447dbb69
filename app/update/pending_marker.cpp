/*
 * Reads the result marker whose path the preferences hold, sorts it into an ending and tells the
 * user through callbacks. Control runs one way: the bytes become a HelperMarker, the hand-off
 * store is given its evidence, and then the running version and build decide between stale,
 * replaced without its rights, fully successful and failed. The order matters, since the store is
 * filled before anything is removed and nothing is removed while the package information is
 * missing. The stale, failure and success branches also update the outcome and failure counter
 * that the pending-upgrade service keeps across starts.
 */
#include "update/pending_marker.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "system_proxy/tun_authorization.h"
#include "system_proxy/update_handoff_store.h"
#include "update/pending_upgrade_service.h"
#include "update/update_cleanup.h"
#include "update/update_digest.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStringDecoder>

namespace bw {

namespace {

QString markerPathKey()
{
    return QString::fromLatin1(kPendingMarkerPathKey);
}

// Exceptions stop here, so a preference store that fails does not change the ending the consumer
// reports.
void removeMarkerPreference()
{
    try {
        (void)preferences().remove(markerPathKey());
    } catch (...) {
    }
}

void deleteMarkerFile(const QString &path)
{
    try {
        if (QFileInfo::exists(path))
            (void)QFile::remove(path);
    } catch (...) {
    }
}

// A text member: absent or null is empty; anything else but text rejects.
Expected<QString, QString> textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    // A number is not converted: "status": 5 gives the error "status is not a string", and
    // readHelperMarker then rejects the whole marker.
    if (!it->is_string())
        return unexpected(QStringLiteral("%1 is not a string").arg(QLatin1String(key)));
    return fromStd(it->get<std::string>());
}

// Unlike the text members, a bad build never rejects the marker; it becomes 0, which isStaleMarker
// takes as unknown. The number 120 and the text " 120 " both give 120, while 120.5, "12a" and null
// give 0. An unsigned value too large for qint64 is capped at its maximum rather than wrapping to
// a negative build.
qint64 buildOf(const Json &object)
{
    const auto it = object.find("expected_build");
    if (it == object.end())
        return 0;
    if (it->is_number_integer())
        return it->is_number_unsigned() ? qint64(std::min<std::uint64_t>(it->get<std::uint64_t>(),
                                                                          std::uint64_t(INT64_MAX)))
                                        : it->get<qint64>();
    if (it->is_string()) {
        bool ok = false;
        const qint64 value = fromStd(it->get<std::string>()).trimmed().toLongLong(&ok, 10);
        return ok ? value : 0;
    }
    return 0;
}

// Text that is not a plain decimal number, such as "1.2" or an empty one, gives 0, and the build
// comparisons are then skipped.
qint64 buildNumberOf(const PackageInfo &package)
{
    bool ok = false;
    const qint64 build = package.buildNumber.trimmed().toLongLong(&ok, 10);
    return ok ? build : 0;
}

// Queued on the application object, the work waits for the event loop and does not hold up the
// caller. Without an application there is no loop to deliver it, so it runs at once.
void startLater(std::function<void()> run)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(run), Qt::QueuedConnection);
    else
        run();
}

template <typename F>
void ignoringErrors(F &&f)
{
    try {
        f();
    } catch (...) {
    }
}

} // namespace

Expected<HelperMarker, QString> readHelperMarker(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error instead of a remainder
    // kept for a next call. The decoding itself happens when the result is turned into a QString,
    // so hasError() means something only after the next line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return unexpected(QStringLiteral("marker is not valid UTF-8"));
    // With exceptions turned off, malformed text comes back as a discarded value, which is tested
    // before the value is used.
    const Json json = Json::parse(toStd(text), nullptr, false);
    if (json.is_discarded())
        return unexpected(QStringLiteral("marker is not JSON"));
    if (!json.is_object())
        return unexpected(QStringLiteral("marker is not a JSON object"));
    HelperMarker marker;
    marker.object = json;
    HelperCommandResult &r = marker.result;
    // The table points into marker.result, so each accepted text is written straight to its field.
    // The first member of a wrong type ends the reading, and the partly filled marker is dropped.
    const std::pair<const char *, QString *> texts[] = {{"status", &r.status},
                                                       {"err", &r.err},
                                                       {"backup", &r.backup},
                                                       {"expected_version", &r.expectedVersion},
                                                       {"helper_log", &r.helperLog}};
    for (const auto &[key, field] : texts) {
        auto value = textOf(json, key);
        if (!value)
            return unexpected(value.error());
        *field = std::move(*value);
    }
    r.expectedBuild = buildOf(json);
    return marker;
}

// Take a marker expecting build 120. With status "ok" and build 118 running it is stale, because
// the swap was reported but another build runs. With a failure status and 118 running it is not
// stale and is reported as a failure; with 121 running it is stale, as the user has moved past
// that attempt.
bool isStaleMarker(const HelperCommandResult &result, const QString &runningVersion, qint64 runningBuild)
{
    // Every status but these leaves the bundle that ran the install at its
    // place, and the script starts that again: a build below the one the
    // marker expected is what such a failure leaves, and the user is told the
    // failure rather than that the update did not take.
    const bool swapped = result.status == QLatin1String("ok") || result.status == QLatin1String("chown_failed") ||
                         result.status == QLatin1String("chmod_failed");
    if (!swapped && !(result.expectedBuild >= 1 && runningBuild >= result.expectedBuild))
        return false;
    // Versions are compared as exact text, and a difference here is enough even when the builds
    // agree or are unknown.
    if (!result.expectedVersion.isEmpty() && !runningVersion.isEmpty() && result.expectedVersion != runningVersion)
        return true;
    return result.expectedBuild >= 1 && runningBuild >= 1 && result.expectedBuild != runningBuild;
}

QString helperFailureNotice(const HelperCommandResult &result)
{
    return QStringLiteral("上次升级未完成（") + result.status + QStringLiteral("）。日志：") + result.helperLog;
}

MarkerConsumerNeighbours MarkerConsumerNeighbours::real()
{
    MarkerConsumerNeighbours n;
    // Both entries are asked only when the consumer reaches them, so the package information is as
    // it stands at that moment, not when the neighbours were built.
    n.packageInfo = [] { return globalState().packageInfo(); };
    n.isCoreAuthorized = [] { return bw::isCoreAuthorized(); };
    return n;
}

// The callbacks and neighbours are taken by value because the coroutine can suspend at the
// authorization check; its frame then owns them until it ends.
QCoro::Task<MarkerEnding> consumePendingMarker(MarkerConsumerCallbacks callbacks, MarkerConsumerNeighbours neighbours)
{
    // An empty callback is skipped and one that throws is ignored, so the clean-up after it still
    // runs.
    const auto call = [](const auto &callback, auto &&...args) {
        try {
            if (callback)
                callback(std::forward<decltype(args)>(args)...);
        } catch (...) {
        }
    };
    try {
        // Started before the marker is looked at, so the purges also happen on starts that have
        // none.
        startLater([] {
            purgeOldHelperLogs();
            purgeUpdateLeftovers();
        });
        MacosUpdateHandoffStore &store = macosUpdateHandoffStore();

        const std::optional<QString> markerPath = preferences().getString(markerPathKey());
        if (!markerPath || markerPath->isEmpty()) {
            store.initializeNoMarker(false);
            co_return MarkerEnding::noMarker;
        }
        const QString path = *markerPath;
        // A directory or a vanished file counts as unusable. Only the preference is dropped, so
        // the next start finds no marker.
        if (!QFileInfo(path).isFile()) {
            store.initializeNoMarker(true);
            removeMarkerPreference();
            co_return MarkerEnding::unusable;
        }

        // The bytes outlive the block because the evidence digest below is taken over them as
        // read; the block closes the file before it may be deleted.
        QByteArray bytes;
        Expected<HelperMarker, QString> marker = unexpected(QString());
        {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                marker = unexpected(file.errorString());
            } else {
                bytes = file.readAll();
                marker = readHelperMarker(bytes);
            }
        }
        if (!marker) {
            store.initializeNoMarker(true);
            warn(QStringLiteral("[macos_dmg_updater] marker parse failed: ") + marker.error());
            deleteMarkerFile(path);
            removeMarkerPreference();
            co_return MarkerEnding::unusable;
        }
        const HelperCommandResult result = marker->result;

        try {
            const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock().nowMs(), Qt::UTC);
            store.initializeFromMarker(MacosUpdateHandoffStore::parseHelperCommandResult(
                marker->object, now, bytes, [](const QByteArray &b) { return sha256Tagged(b); }));
        } catch (...) {
            // Failing to build the evidence does not stop the consumption: the store falls back to
            // its no-marker state and the user is still told the result.
            store.initializeNoMarker(true);
            warn(QStringLiteral("[macos-update-handoff] marker consumer evidence init failed: ") +
                 exceptionText(std::current_exception()) + QLatin1Char('\n'));
        }

        const std::optional<PackageInfo> package = neighbours.packageInfo ? neighbours.packageInfo() : std::nullopt;
        // Without the running version and build a stale marker cannot be told from a fresh one.
        // The file and the preference are left in place, so the next start reads the same marker
        // again.
        if (!package) {
            info(QStringLiteral("[macos_dmg_updater] packageInfo unavailable; deferring marker consume to next cold "
                                "start"));
            co_return MarkerEnding::deferred;
        }
        const QString runningVersion = package->version;
        const qint64 runningBuild = buildNumberOf(*package);
        PendingUpgradeService &outcome = pendingUpgradeService();

        if (isStaleMarker(result, runningVersion, runningBuild)) {
            info(QStringLiteral("[macos_dmg_updater] stale marker (expected=%1+%2 current=%3+%4), notifying user and "
                                "scheduling cleanup")
                     .arg(result.expectedVersion)
                     .arg(result.expectedBuild)
                     .arg(runningVersion)
                     .arg(runningBuild));
            // A marker without a build records nothing here, yet the notice and the clean-up still
            // follow.
            ignoringErrors([&] { outcome.recordStaleMarker(result.expectedVersion, result.expectedBuild); });
            call(callbacks.onStale);
            scheduleBackupCleanup(result, path);
            co_return MarkerEnding::stale;
        }

        // The new bundle is in place, so the failure counter and the stored outcome are cleared as
        // after a success; what is left for the user is restoring the rights.
        if (result.status == QLatin1String("chown_failed") || result.status == QLatin1String("chmod_failed")) {
            info(QStringLiteral("[macos_dmg_updater] helper reported %1: .app was replaced successfully, only SUID "
                                "missing. Redirecting to authorization recovery.")
                     .arg(result.status));
            clearInappFailureCount();
            outcome.resetUpgradeOutcome();
            call(callbacks.onSuidMissing);
            scheduleBackupCleanup(result, path);
            co_return MarkerEnding::suidMissing;
        }

        if (result.status == QLatin1String("ok")) {
            // Authorization has to be confirmed: a missing check or one that throws counts as not
            // authorized, and an "ok" marker then ends as suidMissing.
            bool authorized = false;
            try {
                if (neighbours.isCoreAuthorized)
                    authorized = co_await neighbours.isCoreAuthorized();
            } catch (...) {
                authorized = false;
            }
            if (!authorized) {
                warn(QStringLiteral("[macos_dmg_updater] helper claimed ok but checkIsAdmin=false"));
                call(callbacks.onSuidMissing);
            }
            clearInappFailureCount();
            outcome.resetUpgradeOutcome();
            scheduleBackupCleanup(result, path);
            co_return authorized ? MarkerEnding::success : MarkerEnding::suidMissing;
        }

        // Every remaining status lands here, an empty or unknown one included.
        warn(QStringLiteral("[macos_dmg_updater] helper failed: status=%1 err=%2").arg(result.status, result.err));
        call(callbacks.onFailed, helperFailureNotice(result));
        ignoringErrors([&] { outcome.recordInAppFailure(result.expectedVersion, result.expectedBuild); });
        // With no backup named, the marker and its preference are removed directly, or the next
        // start would report the same failure again. Otherwise the marker's path goes to the
        // clean-up along with the result.
        if (result.backup.isEmpty()) {
            deleteMarkerFile(path);
            removeMarkerPreference();
        } else {
            scheduleBackupCleanup(result, path);
        }
        co_return MarkerEnding::failure;
    } catch (...) {
        // Whatever escapes the steps above is logged and reported as unusable, which keeps
        // exceptions from reaching the awaiting caller.
        warn(QStringLiteral("[macos_dmg_updater] consume marker exception: ") +
             exceptionText(std::current_exception()));
    }
    co_return MarkerEnding::unusable;
}

} // namespace bw
