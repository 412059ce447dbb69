/*
 * Replaces a file's content in crash-tolerant steps and reads sealed bytes back, falling back to
 * the backup when the main file is missing. The two coroutines copy their arguments into a job and
 * hand it to a background worker, where replaceFile or readStored does blocking POSIX and Qt file
 * work and reports failures as StorageError. The temp and backup names are derived from the target
 * path alone and nothing here locks, so callers must not run two replaces of one path at the same
 * time.
 */
#include "storage/vault/profile_files.h"

#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/paths.h"
#include "platform/write_fully.h"
#include "storage/vault/sealed_blob.h"
#include "storage/files/storage_error.h"
#include "storage/files/vault_file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace bw {

namespace {

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void fail(const QString &what, const QString &path, int err)
{
    throw StorageError(StorageError::Kind::fileSystem,
                       QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err))), path);
}

// Lets a test stop a replace by throwing. The calls in replaceFile stand outside its try blocks,
// so no cleanup handler runs and the files stay as a crash at that step would leave them.
void checkpoint(ProfileWriteStep step, const QString &path)
{
    const ProfileWriteCrashHook hook = profileWriteCrashHook().current();
    if (hook && !hook(step, path))
        throw StorageError(StorageError::Kind::state, QStringLiteral("write stopped for a test"));
}

bool entryExists(const QString &path)
{
    // lstat does not follow links, so a dangling symlink still counts as an entry.
    struct stat st{};
    return ::lstat(native(path).constData(), &st) == 0;
}

// Creates or truncates path (never through a symlink), writes, fsyncs.
void writeSynced(const QString &path, const QByteArray &bytes)
{
    // O_TRUNC lets a temp file left by an interrupted write be reused, and O_NOFOLLOW makes the
    // open fail when the last path component is a symlink. Mode 0600 applies only when the file is
    // created.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("cannot create"), path, errno);
    try {
        if (const int err = writeFully(fd, bytes))
            fail(QStringLiteral("cannot write"), path, err);
        if (::fsync(fd) != 0)
            fail(QStringLiteral("cannot flush"), path, errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // The normal close stays outside the try block, because a failure raised inside it would make
    // the handler close the same descriptor twice.
    if (::close(fd) != 0)
        fail(QStringLiteral("cannot close"), path, errno);
}

void syncDirectory(const QString &dir)
{
    const int fd = ::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("cannot open directory"), dir, errno);
    const int rc = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    // EINVAL is how a file system says it cannot fsync a directory, so it is tolerated; other
    // errors are raised.
    if (rc != 0 && err != EINVAL)
        fail(QStringLiteral("cannot flush directory"), dir, err);
}

void removeIfThere(const QString &path)
{
    // A missing file counts as removed, so callers need not check first.
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("cannot delete"), path, errno);
}

void renameOver(const QString &from, const QString &to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        fail(QStringLiteral("cannot rename %1 to").arg(from), to, errno);
}

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(StorageError::Kind::fileSystem,
                           QStringLiteral("cannot read %1: %2").arg(path, file.errorString()), path);
    // readAll returns whatever it got before an error, so only the check below tells a short read
    // from a complete or empty file.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw StorageError(StorageError::Kind::fileSystem,
                           QStringLiteral("cannot read %1: %2").arg(path, file.errorString()), path);
    return bytes;
}

// Keeps the current content as the backup: a hard link costs no copy and
// leaves the main file where it is; a file system without links gets a copy.
void keepBackup(const QString &path, const QString &backup)
{
    // link never overwrites: a leftover backup would make it fail with EEXIST, which is not among
    // the errors that fall back to a copy.
    removeIfThere(backup);
    if (::link(native(path).constData(), native(backup).constData()) == 0)
        return;
    const int err = errno;
    if (err != EPERM && err != EXDEV && err != ENOTSUP && err != EOPNOTSUPP && err != EMLINK)
        fail(QStringLiteral("cannot keep backup of"), path, err);
    writeSynced(backup, readWhole(path));
}

