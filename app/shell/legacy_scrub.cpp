#include "shell/legacy_scrub.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/process_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace bw {

namespace fs = std::filesystem;

namespace {

const QString kTag = QStringLiteral("[legacy-scrub] ");

fs::path toPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString errorText(const std::error_code &ec)
{
    return QString::fromStdString(ec.message());
}

std::optional<QString> home()
{
    const QString value = qEnvironmentVariable("HOME");
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// a lies in b or is b; both already resolved.
bool within(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QString prefix = b.endsWith(QLatin1Char('/')) ? b : b + QLatin1Char('/');
    return a.startsWith(prefix);
}

void infoScrub(const QString &text)
{
    appLog(kTag + text, LogLevel::info);
}

bool markDone(Preferences &prefs)
{
    if (prefs.setBool(QString::fromLatin1(kLegacyScrubDoneKey), true))
        return true;
    infoScrub(QStringLiteral("could not store the done marker; the scrub runs again next launch"));
    return false;
}

struct LegacyEntry
{
    const char *name;
    bool recursive;
};

// In this order; the folder itself stays.
constexpr LegacyEntry kLegacyEntries[] = {
    {"profiles", true},         {"config.yaml", false},        {"backup.zip", false},
    {"restore", true},          {"database.sqlite", false},    {"database.sqlite-wal", false},
    {"database.sqlite-shm", false}, {"database.sqlite-journal", false}, {"shared.json", false},
    {"shared_preferences.json", false},
};

} // namespace

std::optional<QString> legacyDataDir()
{
    const std::optional<QString> h = home();
    if (!h)
        return std::nullopt;
    return QDir(*h).filePath(QStringLiteral("Library/Application Support/") + QString::fromLatin1(legacyBundleId));
}

std::optional<QString> legacyPreferencesPlist()
{
    const std::optional<QString> h = home();
    if (!h)
        return std::nullopt;
    return QDir(*h).filePath(QStringLiteral("Library/Preferences/") + QString::fromLatin1(legacyBundleId) +
                             QStringLiteral(".plist"));
}

// --- the file layer ------------------------------------------------------

Expected<LegacyFileSystem::Kind, QString> LegacyFileSystem::kindOf(const QString &path)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(toPath(path), ec);
    if (status.type() == fs::file_type::not_found)
        return Kind::missing;
    if (ec)
        return unexpected(errorText(ec));
    switch (status.type()) {
    case fs::file_type::symlink:
        return Kind::link;
    case fs::file_type::directory:
        return Kind::directory;
    default:
        return Kind::other;
    }
}

Expected<QString, QString> LegacyFileSystem::resolve(const QString &path)
{
    std::error_code ec;
    const fs::path resolved = fs::canonical(toPath(path), ec);
    if (ec)
        return unexpected(errorText(ec));
    return QFile::decodeName(QByteArray::fromStdString(resolved.string()));
}

std::optional<QString> LegacyFileSystem::removeLink(const QString &path)
{
    return removeFile(path);
}

std::optional<QString> LegacyFileSystem::removeTree(const QString &path)
{
    // remove_all removes links inside as links; it never descends into them.
    std::error_code ec;
    fs::remove_all(toPath(path), ec);
    if (ec)
        return errorText(ec);
    return std::nullopt;
}

std::optional<QString> LegacyFileSystem::removeFile(const QString &path)
{
    std::error_code ec;
    fs::remove(toPath(path), ec);
    if (ec)
        return errorText(ec);
    return std::nullopt;
}

LegacyFileSystem &legacyFileSystem()
{
    static LegacyFileSystem real;
    return installedLegacyFileSystem().currentOr(real);
}

// --- the steps -------------------------------------------------------------

priv::LegacyDirState probeLegacyDirExists(const QString &dir)
{
    const Expected<LegacyFileSystem::Kind, QString> kind = legacyFileSystem().kindOf(dir);
    if (!kind) {
        infoScrub(QStringLiteral("dir exists probe failed: ") + kind.error() +
             QStringLiteral(" (fail-closed, retry next launch)"));
        return priv::LegacyDirState::error;
    }
    return *kind == LegacyFileSystem::Kind::missing ? priv::LegacyDirState::notExists : priv::LegacyDirState::exists;
}

