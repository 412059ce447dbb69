#pragma once

// The one reading, at start-up, of the result marker an install's root
// script left: whether the new build took effect, failed or is stale, what
// the user is told, the evidence the hand-off journal keeps, and the
// clean-up after it. A marker read before the package information is known
// stays for the next start.

#include "models/state/global_state.h"
#include "platform/expected.h"
#include "platform/json.h"
#include "update/dmg_installer.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

// kPendingMarkerPathKey (update/dmg_installer.h) names where the installer left the marker.
inline constexpr const char *kStaleMarkerNotice = "上次升级未生效，可重新尝试";

struct HelperCommandResult
{
    QString status;
    QString err;
    QString backup;
    QString expectedVersion;
    qint64 expectedBuild = 0;
    QString helperLog;
    bool operator==(const HelperCommandResult &) const = default;
};

// The marker's object and what it says. The bytes must be UTF-8 text of a
// JSON object; a text member holding anything but text (or null) rejects
// the whole marker.
struct HelperMarker
{
    Json object;
    HelperCommandResult result;
};
Expected<HelperMarker, QString> readHelperMarker(const QByteArray &bytes);

// The marker is stale when it names another version or build than the one
// running (each only when both sides are known). A failed install's marker
// read by a build below the one it expected is not: that build is what the
// failure left.
bool isStaleMarker(const HelperCommandResult &result, const QString &runningVersion, qint64 runningBuild);
// "上次升级未完成（<status>）。日志：<log>".
QString helperFailureNotice(const HelperCommandResult &result);

struct MarkerConsumerCallbacks
{
    std::function<void(const QString &text)> onFailed;
    std::function<void()> onSuidMissing;
    std::function<void()> onStale;
};

// What the consumer reads outside self-update; real() is the package
// information of GlobalState and the core's set-uid check.
struct MarkerConsumerNeighbours
{
    std::function<std::optional<PackageInfo>()> packageInfo;
    std::function<QCoro::Task<bool>()> isCoreAuthorized;
    static MarkerConsumerNeighbours real();
};

// How one consumption ended.
enum class MarkerEnding { noMarker, unusable, deferred, stale, suidMissing, success, failure };

// Never throws; the purges it starts are not waited for.
QCoro::Task<MarkerEnding> consumePendingMarker(MarkerConsumerCallbacks callbacks,
                                               MarkerConsumerNeighbours neighbours = MarkerConsumerNeighbours::real());

} // namespace bw