void replaceFile(const QString &path, const QByteArray &bytes)
{
    // For "7.bin" these are "7.bin.tmp" and "7.bin.bak", in the same directory because rename
    // cannot cross file systems. deleteProfileFiles spells out the same suffixes, so change both
    // together.
    const QString temp = path + QStringLiteral(".tmp");
    const QString backup = path + QStringLiteral(".bak");
    const QString dir = QFileInfo(path).absolutePath();
    if (IoResult made = ensurePrivateDir(dir); !made)
        throw StorageError(StorageError::Kind::fileSystem, made.error, dir);

    try {
        writeSynced(temp, bytes);
    } catch (...) {
        ::unlink(native(temp).constData());
        throw;
    }
    checkpoint(ProfileWriteStep::tempWritten, path);

    // With no previous file there is nothing to back up, and the rename alone publishes the
    // content.
    if (!entryExists(path)) {
        renameOver(temp, path);
        syncDirectory(dir);
        checkpoint(ProfileWriteStep::replaced, path);
        return;
    }

    keepBackup(path, backup);
    checkpoint(ProfileWriteStep::backupKept, path);
    try {
        renameOver(temp, path);
    } catch (...) {
        // A failed rename normally leaves the old file in place, so the backup is just dropped; it
        // is moved back only when the path is empty. Errors of these calls are ignored so that the
        // rename's own error reaches the caller.
        if (!entryExists(path) && entryExists(backup))
            ::rename(native(backup).constData(), native(path).constData());
        else
            ::unlink(native(backup).constData());
        throw;
    }
    // Flushes the rename before the backup goes, so the removal is not made durable ahead of it.
    syncDirectory(dir);
    checkpoint(ProfileWriteStep::replaced, path);
    removeIfThere(backup);
    syncDirectory(dir);
    checkpoint(ProfileWriteStep::backupRemoved, path);
}

std::optional<StoredProfileCipher> readStored(const QString &path, const SecretBytes &key)
{
    // An existing main file wins without a trial decryption; the key is used only to test a
    // backup.
    if (entryExists(path))
        return StoredProfileCipher{readWhole(path), path, false};
    const QString backup = path + QStringLiteral(".bak");
    if (!entryExists(backup))
        return std::nullopt;
    QByteArray bytes = readWhole(backup);
    // The backup is opened only to prove it intact under this key. The plaintext is wiped at once
    // and the sealed bytes are returned.
    auto opened = decryptConfigBlob(bytes, key.view());
    if (!opened) {
        appLog(QStringLiteral("[SecureProfileStore] .bin 缺失且 .bak 打不开,不采用 path=") + backup +
                   QStringLiteral(": ") + opened.error(),
               LogLevel::warning);
        zeroBytes(bytes);
        return std::nullopt;
    }
    zeroBytes(*opened);
    appLog(QStringLiteral("[SecureProfileStore] .bin 缺失,读取完好的 .bak path=") + backup, LogLevel::warning);
    return StoredProfileCipher{bytes, backup, true};
}

} // namespace

QString profilesDirPath()
{
    return QDir(Paths::appSupportDir()).filePath(QStringLiteral("profiles"));
}

QString profileBinPath(qint64 profileId)
{
    return QDir(profilesDirPath()).filePath(QString::number(profileId) + QStringLiteral(".bin"));
}

QString profileRawBinPath(qint64 profileId)
{
    return QDir(profilesDirPath()).filePath(QString::number(profileId) + QStringLiteral(".raw.bin"));
}

QString profileYamlPath(qint64 profileId)
{
    return QDir(profilesDirPath()).filePath(QString::number(profileId) + QStringLiteral(".yaml"));
}

QCoro::Task<void> writeProfileFileAtomically(QString path, QByteArray bytes)
{
    auto job = [path, bytes] { replaceFile(path, bytes); };
    co_await runInBackground(std::move(job));
}

QCoro::Task<std::optional<StoredProfileCipher>> readStoredProfileCipher(QString path, SecretBytes storageKey)
{
    // The job holds the key; it wipes itself with the last holder, also when
    // the caller stopped waiting first.
    auto key = std::make_shared<const SecretBytes>(std::move(storageKey));
    auto job = [path, key] { return readStored(path, *key); };
    co_return co_await runInBackground(std::move(job));
}

} // namespace bw
