#pragma once

#include "platform/io_result.h"
#include "platform/replaceable.h"

#include <QString>

#include <sys/types.h>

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
    // Where installed copies live and where disk images mount (settings of
    // platform/install_roots.h); the user's folder is empty without a home.
    static QString applicationsDir();
    static QString userApplicationsDir();
    static QString volumesDir();

    // The root tests put in place: every directory above then lies below it.
    // An empty root means the standard locations.
    static Replaceable<QString> &testRoot() { return processWideSlot<QString, Paths>(); }
};

// Every directory the app makes for its data comes from here: creates dir if
// missing, together with whichever of its parents are missing, each 0700
// (parents that exist are left alone), and makes sure dir is a directory owned
// by this user, not a symlink, with mode 0700. Whoever creates a data
// directory first, the mode is the same.
IoResult ensurePrivateDir(const QString &dir);
// Checks the same without creating or changing anything.
IoResult checkPrivateDir(const QString &dir);

// For files that a library creates itself (the database): makes sure path is
// a regular file of this user with mode 0600 inside a directory prepared by
// ensurePrivateDir. A missing file is created empty when createMissing, else
// left missing; an existing one is narrowed to 0600. Never follows a symlink.
IoResult ensurePrivateFile(const QString &path, bool createMissing = true);

// Writes a new file with mode 0600 (or the given mode, whatever the umask),
// created exclusively (O_EXCL|O_NOFOLLOW).
IoResult writeNewPrivateFile(const QString &path, const QByteArray &data, mode_t mode = 0600);

// Replaces path atomically: writes a temp file beside it, fsyncs, renames over
// path and fsyncs the directory. The file gets mode 0600 when privateFile,
// and then a missing directory is made by ensurePrivateDir.
// On failure the old file is untouched and the error is the OS's own text.
IoResult atomicReplace(const QString &path, const QByteArray &data, bool privateFile = true);

} // namespace bw