priv::PathComparison compareLegacyWithCurrentDir(const QString &legacyDir, const QString &currentDir)
{
    LegacyFileSystem &files = legacyFileSystem();
    const Expected<QString, QString> legacy = files.resolve(legacyDir);
    const Expected<QString, QString> current = legacy ? files.resolve(currentDir) : legacy;
    if (!legacy || !current) {
        infoScrub(QStringLiteral("path compare failed: ") + (legacy ? current.error() : legacy.error()) +
             QStringLiteral(" (fail-closed, retry next launch)"));
        return priv::PathComparison::error;
    }
    if (within(*legacy, *current) || within(*current, *legacy))
        return priv::PathComparison::equalToCurrent;
    return priv::PathComparison::distinct;
}

bool deleteLegacyEntry(const QString &path, bool recursive)
{
    LegacyFileSystem &files = legacyFileSystem();
    const Expected<LegacyFileSystem::Kind, QString> kind = files.kindOf(path);
    std::optional<QString> failure;
    if (!kind) {
        failure = kind.error();
    } else if (*kind == LegacyFileSystem::Kind::missing) {
        return true;
    } else if (*kind == LegacyFileSystem::Kind::link) {
        failure = files.removeLink(path);
    } else if (recursive) {
        failure = files.removeTree(path);
    } else {
        failure = files.removeFile(path);
    }
    if (!failure)
        return true;
    infoScrub(QStringLiteral("could not delete ") + path + QStringLiteral(": ") + *failure);
    return false;
}

QCoro::Task<int> deleteLegacyDefaultsDomain()
{
    const QString domain = QString::fromLatin1(legacyBundleId);
    int left = 0;
    const ProcessResult r = co_await processRunner().run(
        {.program = QStringLiteral("defaults"), .arguments = {QStringLiteral("delete"), domain},
         .timeoutMs = kLegacyToolTimeoutMs});
    if (r.failedToStart || r.timedOut || r.crashed) {
        const QString why = r.timedOut ? QStringLiteral("timed out after %1 ms").arg(kLegacyToolTimeoutMs)
                                       : (r.errorText.isEmpty() ? QStringLiteral("did not run") : r.errorText);
        infoScrub(QStringLiteral("defaults delete domain ") + domain + QStringLiteral(" failed: ") + why);
        left += 1;
    } else if (r.exitCode != 0) {
        const QString err = QString::fromUtf8(r.standardError).trimmed();
        const bool absent = err.contains(QStringLiteral("not found"));
        infoScrub(QStringLiteral("defaults delete domain exit=") + QString::number(r.exitCode) + QStringLiteral(" (") +
             (absent ? QStringLiteral("domain absent, ok") : QStringLiteral("counted as partial")) +
             QStringLiteral("): ") + err);
        if (!absent)
            left += 1;
    }
    if (const std::optional<QString> plist = legacyPreferencesPlist(); plist && !deleteLegacyEntry(*plist))
        left += 1;
    co_return left;
}

QCoro::Task<int> purgeLegacyDataDir(const QString &dir)
{
    int left = 0;
    for (const LegacyEntry &entry : kLegacyEntries)
        if (!deleteLegacyEntry(QDir(dir).filePath(QString::fromLatin1(entry.name)), entry.recursive))
            left += 1;
    left += co_await deleteLegacyDefaultsDomain();
    co_return left;
}

bool pgrepListsOtherClient(const QByteArray &output, qint64 ownPid, const std::optional<qint64> &corePid,
                           const QString &coreExecutablePath)
{
    const QStringList lines = QString::fromUtf8(output).trimmed().split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        bool isNumber = false;
        const qint64 pid = line.section(QLatin1Char(' '), 0, 0).toLongLong(&isNumber);
        if (!isNumber || pid == ownPid || (corePid && pid == *corePid))
            continue;
        // Our core's command line names its socket, whose name holds the
        // other client's.
        if (line.contains(QLatin1String(kCoreSocketNamePart)))
            continue;
        if (!coreExecutablePath.isEmpty() && line.contains(coreExecutablePath))
            continue;
        return true;
    }
    return false;
}

