/*
 * Turns a rescue marker into JSON and back, keeps it on disk at a path the caller gives, and works
 * out from the two markers found at start-up what should happen next. parseRescueMarker holds the
 * field checks for both readers: decodeLocalRescueMarker answers none silently, while
 * readRescueMarker also warns and tries to delete what it cannot accept. Writing and clearing
 * report failure as false plus a log line. decideRescueAtStart touches no file, so carrying out
 * its answer, deletions included, is left to the caller.
 */
#include "shell/local_rescue_marker.h"

#include "models/records/app_log.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <stdexcept>

namespace bw {

namespace {

// Wraps the text in a one-element array so that Qt does the quoting and escaping, then cuts off
// the two brackets: a"b becomes ["a\"b"] and is returned as "a\"b", quotes included.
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
    // Beyond 2^53 a double no longer holds every integer, so larger magnitudes are refused. 2.0
    // passes as 2; 2.5 does not.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

// How a field's value reads in an error text.
QString valueText(const QJsonValue &value)
{
    // Looking up a missing key gives an undefined value, so an object without schemaVersion is
    // reported as having null.
    if (value.isUndefined())
        return QStringLiteral("null");
    if (value.isString())
        return value.toString();
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Asked only about documents already found not to be objects, hence no case for one.
QString jsonTypeName(const QJsonDocument &doc)
{
    if (doc.isArray())
        return QStringLiteral("array");
    if (doc.isNull())
        return QStringLiteral("null");
    return QStringLiteral("scalar");
}

} // namespace

// Put together by hand because QJsonObject sorts its keys and would lose the fixed order. Phase
// "cleaning", attempt 1 and start 5 give
// {"schemaVersion":1,"phase":"cleaning","attempt":1,"startedAtMs":5}.
QByteArray encodeLocalRescueMarker(const LocalRescueMarker &marker)
{
    QByteArray out = "{\"schemaVersion\":" + QByteArray::number(marker.schemaVersion)
                     + ",\"phase\":" + jsonString(marker.phase)
                     + ",\"attempt\":" + QByteArray::number(marker.attempt)
                     + ",\"startedAtMs\":" + QByteArray::number(marker.startedAtMs);
    // An error that is present but empty is still written, as "", so it stays distinct from no
    // error when read back.
    if (marker.lastError)
        out += ",\"lastError\":" + jsonString(*marker.lastError);
    out += '}';
    return out;
}

Expected<LocalRescueMarker, QString> parseRescueMarker(const QJsonObject &o)
{
    const QJsonValue schemaValue = o.value(QStringLiteral("schemaVersion"));
    // An empty optional never equals the version, so a missing, fractional or non-numeric value
    // fails here too. Checking this first means a marker of another schema is reported as such and
    // not as malformed.
    if (wholeNumber(schemaValue) != kLocalRescueSchemaVersion)
        return unexpected(QStringLiteral("local_rescue_marker schemaVersion mismatch: ") + valueText(schemaValue));
    const auto attempt = wholeNumber(o.value(QStringLiteral("attempt")));
    const auto startedAt = wholeNumber(o.value(QStringLiteral("startedAtMs")));
    const QJsonValue phase = o.value(QStringLiteral("phase"));
    // Any text passes as a phase; only decideRescueAtStart gives one a meaning.
    if (!phase.isString() || !attempt || !startedAt)
        return unexpected(QStringLiteral("local_rescue_marker malformed fields"));
    // Has to come before the cast to int below, which relies on the value being small.
    if (*attempt < 0 || *attempt > kLocalRescueMaxAttempt)
        return unexpected(QStringLiteral("local_rescue_marker attempt out of range: ") + QString::number(*attempt)
                          + QStringLiteral(" (must be 0..2)"));
    LocalRescueMarker marker;
    marker.phase = phase.toString();
    marker.attempt = int(*attempt);
    marker.startedAtMs = *startedAt;
    const QJsonValue lastError = o.value(QStringLiteral("lastError"));
    // The error text is optional, so a value of another type is ignored and does not cost the
    // whole marker.
    if (lastError.isString())
        marker.lastError = lastError.toString();
    return marker;
}

std::optional<LocalRescueMarker> decodeLocalRescueMarker(const QByteArray &bytes)
{
    // The limit is inclusive: 16384 bytes are still parsed, 16385 are not.
    if (bytes.size() > kLocalRescueMarkerMaxBytes || bytes.trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    Expected<LocalRescueMarker, QString> marker = parseRescueMarker(doc.object());
    if (!marker)
        return std::nullopt;
    return std::move(marker).value();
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
    // exists() follows links, so a link whose target is gone looks absent. The second test keeps
    // such a link from being reported as cleared while it still lies there.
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

// Refusals take two ways to the same end. Some warn, clear and return on the spot; the others
// throw, and the handlers warn and fall through to the clearing at the bottom. A file that exists
// but cannot be opened goes the second way, so its removal is attempted as well.
std::optional<LocalRescueMarker> readRescueMarker(const QString &path)
{
    try {
        QFile file(path);
        if (!file.exists())
            return std::nullopt;
        // Asked before opening, so an oversized file is never loaded.
        const qint64 size = file.size();
        if (size > kLocalRescueMarkerMaxBytes) {
            warn(QStringLiteral("[local-rescue-marker] file too large (") + QString::number(size) + QStringLiteral("B > ")
                 + QString::number(kLocalRescueMarkerMaxBytes) + QStringLiteral("B); treating as corrupt + clearing"));
            (void)clearLocalRescueMarker(path);
            return std::nullopt;
        }
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        // One byte past the limit is enough to know the file grew meanwhile.
        const QByteArray bytes = file.read(kLocalRescueMarkerMaxBytes + 1);
        // Closed before the clearing below, since some platforms refuse to delete an open file.
        // When something throws, leaving the try block closes it.
        file.close();
        if (bytes.size() > kLocalRescueMarkerMaxBytes)
            throw std::runtime_error("marker grew past its size limit while read");
        if (bytes.trimmed().isEmpty()) {
            warn(QStringLiteral("[local-rescue-marker] empty marker file; treating as corrupt + clearing"));
            (void)clearLocalRescueMarker(path);
            return std::nullopt;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError)
            throw std::runtime_error(("FormatException: " + error.errorString()).toStdString());
        if (!doc.isObject()) {
            warn(QStringLiteral("[local-rescue-marker] non-object JSON (") + jsonTypeName(doc)
                 + QStringLiteral("); treating as corrupt + clearing"));
            (void)clearLocalRescueMarker(path);
            return std::nullopt;
        }
        Expected<LocalRescueMarker, QString> marker = parseRescueMarker(doc.object());
        if (!marker)
            throw std::runtime_error(("FormatException: " + marker.error()).toStdString());
        return std::move(marker).value();
    } catch (const std::exception &e) {
        warn(QStringLiteral("[local-rescue-marker] readFrom non-fatal (") + QString::fromUtf8(e.what())
             + QStringLiteral("); treating as no pending rescue"));
    } catch (...) {
        warn(QStringLiteral("[local-rescue-marker] readFrom non-fatal (unknown error); treating as no pending rescue"));
    }
    (void)clearLocalRescueMarker(path);
    return std::nullopt;
}

RescueStartDecision decideRescueAtStart(const std::optional<LocalRescueMarker> &pending,
                                        const std::optional<LocalRescueMarker> &sidecar)
{
    RescueStartDecision decision;
    const bool completed = sidecar && sidecar->phase == QLatin1String(kLocalRescuePhaseCompleted);
    // The start time tells one rescue from another. With pending 1000 and a completed sidecar 1000
    // the work is done; with a sidecar of 900 it belongs to a different rescue and the pending one
    // is still open. dropSidecar stays false here because the action itself stands for removing
    // both files.
    if (completed && (!pending || pending->startedAtMs == sidecar->startedAtMs)) {
        decision.action = RescueStartAction::finishedNoRewipe;
        return decision;
    }
    // Whatever sidecar gets this far did not count, through its phase or its start time. It is
    // flagged even when nothing is pending and the action stays none.
    decision.dropSidecar = sidecar.has_value();
    if (!pending)
        return decision;
    // Attempt 0 resumes as 1 and 1 resumes as 2; a marker already at 2 is exhausted.
    if (pending->attempt >= kLocalRescueMaxAttempt) {
        decision.action = RescueStartAction::exhausted;
        return decision;
    }
    decision.action = RescueStartAction::resume;
    decision.nextAttempt = pending->attempt + 1;
    return decision;
}

} // namespace bw
