#include "update/update_store.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <algorithm>
#include <stdexcept>

namespace bw {

namespace {

// The widest span a JavaScript date holds, either side of the epoch.
constexpr qint64 kMaxTimeMs = 8640000000000000LL;

QString storeKey(const char *k)
{
    return QString::fromLatin1(k);
}

void mustStore(bool kept)
{
    if (!kept)
        throw std::runtime_error("prefs flush returned false");
}

// Runs a write; a failure is logged with its prefix and swallowed. False when
// it failed.
template <typename F>
bool guarded(const char *failurePrefix, F write)
{
    try {
        write();
        return true;
    } catch (...) {
        appLog(QLatin1String(failurePrefix) + exceptionText(std::current_exception()), LogLevel::warning);
        return false;
    }
}

std::optional<qint64> integerAt(const Json &o, const char *k)
{
    const auto it = o.find(k);
    if (it == o.end() || !(it->is_number_integer() || it->is_number_unsigned()))
        return std::nullopt;
    if (it->is_number_unsigned() && it->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return it->get<qint64>();
}

std::optional<QString> textAt(const Json &o, const char *k)
{
    const auto it = o.find(k);
    if (it == o.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

} // namespace

Json pendingDownloadMetaToJson(const PendingDownloadMeta &meta)
{
    Json out = Json::object();
    out["schema_version"] = 2;
    out["version_code"] = meta.versionCode;
    out["version_name"] = toStd(meta.versionName);
    out["expected_sha256"] = toStd(meta.expectedSha256);
    out["file_path"] = toStd(meta.filePath);
    out["file_size"] = meta.fileSize;
    out["completed_at_ms"] = meta.completedAtMs;
    if (meta.pausedOffset)
        out["paused_offset"] = *meta.pausedOffset;
    if (meta.expectedContentLength)
        out["expected_content_length"] = *meta.expectedContentLength;
    if (meta.etag)
        out["etag"] = toStd(*meta.etag);
    if (meta.lastModified)
        out["last_modified"] = toStd(*meta.lastModified);
    if (meta.lastMirrorUrl)
        out["last_mirror_url"] = toStd(*meta.lastMirrorUrl);
    if (meta.lastMirrorSniBypass)
        out["last_mirror_sni_bypass"] = true;
    return out;
}

std::optional<PendingDownloadMeta> parsePendingDownloadMeta(const Json &o)
{
    if (!o.is_object())
        return std::nullopt;
    const std::optional<qint64> schema = integerAt(o, "schema_version");
    const std::optional<qint64> code = integerAt(o, "version_code");
    const std::optional<QString> name = textAt(o, "version_name");
    const std::optional<QString> sha = textAt(o, "expected_sha256");
    const std::optional<QString> path = textAt(o, "file_path");
    const std::optional<qint64> size = integerAt(o, "file_size");
    const std::optional<qint64> completed = integerAt(o, "completed_at_ms");
    if (!schema || (*schema != 1 && *schema != 2) || !code || *code <= 0 || !name || !sha || sha->isEmpty() || !path ||
        path->isEmpty() || !size || *size <= 0 || !completed || *completed < -kMaxTimeMs || *completed > kMaxTimeMs)
        return std::nullopt;
    PendingDownloadMeta meta;
    meta.schemaVersion = int(*schema);
    meta.versionCode = *code;
    meta.versionName = *name;
    meta.expectedSha256 = *sha;
    meta.filePath = *path;
    meta.fileSize = *size;
    meta.completedAtMs = *completed;
    // Optional integers: a value of another type is a broken record, one out
    // of bounds reads as absent.
    for (const char *k : {"paused_offset", "expected_content_length"}) {
        const auto it = o.find(k);
        if (it != o.end() && !it->is_null() && !integerAt(o, k))
            return std::nullopt;
    }
    if (const std::optional<qint64> offset = integerAt(o, "paused_offset"); offset && *offset >= 1 && *offset < *size)
        meta.pausedOffset = offset;
    if (const std::optional<qint64> length = integerAt(o, "expected_content_length"); length && *length >= 1)
        meta.expectedContentLength = length;
    meta.etag = textAt(o, "etag");
    meta.lastModified = textAt(o, "last_modified");
    meta.lastMirrorUrl = textAt(o, "last_mirror_url");
    const auto sni = o.find("last_mirror_sni_bypass");
    meta.lastMirrorSniBypass = sni != o.end() && sni->is_boolean() && sni->get<bool>();
    return meta;
}

std::optional<PendingDownloadMeta> decodePendingDownloadMeta(const QString &text)
{
    try {
        const Json parsed = Json::parse(toStd(text), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            return std::nullopt;
        return parsePendingDownloadMeta(parsed);
    } catch (...) {
        return std::nullopt;
    }
}

QString pendingDownloadMetaText(const PendingDownloadMeta &meta)
{
    return fromStd(pendingDownloadMetaToJson(meta).dump());
}

QString describeSnapshot(const PendingDownloadMeta &meta)
{
    return QStringLiteral("DownloadSnapshot(v%1+%2, %3 bytes, sha=%4…, path=%5)")
        .arg(meta.versionName)
        .arg(meta.versionCode)
        .arg(meta.fileSize)
        .arg(meta.expectedSha256.left(8), meta.filePath);
}

std::optional<QString> loadPendingDownloadMeta()
{
    try {
        std::optional<QString> raw = preferences().getString(storeKey(kPendingDownloadMetaKey));
        if (!raw || raw->isEmpty())
            return std::nullopt;
        return raw;
    } catch (...) {
        return std::nullopt;
    }
}

void savePendingDownloadMetaRaw(const QString &text)
{
    guarded("[secure-storage] savePendingDownloadMetaRaw persist failed: ",
            [&] { mustStore(preferences().setString(storeKey(kPendingDownloadMetaKey), text)); });
}

void savePendingDownloadMeta(const PendingDownloadMeta &meta)
{
    savePendingDownloadMetaRaw(pendingDownloadMetaText(meta));
}

void clearPendingDownloadMeta()
{
    guarded("[secure-storage] clearPendingDownloadMeta persist failed: ",
            [] { mustStore(preferences().remove(storeKey(kPendingDownloadMetaKey))); });
}

void clearPendingDownloadMetaIfRawEquals(const QString &text)
{
    guarded("[secure-storage] clearPendingDownloadMetaIfRawEquals failed: ", [&] {
        Preferences &prefs = preferences();
        const std::optional<QString> stored = prefs.getString(storeKey(kPendingDownloadMetaKey));
        if (stored && *stored == text)
            mustStore(prefs.remove(storeKey(kPendingDownloadMetaKey)));
    });
}

void clearPendingDownloadFailure()
{
    guarded("[secure-storage] clearPendingDownloadFailure persist failed: ",
            [] { mustStore(preferences().remove(storeKey(kPendingDownloadFailureKey))); });
}

void clearPendingDownloadPausedOffset()
{
    guarded("[secure-storage] clearPendingDownloadPausedOffset persist failed: ",
            [] { mustStore(preferences().remove(storeKey(kPendingDownloadPausedOffsetKey))); });
}

void clearAllPendingDownloadState()
{
    guarded("[secure-storage] clearAllPendingDownloadState persist failed: ", [] {
        Preferences &prefs = preferences();
        for (const char *k : {kPendingDownloadMetaKey, kPendingDownloadFailureKey, kPendingDownloadPausedOffsetKey})
            mustStore(prefs.remove(storeKey(k)));
    });
}

std::optional<PendingUpdateHint> decodePendingUpdateHint(const QString &text)
{
    try {
        const Json o = Json::parse(toStd(text), nullptr, false);
        if (o.is_discarded() || !o.is_object())
            return std::nullopt;
        const std::optional<qint64> code = integerAt(o, "version_code");
        const std::optional<QString> urgency = textAt(o, "urgency");
        if (!code || *code <= 0 || !urgency ||
            (*urgency != QLatin1String("normal") && *urgency != QLatin1String("urgent") &&
             *urgency != QLatin1String("critical")))
            return std::nullopt;
        return PendingUpdateHint{*code, *urgency, integerAt(o, "received_at").value_or(0)};
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<PendingUpdateHint> loadPendingUpdateHint()
{
    try {
        const std::optional<QString> raw = preferences().getString(storeKey(kPendingUpdateHintKey));
        if (!raw)
            return std::nullopt;
        return decodePendingUpdateHint(*raw);
    } catch (...) {
        return std::nullopt;
    }
}

void savePendingUpdateHint(const QString &urgency, qint64 versionCode)
{
    try {
        Json o = Json::object();
        o["version_code"] = versionCode;
        o["urgency"] = toStd(urgency);
        o["received_at"] = clock().nowMs();
        (void)preferences().setString(storeKey(kPendingUpdateHintKey), fromStd(o.dump()));
    } catch (...) {
    }
}

void clearPendingUpdateHint()
{
    guarded("[secure-storage] clearPendingUpdateHint persist failed: ",
            [] { mustStore(preferences().remove(storeKey(kPendingUpdateHintKey))); });
}

qint64 loadRefusedUpdateBuild()
{
    try {
        return std::max<qint64>(0, preferences().getInt(storeKey(kRefusedUpdateBuildKey)).value_or(0));
    } catch (...) {
        return 0;
    }
}

void saveRefusedUpdateBuild(qint64 versionCode)
{
    guarded("[secure-storage] saveRefusedUpdateBuild persist failed: ", [&] {
        mustStore(versionCode > 0 ? preferences().setInt(storeKey(kRefusedUpdateBuildKey), versionCode)
                                  : preferences().remove(storeKey(kRefusedUpdateBuildKey)));
    });
}

} // namespace bw