QCoro::Task<bool> isUpstreamClientRunning(LegacyScrubContext context)
{
    const ProcessResult r = co_await processRunner().run(
        {.program = QStringLiteral("pgrep"), .arguments = {QStringLiteral("-fl"), QStringLiteral("Vornell")},
         .timeoutMs = kLegacyToolTimeoutMs});
    if (r.timedOut) {
        // Unsure is not "not running": nothing is deleted this launch.
        infoScrub(QStringLiteral("upstream running probe timed out after %1 ms (assume running, retry next launch)")
                 .arg(kLegacyToolTimeoutMs));
        co_return true;
    }
    if (r.failedToStart || r.crashed) {
        infoScrub(QStringLiteral("upstream running probe failed: ") +
             (r.errorText.isEmpty() ? QStringLiteral("did not run") : r.errorText) +
             QStringLiteral(" (assume not running)"));
        co_return false;
    }
    if (r.exitCode != 0)
        co_return false;

    const std::optional<qint64> corePid = context.corePid ? context.corePid() : std::nullopt;
    co_return pgrepListsOtherClient(r.standardOutput, QCoreApplication::applicationPid(), corePid,
                                    context.coreExecutablePath);
}

QCoro::Task<> legacyScrubOnce(Preferences &prefs, LegacyScrubContext context, QString currentDir)
{
    if (prefs.getBool(QString::fromLatin1(kLegacyScrubDoneKey)).value_or(false))
        co_return;
    const std::optional<QString> dir = legacyDataDir();
    if (!dir) {
        markDone(prefs);
        co_return;
    }
    const priv::LegacyDirState probe = probeLegacyDirExists(*dir);
    if (probe == priv::LegacyDirState::error)
        co_return;
    const bool dirExists = probe == priv::LegacyDirState::exists;

    bool plistExists = false;
    if (const std::optional<QString> plist = legacyPreferencesPlist()) {
        const Expected<LegacyFileSystem::Kind, QString> kind = legacyFileSystem().kindOf(*plist);
        if (kind)
            plistExists = *kind != LegacyFileSystem::Kind::missing;
        else
            infoScrub(QStringLiteral("macOS plist exists probe failed: ") + kind.error());
    }
    if (!dirExists && !plistExists) {
        markDone(prefs);
        co_return;
    }

    if (dirExists) {
        const priv::PathComparison relation = compareLegacyWithCurrentDir(*dir, currentDir);
        if (relation == priv::PathComparison::error)
            co_return;
        if (relation == priv::PathComparison::equalToCurrent) {
            infoScrub(QStringLiteral("legacy path resolves into current data dir; skipping"));
            markDone(prefs);
            co_return;
        }
    }

    if (co_await isUpstreamClientRunning(context)) {
        infoScrub(QStringLiteral("upstream Vornell process detected; skipping scrub this launch (will retry next start)"));
        co_return;
    }

    try {
        if (dirExists) {
            const Expected<LegacyFileSystem::Kind, QString> kind = legacyFileSystem().kindOf(*dir);
            if (!kind)
                throw std::runtime_error(kind.error().toStdString());
            if (*kind == LegacyFileSystem::Kind::link) {
                if (const std::optional<QString> failure = legacyFileSystem().removeLink(*dir))
                    throw std::runtime_error(failure->toStdString());
                infoScrub(QStringLiteral("legacy path is a link; removed the link itself without following it"));
            }
        }
        const int left = co_await purgeLegacyDataDir(*dir);
        if (!markDone(prefs))
            co_return;
        if (left == 0)
            infoScrub(QStringLiteral("done (complete)"));
        else
            infoScrub(QStringLiteral("done (partial, %1 item(s) left; terminal — marker set, see per-item logs above)")
                     .arg(left));
    } catch (const std::exception &error) {
        appLog(kTag + QStringLiteral("failed: ") + QString::fromUtf8(error.what()) + QStringLiteral(" (will retry)"),
               LogLevel::warning);
    }
}

QCoro::Task<> runLegacyScrub(LegacyScrubContext context)
{
    try {
        co_await legacyScrubOnce(preferences(), std::move(context), Paths::appSupportDir());
    } catch (...) {
        appLog(kTag + QStringLiteral("aborted with ") + exceptionText(std::current_exception()), LogLevel::warning);
    }
}

} // namespace bw
