#pragma once

// The profile's own files in the profiles directory: "<id>.bin" (the sealed
// configuration document), "<id>.raw.bin" (the sealed raw subscription), and
// their ".tmp" and ".bak" companions during a write.
//
// A replace never leaves a moment without a readable file at the path: the
// new content is written to ".tmp" and fsynced, the previous file is kept as
// ".bak" by a hard link (a copy where links are refused), the ".tmp" is
// renamed over the path in one atomic step, the directory is fsynced, and the
// ".bak" is removed. A crash at any point therefore leaves either the old or
// the new file at the path. A ".bak" found without its main file (left by an
// older writer that renamed the main file away first) is still read.

#include "platform/replaceable.h"

#include "platform/secret_bytes.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

// "profiles" in the application-support directory.
QString profilesDirPath();
QString profileBinPath(qint64 profileId);
QString profileRawBinPath(qint64 profileId);
// The legacy plaintext document "<id>.yaml".
QString profileYamlPath(qint64 profileId);

// Replaces path with bytes as described above. Throws StorageError
// (file system) with the OS's text. When only the removal of the backup
// fails, the new content is in place and the error is still raised.
QCoro::Task<void> writeProfileFileAtomically(QString path, QByteArray bytes);

struct StoredProfileCipher
{
    QByteArray cipher;
    // The file the bytes came from: the path itself or its ".bak".
    QString path;
    bool fromBackup = false;
};

// The sealed bytes at path, or, when nothing is at path, those of its ".bak"
// if they open under storageKey. Nothing when neither is there. Throws
// StorageError (file system) when a file is there but cannot be read.
QCoro::Task<std::optional<StoredProfileCipher>> readStoredProfileCipher(QString path, SecretBytes storageKey);

// The points of a replace at which a test may stop it, as a crash would:
// nothing after the point runs and nothing is cleaned up.
enum class ProfileWriteStep { tempWritten, backupKept, replaced, backupRemoved };
// The hook gets the step and the path written; it returns false to stop
// there. It runs on a worker thread.
using ProfileWriteCrashHook = std::function<bool(ProfileWriteStep, const QString &path)>;
inline Replaceable<ProfileWriteCrashHook> &profileWriteCrashHook() { return processWideSlot<ProfileWriteCrashHook>(); }

} // namespace bw
