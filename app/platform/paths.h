#pragma once

#include "platform/io_result.h"
#include "platform/replaceable.h"

#include <QString>

namespace bw {

// All paths the application uses come from here. In the product the root is
// the per-user application data location; tests point it at a temporary
// directory, so nothing a test does touches the user's data.
class Paths
{
public:
    // The application-support directory: database, profiles, logs, markers.
    static QString appSupportDir();
    // A directory for temporary files of the app (not necessarily private).
    static QString tempDir();
    static QString downloadsDir();
    static QString cacheDir();
    // The folder holding the running executable (the core lies next to it).
    static QString executableDir();

    // The root tests put in place: every directory above then lies below it.
    // An empty root means the standard locations.
    static Replaceable<QString> &testRoot() { return processWideSlot<QString, Paths>(); }
};

// Creates dir (and its parents) if missing and makes sure it is a directory
// owned by this user, not a symlink, with mode 0700.
IoResult ensurePrivateDir(const QString &dir);
// Checks the same without creating or changing anything.
IoResult checkPrivateDir(const QString &dir);

// Writes a new file with mode 0600, created exclusively (O_EXCL|O_NOFOLLOW).
IoResult writeNewPrivateFile(const QString &path, const QByteArray &data);

// Replaces path atomically: writes a temp file beside it, fsyncs, renames over
// path and fsyncs the directory. The file gets mode 0600 when privateFile.
// On failure the old file is untouched and the error is the OS's own text.
IoResult atomicReplace(const QString &path, const QByteArray &data, bool privateFile = true);

} // namespace bw
