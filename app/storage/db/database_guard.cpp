/*
 * Decides from the first bytes of the database file whether it may stay where it is, and moves it
 * aside when it cannot be used. runPreOpenGuard looks for a marker file first; without one it asks
 * the probe for a status and turns that into keep, quarantine or report as unreadable. Quarantine
 * and sweep share nothing but the file name: the stamp one writes into it is what the other reads
 * back to judge age, so both must agree on its form.
 */
#include "storage/db/database_guard.h"

#include "models/records/app_log.h"
#include "platform/paths.h"
#include "storage/db/database_schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <array>

namespace bw {

namespace {

// Reaches just past the SQLite user version, which sits in bytes 60 to 63.
constexpr qint64 kHeaderSize = 64;
constexpr char kSignature[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
constexpr std::array<const char *, 4> kCompanionSuffixes{"", "-wal", "-shm", "-journal"};
// A read that failed for a passing reason often succeeds a moment later.
constexpr int kIoRetryPauseMs = 50;

SqliteHeaderProbe ioError(const QString &text)
{
    return {SqliteHeaderProbeStatus::ioError, std::nullopt, text};
}

} // namespace

SqliteHeaderProbe probeSqliteHeader(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links, so a dangling link looks missing; the isSymLink() test sends it on
    // to open(), whose failure is reported as ioError and not as notFound.
    if (!info.exists() && !info.isSymLink())
        return {SqliteHeaderProbeStatus::notFound, std::nullopt, std::nullopt};
    QFile file(path);
    if (info.isDir())
        return ioError(QStringLiteral("%1 is a directory").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return ioError(file.errorString());
    // A file of zero bytes ends here too, as truncated.
    if (file.size() < kHeaderSize)
        return {SqliteHeaderProbeStatus::truncated, std::nullopt, std::nullopt};
    const QByteArray header = file.read(kHeaderSize);
    if (file.error() != QFileDevice::NoError)
        return ioError(file.errorString());
    // The file can shrink between the size check and the read, and the version below needs all 64
    // bytes.
    if (header.size() < kHeaderSize)
        return {SqliteHeaderProbeStatus::truncated, std::nullopt, std::nullopt};
    if (QByteArray::fromRawData(kSignature, sizeof kSignature) != header.left(16))
        return {SqliteHeaderProbeStatus::notSqlite, std::nullopt, std::nullopt};
    const auto byte = [&](int i) { return quint32(quint8(header[i])); };
    // The version is stored big-endian: bytes 0, 0, 1, 2 give 258. Going through quint8 first
    // keeps a byte of 0x80 or more from being sign-extended over the higher bits.
    const quint32 version = byte(60) << 24 | byte(61) << 16 | byte(62) << 8 | byte(63);
    return {SqliteHeaderProbeStatus::ok, version, std::nullopt};
}

// Each file is handled by itself: a missing one is skipped, and a failure is logged before the
// loop goes on to the next suffix.
void quarantineDatabase(const QString &databasePath, const QString &reason, qint64 stampMs)
{
    const QString stamp = QString::number(stampMs);
    for (const char *suffix : kCompanionSuffixes) {
        const QString from = databasePath + QLatin1String(suffix);
        if (!QFileInfo::exists(from))
            continue;
        const QString to = from + QStringLiteral(".incompatible-") + stamp;
        QString error;
        // Neither rename() nor copy() overwrites an existing target. When only the final remove
        // fails, the data is left under both names.
        if (!QFile::rename(from, to)) {
            QFile source(from);
            if (!source.copy(to))
                error = source.errorString();
            else if (!QFile::remove(from))
                error = QStringLiteral("could not remove %1 after copying it").arg(from);
        }
        // The copy is kept for days and holds what the database held; an
        // older run may have left the file open to others.
        if (QFileInfo::exists(to))
            if (IoResult narrowed = ensurePrivateFile(to, false); !narrowed && error.isEmpty())
                error = narrowed.error;
        if (!error.isEmpty())
            appLog(QStringLiteral("[database] could not isolate %1 sidecar: %2").arg(QLatin1String(suffix), error),
                   LogLevel::warning);
    }
    appLog(QStringLiteral("[database] quarantined database.sqlite (reason=%1, codeVer=%2); a fresh empty schema will "
                          "be created. The isolated copy is retained for 7 days under "
                          "<data>/database.sqlite.incompatible-%3")
               .arg(reason)
               .arg(kDatabaseSchemaVersion)
               .arg(stamp),
           LogLevel::warning);
}

void sweepQuarantinedDatabases(const QString &dir, qint64 nowMs)
{
    try {
        const QDir directory(dir);
        if (!directory.exists())
            return;
        // With nowMs at 1000000000 the cutoff is 395200000: a copy stamped exactly that stays, one
        // stamped 395199999 goes. File times play no part.
        const qint64 cutoff = nowMs - kQuarantineRetentionMs;
        static const QRegularExpression pattern(
            QStringLiteral("^database\\.sqlite(?:-wal|-shm|-journal)?\\.incompatible-(\\d+)$"));
        const QStringList names = directory.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            const auto match = pattern.match(name);
            if (!match.hasMatch())
                continue;
            bool valid = false;
            // More digits than a qint64 can hold leave valid false, and the file is kept.
            const qint64 stamp = match.captured(1).toLongLong(&valid);
            if (valid && stamp < cutoff)
                QFile::remove(directory.filePath(name));
        }
    } catch (...) {
    }
}

PreOpenResult runPreOpenGuard(const QString &databasePath, qint64 nowMs, const HeaderProbeFunction &probe)
{
    PreOpenResult result;
    try {
        const QString marker = quarantineMarkerPath(databasePath);
        // A marker outranks the header: the probe is not asked at all. The marker is removed after
        // the quarantine, so a run cut off in between finds it again at the next start.
        if (QFileInfo::exists(marker)) {
            if (QFileInfo::exists(databasePath))
                quarantineDatabase(databasePath, QStringLiteral("pending_unknown_migration"), nowMs);
            QFile::remove(marker);
        } else if (QFileInfo::exists(databasePath)) {
            SqliteHeaderProbe header = probe(databasePath);
            if (header.status == SqliteHeaderProbeStatus::ioError) {
                // A read error says nothing about the data: the file may be
                // briefly held by another program or unreadable until the
                // user fixes its permissions. Moving it aside would hide the
                // user's profiles behind a fresh, empty database.
                QThread::msleep(kIoRetryPauseMs);
                header = probe(databasePath);
            }
            switch (header.status) {
            case SqliteHeaderProbeStatus::ok:
                // An equal or lower version stays in place. A missing version counts as 0, which
                // cannot exceed the limit, so the dereference below is reached only when one is
                // set.
                if (header.userVersion.value_or(0) > quint32(kDatabaseSchemaVersion))
                    quarantineDatabase(databasePath, QStringLiteral("higher_%1").arg(*header.userVersion), nowMs);
                break;
            case SqliteHeaderProbeStatus::notFound:
                break;
            case SqliteHeaderProbeStatus::ioError:
                result.unreadable = header.error.value_or(QString());
                appLog(QStringLiteral("[database] database.sqlite could not be read twice (%1); it stays in place "
                                      "and is not opened")
                           .arg(*result.unreadable),
                       LogLevel::warning);
                // Returns with completed still false, which holds back the sweep as well.
                return result;
            case SqliteHeaderProbeStatus::notSqlite:
            case SqliteHeaderProbeStatus::truncated:
                quarantineDatabase(databasePath, toQString(memberName(header.status)), nowMs);
                break;
            }
        }
        result.completed = true;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[database] pre-open guard failed: ") + QString::fromUtf8(e.what()), LogLevel::warning);
    }
    return result;
}

} // namespace bw
