/*
 * Writes a small JSON marker to the preferences when an install is armed, then reads it back to
 * choose between showing a notice, keeping the marker or clearing it. Saving and reading share one
 * key, and what is read passes the defect test before maybeShow relies on its fields. The outcome
 * reaches the window through two notifiers, version text and visibility. Failures to store or read
 * become log lines and a false or empty result, so a broken marker does not stop the start.
 */
#include "update/post_update_notice.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"

namespace bw {

namespace {

const QString kKey = QString::fromLatin1(kPostUpdateNoticeKey);

bool positiveInteger(const Json &record, const char *key)
{
    const auto it = record.find(key);
    // The type is tested before get, so 140 passes while 0, -3, 1.5, "140" and an absent key all
    // fail without a throw.
    return it != record.end() && it->is_number_integer() && it->get<qint64>() > 0;
}

// A text comes back without quotes and anything else as its JSON form, so an absent field that
// reads as null is logged as "null".
QString text(const Json &value)
{
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

} // namespace

Json postUpdateNoticeRecord(std::optional<qint64> sourceBuild, qint64 targetBuild, const QString &targetVersion,
                            qint64 armedAtMs)
{
    Json record = Json::object();
    record["schema_version"] = 1;
    record["target_build"] = targetBuild;
    record["target_version"] = targetVersion.toStdString();
    record["source"] = "macos-dmg";
    // An unknown source build is stored as null, which maybeShow does not take for an integer, so
    // its same-build test is passed over.
    record["source_build"] = sourceBuild ? Json(*sourceBuild) : Json();
    record["installer_image"] = nullptr;
    record["armed_at"] = armedAtMs;
    return record;
}

std::optional<QString> postUpdateNoticeDefect(const Json &record)
{
    // This has to come first: value() throws on anything that is not an object.
    if (!record.is_object())
        return QStringLiteral("not a JSON object");
    const Json schema = record.value("schema_version", Json());
    // Only the integer 1 is accepted. A float 1.0 or the text "1" is refused, and an absent key is
    // reported as null.
    if (!schema.is_number_integer() || schema.get<qint64>() != 1)
        return QStringLiteral("unknown schema_version ") + QString::fromStdString(schema.dump());
    if (!positiveInteger(record, "target_build"))
        return QStringLiteral("bad target_build");
    const Json version = record.value("target_version", Json());
    if (!version.is_string() || version.get<std::string>().empty())
        return QStringLiteral("bad target_version");
    if (!positiveInteger(record, "armed_at"))
        return QStringLiteral("bad armed_at");
    return std::nullopt;
}

// Returning nullopt lets a caller log and leave in one return statement, whatever optional type it
// returns.
std::nullopt_t logInvalidPostUpdateMarker(const QString &reason)
{
    warn(QStringLiteral("[SecureStorage] post-update marker invalid (%1); treating as absent").arg(reason));
    return std::nullopt;
}

// The default source is a lambda, so the package information is looked up at each use and not
// frozen at construction.
PostUpdateNoticeService::PostUpdateNoticeService() : m_package([] { return globalState().packageInfo(); }) {}

void PostUpdateNoticeService::setPackageSource(std::function<std::optional<PackageInfo>()> source)
{
    m_package = std::move(source);
}

std::optional<qint64> PostUpdateNoticeService::currentBuildNumber() const
{
    // An empty std::function throws when called, so a missing source is read as no package
    // information.
    const std::optional<PackageInfo> info = m_package ? m_package() : std::nullopt;
    if (!info)
        return std::nullopt;
    bool ok = false;
    const qint64 build = info->buildNumber.toLongLong(&ok, 10);
    // toLongLong skips surrounding whitespace, so " 140" would parse as 140; comparing with the
    // trimmed text refuses it.
    if (!ok || info->buildNumber.trimmed() != info->buildNumber)
        return std::nullopt;
    return build;
}

QString PostUpdateNoticeService::currentVersionText() const
{
    const std::optional<PackageInfo> info = m_package ? m_package() : std::nullopt;
    return info ? info->version : QString();
}

// The running build is recorded as the source at this moment, before the install, which is what
// later lets maybeShow spot a reinstall of the same build.
void PostUpdateNoticeService::armPostUpdateNotice(qint64 targetBuild, const QString &targetVersion)
{
    const QString what = QStringLiteral("target=%1 (build %2) source=macos-dmg").arg(targetVersion).arg(targetBuild);
    if (savePostUpdateNotice(currentBuildNumber(), targetBuild, targetVersion))
        appLog(QStringLiteral("[post-update] armed: ") + what);
    else
        warn(QStringLiteral("[post-update] arm persist FAILED: ") + what);
}

bool PostUpdateNoticeService::savePostUpdateNotice(std::optional<qint64> sourceBuild, qint64 targetBuild,
                                                   const QString &targetVersion)
{
    try {
        const Json record = postUpdateNoticeRecord(sourceBuild, targetBuild, targetVersion, clock().nowMs());
        // Both a false return and an exception end as false, so the caller has a single failure
        // case to handle.
        if (!preferences().setString(kKey, QString::fromStdString(record.dump()))) {
            warn(QStringLiteral("[SecureStorage] savePostUpdateNotice: setString returned false (build %1) — marker not "
                                "persisted")
                     .arg(targetBuild));
            return false;
        }
        return true;
    } catch (...) {
        warn(QStringLiteral("[SecureStorage] savePostUpdateNotice failed (build %1): %2")
                 .arg(targetBuild)
                 .arg(exceptionText(std::current_exception())));
        return false;
    }
}

// None covers an absent, empty, unparsable or defective marker; only the last two are logged. A
// returned record has a positive integer target_build and armed_at, which maybeShow reads with
// at().
std::optional<Json> PostUpdateNoticeService::getPostUpdateNotice() const
{
    try {
        const std::optional<QString> raw = preferences().getString(kKey);
        if (!raw || raw->isEmpty())
            return std::nullopt;
        const Json record = Json::parse(raw->toStdString());
        if (const std::optional<QString> defect = postUpdateNoticeDefect(record))
            return logInvalidPostUpdateMarker(*defect);
        return record;
    } catch (...) {
        warn(QStringLiteral("[SecureStorage] getPostUpdateNotice parse failed: ") +
             exceptionText(std::current_exception()));
        return std::nullopt;
    }
}

bool PostUpdateNoticeService::clearPostUpdateNotice()
{
    try {
        // A key that is already gone counts as cleared.
        return preferences().remove(kKey) || !preferences().contains(kKey);
    } catch (...) {
        warn(QStringLiteral("[SecureStorage] clearPostUpdateNotice failed: ") + exceptionText(std::current_exception()));
        return false;
    }
}

void PostUpdateNoticeService::clearPostUpdateMarker(const QString &reason)
{
    if (clearPostUpdateNotice())
        appLog(QStringLiteral("[post-update] marker cleared: ") + reason);
    else
        warn(QStringLiteral("[post-update] marker clear FAILED (%1) — may re-show next launch").arg(reason));
}

void PostUpdateNoticeService::showPostUpdateNotice()
{
    if (m_shownOnce)
        return;
    // Set before the attempt, so a start that skips the notice, for example because of clock skew,
    // does not try again until the next process.
    m_shownOnce = true;
    maybeShow();
}

// Decides in a fixed order: age, running build, source build, then target against running build.
// The early exits for an unreadable build or a future time keep the marker, so a later start can
// decide again.
void PostUpdateNoticeService::maybeShow()
{
    try {
        const std::optional<Json> record = getPostUpdateNotice();
        if (!record)
            return;
        const qint64 target = record->at("target_build").get<qint64>();
        const qint64 age = clock().nowMs() - record->at("armed_at").get<qint64>();
        // The limit itself still counts as fresh. A marker armed 15 days ago has age 1296000000,
        // above 1209600000, and is cleared.
        if (age > kPostUpdateNoticeTtlMs) {
            clearPostUpdateMarker(QStringLiteral("stale marker (age=%1ms, ttl=%2ms)").arg(age).arg(kPostUpdateNoticeTtlMs));
            return;
        }
        // A negative age would slip under the limit above, so it needs its own test. The marker
        // stays and can be used once the clock has passed armed_at.
        if (age < 0) {
            warn(QStringLiteral("[post-update] armed_at is in the future (age=%1ms; clock skew?); skip this launch, marker "
                                "kept")
                     .arg(age));
            return;
        }
        const std::optional<qint64> current = currentBuildNumber();
        if (!current) {
            warn(QStringLiteral("[post-update] current build not parseable; skip this launch (marker kept)"));
            return;
        }
        const Json source = record->value("source_build", Json());
        // With source 140 and target 140, running build 140 proves nothing about the install. This
        // must precede the equality test below, which would otherwise show the notice.
        if (source.is_number_integer() && source.get<qint64>() == target) {
            clearPostUpdateMarker(QStringLiteral("same-version overwrite (source == target == %1) → unknown; current == "
                                                 "target 在安装开始前就已成立,无法据此判定成败")
                                      .arg(target));
            return;
        }
        if (target == *current) {
            // The text is set before the flag, so a listener woken by visibility already finds the
            // version. The marker is not cleared here, so the notice returns at the next start
            // until it is dismissed or too old.
            m_versionText.set(currentVersionText());
            m_visible.set(true);
            appLog(QStringLiteral("[post-update] shown: 已更新完成 %1 (build %2, target_version=%3, source=%4)")
                       .arg(m_versionText.value())
                       .arg(target)
                       .arg(text(record->value("target_version", Json())), text(record->value("source", Json()))));
            return;
        }
        // Target 140 with build 141 running means a newer build has overtaken the marker, and it
        // can no longer match unless the user goes back.
        if (target < *current) {
            clearPostUpdateMarker(QStringLiteral("current build %1 > target %2 (superseded)").arg(*current).arg(target));
            return;
        }
        // What remains is a running build below the target, such as 139 against 140. The marker
        // waits for a later start on the target build.
        appLog(QStringLiteral("[post-update] not yet on target (current %1 < %2); incomplete notice not applicable on "
                              "this platform; marker kept")
                   .arg(*current)
                   .arg(target));
    } catch (...) {
        // C++ keeps no stack for a caught exception; the error text stands alone.
        warn(QStringLiteral("[post-update] maybeShow failed: ") + exceptionText(std::current_exception()));
    }
}

void PostUpdateNoticeService::dismissPostUpdateNotice()
{
    // The notice is hidden first, so it closes even when the marker cannot be removed; in that
    // case it may come back at the next start.
    m_visible.set(false);
    clearPostUpdateMarker(QStringLiteral("user dismissed"));
}

PostUpdateNoticeService &postUpdateNoticeService()
{
    // The static fallback lives as long as the process, which keeps its shown-once flag in force
    // across calls.
    static PostUpdateNoticeService fallback;
    return installedPostUpdateNoticeService().currentOr(fallback);
}

} // namespace bw
