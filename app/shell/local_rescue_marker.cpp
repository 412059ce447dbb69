#include "shell/local_rescue_marker.h"

#include "models/records/app_log.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace bw {

namespace {

QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// JSON has no integer type of its own: a whole number within range counts.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

} // namespace

QByteArray encodeLocalRescueMarker(const LocalRescueMarker &marker)
{
    QByteArray out = "{\"schemaVersion\":" + QByteArray::number(marker.schemaVersion)
                     + ",\"phase\":" + jsonString(marker.phase)
                     + ",\"attempt\":" + QByteArray::number(marker.attempt)
                     + ",\"startedAtMs\":" + QByteArray::number(marker.startedAtMs);
    if (marker.lastError)
        out += ",\"lastError\":" + jsonString(*marker.lastError);
    out += '}';
    return out;
}

std::optional<LocalRescueMarker> decodeLocalRescueMarker(const QByteArray &bytes)
{
    if (bytes.size() > kLocalRescueMarkerMaxBytes || bytes.trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto schema = wholeNumber(o.value(QStringLiteral("schemaVersion")));
    const auto attempt = wholeNumber(o.value(QStringLiteral("attempt")));
    const auto startedAt = wholeNumber(o.value(QStringLiteral("startedAtMs")));
    const QJsonValue phase = o.value(QStringLiteral("phase"));
    if (schema != kLocalRescueSchemaVersion || !phase.isString() || !attempt || !startedAt || *attempt < 0
        || *attempt > kLocalRescueMaxAttempt)
        return std::nullopt;
    LocalRescueMarker marker;
    marker.phase = phase.toString();
    marker.attempt = int(*attempt);
    marker.startedAtMs = *startedAt;
    const QJsonValue lastError = o.value(QStringLiteral("lastError"));
    if (lastError.isString())
        marker.lastError = lastError.toString();
    return marker;
}

QString localRescuePendingPath()
{
    return Paths::appSupportDir() + u'/' + QLatin1String(kLocalRescuePendingFile);
}

QString localRescueCompletedPath()
{
    return Paths::appSupportDir() + u'/' + QLatin1String(kLocalRescueCompletedFile);
}

bool writeLocalRescueMarker(const QString &path, const LocalRescueMarker &marker)
{
    const IoResult result = atomicReplace(path, encodeLocalRescueMarker(marker));
    if (result.ok)
        return true;
    appLog(QStringLiteral("[local-rescue-marker] writeTo failed (path=") + path + QStringLiteral("): ")
               + result.error
               + QStringLiteral("\n (fail-open; crash-resume may be unavailable, user can still manually retry)"),
           LogLevel::warning);
    return false;
}

bool clearLocalRescueMarker(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(path);
    if (file.remove())
        return true;
    appLog(QStringLiteral("[local-rescue-marker] clearAt failed (path=") + path + QStringLiteral("): ")
               + file.errorString() + QStringLiteral("\n (fail-open)"),
           LogLevel::warning);
    return false;
}

std::optional<LocalRescueMarker> readLocalRescueMarker(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    std::optional<LocalRescueMarker> marker;
    if (file.open(QIODevice::ReadOnly)) {
        // One byte past the limit is enough to know the file is too large.
        marker = decodeLocalRescueMarker(file.read(kLocalRescueMarkerMaxBytes + 1));
        file.close();
    }
    if (!marker) {
        appLog(QStringLiteral("[local-rescue-marker] corrupt marker deleted (path=") + path + u')',
               LogLevel::warning);
        (void)clearLocalRescueMarker(path);
    }
    return marker;
}

RescueStartDecision decideRescueAtStart(const std::optional<LocalRescueMarker> &pending,
                                        const std::optional<LocalRescueMarker> &sidecar)
{
    RescueStartDecision decision;
    const bool completed = sidecar && sidecar->phase == QLatin1String(kLocalRescuePhaseCompleted);
    if (completed && (!pending || pending->startedAtMs == sidecar->startedAtMs)) {
        decision.action = RescueStartAction::finishedNoRewipe;
        return decision;
    }
    decision.dropSidecar = sidecar.has_value();
    if (!pending)
        return decision;
    if (pending->attempt >= kLocalRescueMaxAttempt) {
        decision.action = RescueStartAction::exhausted;
        return decision;
    }
    decision.action = RescueStartAction::resume;
    decision.nextAttempt = pending->attempt + 1;
    return decision;
}

} // namespace bw
