/*
 * Gathers facts about app bundles and running copies, asks other copies to come forward, and moves
 * a prepared bundle into place. Bundle identity is the thread through it: the identifier read from
 * the own bundle is compared with those in the registry and in the install folders. The registry
 * side yields running copies, whose paths feed scanInstalledCopies(), while requestReopen() talks
 * to a copy over its local socket. Failures become fixed values, log lines or status maps. The
 * functions share no mutable state, so the disk may change between two calls, and atomicReplace()
 * therefore leaves the last no-overwrite check to the kernel.
 */
#include "install_location_probe.h"

#include "app_entry.h"
#include "bundle_info.h"
#include "host_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSet>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace bw::host {

namespace {

// A copy that does not answer its reopen socket in this time counts as failed.
constexpr int kReopenLimitMs = 2000;
// How long a reopen request may take to go out before the asking copy goes on.
constexpr int kReopenWriteLimitMs = 500;

const QString kInfoKeyIdentifier = QStringLiteral("CFBundleIdentifier");
const QString kInfoKeyVersion = QStringLiteral("CFBundleVersion");
const QString kInfoKeyName = QStringLiteral("CFBundleName");
// Marks unfinished moves by name. The scan reports such entries but does not remove them.
const QString kStaleTempPrefix = QStringLiteral(".qzt-move.");

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// The item itself, not what a final link points to.
std::optional<struct stat> linkStatus(const QString &path)
{
    struct stat st{};
    // An empty path and any lstat error both give no value, so callers cannot tell a missing item
    // from an unreachable one.
    if (path.isEmpty() || ::lstat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

// Follows links, as an existence test of the file manager does.
bool itemExists(const QString &path)
{
    struct stat st{};
    // A link whose target is gone counts as not existing here, while linkStatus() still sees the
    // link itself.
    return !path.isEmpty() && ::stat(native(path).constData(), &st) == 0;
}

// The platform's names for the kinds of file an item can be.
QString fileTypeName(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("NSFileTypeDirectory");
    if (S_ISREG(mode))
        return QStringLiteral("NSFileTypeRegular");
    // Can only match because the modes passed in come from lstat; stat would have followed the
    // link.
    if (S_ISLNK(mode))
        return QStringLiteral("NSFileTypeSymbolicLink");
    if (S_ISCHR(mode))
        return QStringLiteral("NSFileTypeCharacterSpecial");
    if (S_ISBLK(mode))
        return QStringLiteral("NSFileTypeBlockSpecial");
    if (S_ISSOCK(mode))
        return QStringLiteral("NSFileTypeSocket");
    // Kinds without a test above, such as a FIFO, end here.
    return QStringLiteral("NSFileTypeUnknown");
}

QString osErrorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool readOnlyByStatvfs(const QString &path)
{
    struct statvfs vfs{};
    // A failed query reads as "not read-only", so a path that cannot be examined does not raise
    // the flag.
    if (::statvfs(native(path).constData(), &vfs) != 0)
        return false;
    return (vfs.f_flag & ST_RDONLY) != 0;
}

bool sameIdentifier(const std::optional<QString> &a, const std::optional<QString> &b)
{
    // Two absent identifiers are equal and an absent one never equals a present one; the values
    // are compared only when both exist.
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

QVariantMap replaceResult(const InstallLocationContext &context, const QString &status, const QString &error)
{
    // Used for the refused and failed outcomes, so each of them leaves a log line along with its
    // reply.
    context.writeLog(QStringLiteral("[install-location] atomicReplace %1: %2").arg(status, error));
    return QVariantMap{{QStringLiteral("status"), status}, {QStringLiteral("error"), error}};
}

// Entry names in the order the folder gives them, or the listing's error.
struct Listing
{
    // If reading breaks off halfway, names holds the part already read while error is set; check
    // error before using names.
    QStringList names;
    int error = 0;
};

Listing listFolder(const QString &folder)
{
    Listing listing;
    DIR *dir = ::opendir(native(folder).constData());
    if (dir == nullptr) {
        listing.error = errno;
        return listing;
    }
    // readdir() returns null both at the end and on an error, and only errno tells them apart, so
    // it must be zero before each call.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            listing.names.append(name);
        // Decoding and appending may have touched errno. Without this reset a complete listing
        // could be reported as an error.
        errno = 0;
    }
    // Read before closedir(), which can overwrite errno.
    if (errno != 0)
        listing.error = errno;
    ::closedir(dir);
    return listing;
}

} // namespace

InstallLocationContext InstallLocationContext::fromProcess(const QString &runtimeDir)
{
    InstallLocationContext context;
    context.roots = installRootsFromEnvironment();
    // The host:: prefix is needed: inside this struct the plain name finds the data member, not
    // the function.
    context.ownBundlePath = host::ownBundlePath(qEnvironmentVariable(kOwnBundleEnvironmentVariable),
                                                QCoreApplication::applicationFilePath());
    const QString runtime = runtimeDir.isEmpty() ? qEnvironmentVariable("XDG_RUNTIME_DIR") : runtimeDir;
    // A relative or missing runtime folder leaves runtimeFolder empty, which turns the registry
    // off instead of placing it relative to the working directory.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        context.runtimeFolder = QDir(runtime).filePath(QLatin1String(host_names::kRuntimeDirName));
    return context;
}

void InstallLocationContext::writeLog(const QString &line) const
{
    // Through the channel this is called from both threads, by the replace on the worker and by
    // reopen requests on the calling thread, so a log function set here has to cope with that.
    if (log)
        log(line);
    else
        hostLog(line);
}

QString ownBundlePath(const QString &setting, const QString &executablePath)
{
    if (!setting.isEmpty())
        return standardizedPath(setting);
    // For /Applications/Foo.app/Contents/MacOS/foo this gives .../Contents/MacOS, then
    // .../Contents, then /Applications/Foo.app, and the three names match. For /opt/foo/bin/foo
    // the folder is bin, so the answer is /opt/foo/bin.
    const QString exeDir = deletingLastPathComponent(standardizedPath(executablePath));
    const QString contents = deletingLastPathComponent(exeDir);
    const QString bundle = deletingLastPathComponent(contents);
    // All three levels have to match, case included; an executable elsewhere inside a bundle gets
    // its own folder as the answer.
    if (lastPathComponent(exeDir) == QLatin1String("MacOS") && lastPathComponent(contents) == QLatin1String("Contents") &&
        pathExtension(bundle) == QLatin1String("app"))
        return bundle;
    return exeDir;
}

QString candidateIdentityText(CandidateIdentity identity)
{
    // There is no default branch, so a compiler that checks switches can point out a new
    // enumerator. A value outside the list reads as unreadable.
    switch (identity) {
    case CandidateIdentity::sameBundle:
        return QStringLiteral("sameBundle");
    case CandidateIdentity::differentBundle:
        return QStringLiteral("differentBundle");
    case CandidateIdentity::absent:
        return QStringLiteral("absent");
    case CandidateIdentity::unreadable:
        break;
    }
    return QStringLiteral("unreadable");
}

QVariantMap InstallLocationProbe::probeMap(const InstallLocationContext &context)
{
    const QString bundle = context.ownBundlePath;
    // The context's function, when set, replaces the statvfs check completely.
    const bool readOnly = context.isReadOnlyVolume ? context.isReadOnlyVolume(bundle) : readOnlyByStatvfs(bundle);
    return QVariantMap{
        {QStringLiteral("isDevBuild"), isDevBuild(context)},
        {QStringLiteral("bundleResolves"), bundleResolves(bundle)},
        {QStringLiteral("isNested"), isNested(bundle)},
        {QStringLiteral("isReadOnlyVolume"), readOnly},
        // No translocation here: a copy run from a read-only place shows as
        // read-only, which the application treats the same way.
        {QStringLiteral("isTranslocated"), false},
    };
}

bool InstallLocationProbe::isDevBuild(const InstallLocationContext &context)
{
    // The slashes on both sides make this match whole folder names: /home/u/DerivedData/Foo.app is
    // a dev build, /home/u/MyDerivedData/Foo.app is not.
    return context.ownBundlePath.contains(QLatin1String("/DerivedData/")) ||
           context.ownBundlePath.contains(QLatin1String("/Build/Products/"));
}

bool InstallLocationProbe::bundleResolves(const QString &bundlePath)
{
    // Only the presence of the property list is tested; a damaged one still resolves.
    return pathExtension(bundlePath) == QLatin1String("app") && itemExists(infoPlistPath(bundlePath));
}

bool InstallLocationProbe::isNested(const QString &bundlePath)
{
    // Starts at the parent, so the bundle's own .app does not count. /A.app/Contents/B.app climbs
    // to /A.app/Contents, then /A.app, and gives true; /Applications/B.app climbs to
    // /Applications, then the root, and gives false.
    QString current = deletingLastPathComponent(bundlePath);
    if (current == QLatin1String("/"))
        return false;
    while (true) {
        if (current.isEmpty())
            return false;
        if (pathExtension(current) == QLatin1String("app"))
            return true;
        const QString parent = deletingLastPathComponent(current);
        // Ends the climb if a path has no shorter parent, which would otherwise loop forever.
        if (parent == current)
            return false;
        current = parent;
        if (current == QLatin1String("/"))
            return false;
    }
}

std::optional<QString> InstallLocationProbe::ownIdentifier(const InstallLocationContext &context)
{
    // Read from disk at each call, so the answer follows the bundle now at that path, even if it
    // was replaced after this copy started.
    return rawBundleId(context.ownBundlePath);
}

std::optional<QString> InstallLocationProbe::rawBundleId(const QString &appPath)
{
    return bundleText(appPath, kInfoKeyIdentifier);
}

qint64 InstallLocationProbe::build(const QString &appPath)
{
    const auto version = bundleText(appPath, kInfoKeyVersion);
    // A bundle without a version gets build 0, the same value probeCandidate() uses when it does
    // not look.
    return version ? parseBuildNumber(*version) : 0;
}

CandidateIdentity InstallLocationProbe::identity(const QString &appPath, const QString &identifier)
{
    // Existence comes first, so that absent means nothing is there and unreadable means something
    // is there without an identifier to read.
    if (!itemExists(appPath))
        return CandidateIdentity::absent;
    const auto read = rawBundleId(appPath);
    if (!read)
        return CandidateIdentity::unreadable;
    return *read == identifier ? CandidateIdentity::sameBundle : CandidateIdentity::differentBundle;
}

QVariantMap InstallLocationProbe::probeCandidate(const InstallLocationContext &context,
                                                 const std::optional<QString> &path, bool running)
{
    const auto facts = [](CandidateIdentity identity, qint64 build, bool running) {
        return QVariantMap{{QStringLiteral("identity"), candidateIdentityText(identity)},
                           {QStringLiteral("build"), build},
                           {QStringLiteral("running"), running}};
    };
    // With no path there is nothing that could be running, so the flag passed in is ignored.
    if (!path)
        return facts(CandidateIdentity::absent, 0, false);
    // A link is not followed: it is reported as unreadable with build 0, whatever it points to,
    // but keeps the running flag. Only the last path component is tested; links higher up are
    // followed.
    if (const auto st = linkStatus(*path); st && S_ISLNK(st->st_mode))
        return facts(CandidateIdentity::unreadable, 0, running);
    const QString own = ownIdentifier(context).value_or(QString());
    return facts(identity(*path, own), build(*path), running);
}

QStringList InstallLocationProbe::runningSiblingPaths(const InstallLocationContext &context)
{
    const auto own = ownIdentifier(context);
    QStringList paths;
    for (const RunningCopy &copy : RunningCopyRegistry(context.runtimeFolder).others()) {
        // Standardised here because the scan compares these paths as text with its own
        // standardised ones.
        if (sameIdentifier(copy.identifier, own))
            paths.append(standardizedPath(copy.bundlePath));
    }
    return paths;
}

std::optional<RunningCopy> InstallLocationProbe::runningAppAtPath(const InstallLocationContext &context,
                                                                  const QString &path)
{
    const auto own = ownIdentifier(context);
    // Needed because two absent optionals compare equal: without it, a copy with no identifier
    // would match any other copy that has none. runningSiblingPaths() accepts that match on
    // purpose, this lookup does not.
    if (!own)
        return std::nullopt;
    const QString target = standardizedPath(path);
    for (const RunningCopy &copy : RunningCopyRegistry(context.runtimeFolder).others()) {
        // Both sides are standardised, so two spellings of one path still match. The first match
        // in registry order is returned.
        if (standardizedPath(copy.bundlePath) == target && copy.identifier == own)
            return copy;
    }
    return std::nullopt;
}

bool InstallLocationProbe::activateOtherInstance(const InstallLocationContext &context)
{
    const auto own = ownIdentifier(context);
    if (!own)
        return false;
    // The list is complete before the first request goes out, as each request may block for a
    // while.
    QList<RunningCopy> matching;
    for (const RunningCopy &copy : RunningCopyRegistry(context.runtimeFolder).others()) {
        if (copy.identifier == own)
            matching.append(copy);
    }
    for (const RunningCopy &copy : matching)
        requestReopen(context, copy);
    // Says that copies were found and asked, not that any of them answered.
    return !matching.isEmpty();
}

// Sends one line to the copy's socket and hands the rest to signals: the answer, a close, an error
// or the time limit all end in finish(), which logs and cleans up once. The calling thread has to
// keep its event loop running for the answer to be read, but the request itself goes out before
// this returns.
void InstallLocationProbe::requestReopen(const InstallLocationContext &context, const RunningCopy &copy)
{
    const qint64 expected = copy.pid;
    const QString socketPath = QDir(context.runtimeFolder).filePath(host_names::instanceSocketName(expected));
    // Has no parent and outlives this call; finish() is what releases it.
    auto *socket = new QLocalSocket;
    // A child of the socket, so the timer goes away with it and cannot fire afterwards.
    auto *limit = new QTimer(socket);
    // Shared by the copies of finish() held in the connections, so the first outcome wins. It also
    // stops re-entry, because the abort() below can emit disconnected while finish() is still
    // running.
    auto done = std::make_shared<bool>(false);
    const auto finish = [socket, done, context, expected](const QString &failure) {
        if (*done)
            return;
        *done = true;
        // An empty failure means that a full line is waiting to be read. The copy answers with its
        // process id: for expected 4242, "4242" is a success and logs nothing, "4250" logs that
        // the reopen landed elsewhere, and text that is no number logs a failure.
        if (failure.isEmpty()) {
            bool ok = false;
            const qint64 answered = socket->readLine().trimmed().toLongLong(&ok);
            if (!ok)
                context.writeLog(
                    QStringLiteral("[install-location] reopen failed pid=%1: no answer from the copy").arg(expected));
            else if (answered != expected)
                context.writeLog(
                    QStringLiteral("[install-location] reopen landed pid=%1, expected %2").arg(answered).arg(expected));
        } else {
            context.writeLog(QStringLiteral("[install-location] reopen failed pid=%1: %2").arg(expected).arg(failure));
        }
        socket->abort();
        // Deleted later, not here: this runs inside the socket's own signals, and possibly inside
        // the waits at the end of requestReopen(), which still use the socket.
        socket->deleteLater();
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, finish] {
        // An answer may arrive in pieces; until the line end is there, nothing happens and the
        // next readyRead tries again.
        if (socket->canReadLine())
            finish({});
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, finish] {
        // A copy may answer and close at once, so a line already buffered still counts as the
        // answer.
        finish(socket->canReadLine() ? QString() : QStringLiteral("closed without an answer"));
    });
    QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [socket, finish](QLocalSocket::LocalSocketError) {
        // An error can also follow a complete answer, for instance when the peer closes; the
        // buffered line wins over the error text.
        finish(socket->canReadLine() ? QString() : socket->errorString());
    });
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, socket, [finish] { finish(QStringLiteral("no answer in time")); });
    // The first line says what is asked: the plain reopen, or the link this
    // start came with, which the running copy then opens.
    const QByteArray request = context.handOverLink.isEmpty()
                                   ? QByteArrayLiteral("reopen\n")
                                   : QByteArrayLiteral("link ") + context.handOverLink.toUtf8() + '\n';
    // Started before the connect, so the 2000 ms cover connecting, sending and waiting for the
    // answer together.
    limit->start(kReopenLimitMs);
    socket->connectToServer(socketPath);
    // A second start asks and then ends at once, so the request is on its way
    // before this returns, not on a later turn of the loop. A local connect
    // and a one-line write take no time unless the copy is gone.
    if (socket->waitForConnected(kReopenWriteLimitMs)) {
        // Both waits are capped at 500 ms, so one copy holds the caller for about a second at
        // worst. If the connect fails, nothing is written and the error handler or the timer ends
        // the request.
        socket->write(request);
        socket->waitForBytesWritten(kReopenWriteLimitMs);
    }
}

QString InstallLocationProbe::canonicalBundleDirName(const InstallLocationContext &context)
{
    const auto name = bundleText(context.ownBundlePath, kInfoKeyName);
    // The name becomes one folder entry, so it must not be empty or hold a slash or a null
    // character. "Foo" gives Foo.app; a name like "A/B" falls back to the folder name the bundle
    // has now.
    if (name && !name->isEmpty() && !name->contains(QLatin1Char('/')) && !name->contains(QChar(0)))
        return *name + QStringLiteral(".app");
    return lastPathComponent(context.ownBundlePath);
}

QVariantMap InstallLocationProbe::scanInstalledCopies(const InstallLocationContext &context,
                                                      const QStringList &runningSiblingPaths)
{
    const QString canonical = canonicalBundleDirName(context);
    const QString own = ownIdentifier(context).value_or(QString());

    QVariantMap dirErrors;
    QVariantList candidates;
    QStringList staleTemps;
    QSet<QString> candidatePaths;

    // The order matters: index 0 is the main applications folder, and underApplications is derived
    // from that index below.
    QStringList folders{context.roots.applicationsDir};
    if (!context.roots.userApplicationsDir.isEmpty())
        folders.append(context.roots.userApplicationsDir);
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString &folder = folders.at(i);
        const Listing listing = listFolder(folder);
        if (listing.error != 0) {
            // A folder that does not exist is normal and is skipped silently. One that exists but
            // cannot be listed is recorded, for example "cannot list /Applications: Permission
            // denied (errno 13)", and turns the status to partial.
            if (itemExists(folder))
                dirErrors.insert(folder, QStringLiteral("cannot list %1: %2 (errno %3)")
                                             .arg(folder, osErrorText(listing.error))
                                             .arg(listing.error));
            // Also drops names read before an error, so a half-read folder adds no candidates.
            continue;
        }
        for (const QString &name : listing.names) {
            // Tested before the .app ending, so a leftover whose name also ends in .app is not
            // offered as an installed copy.
            if (name.startsWith(kStaleTempPrefix)) {
                staleTemps.append(appendingPathComponent(folder, name));
                continue;
            }
            if (!name.endsWith(QLatin1String(".app")))
                continue;
            const QString path = appendingPathComponent(folder, name);
            // Links are passed over, so a bundle is not listed again under a link's name.
            if (const auto st = linkStatus(path); st && S_ISLNK(st->st_mode))
                continue;
            // The entry may have gone since the folder was listed.
            if (!itemExists(path))
                continue;
            const auto id = rawBundleId(path);
            // Bundles without a readable identifier and those of other programs are left out
            // silently; this is why identity below can be the fixed sameBundle.
            if (!id || *id != own)
                continue;
            const QString standardized = standardizedPath(path);
            // The standardised path serves for comparing, while the map returns the path as built
            // from the folder and the entry name.
            candidatePaths.insert(standardized);
            candidates.append(QVariantMap{
                {QStringLiteral("path"), path},
                {QStringLiteral("identity"), candidateIdentityText(CandidateIdentity::sameBundle)},
                {QStringLiteral("build"), build(path)},
                {QStringLiteral("running"), runningSiblingPaths.contains(standardized)},
                {QStringLiteral("underApplications"), i == 0},
                {QStringLiteral("isCanonicalName"), name == canonical},
            });
        }
    }
    bool otherInstanceRunning = false;
    for (const QString &sibling : runningSiblingPaths) {
        // A running copy that is not among the candidates runs from somewhere else. With
        // candidates only in /Applications, a sibling at /home/u/Downloads/Foo.app sets this flag,
        // while one at /Applications/Foo.app only sets its candidate's running flag.
        if (!candidatePaths.contains(sibling))
            otherInstanceRunning = true;
    }
    return QVariantMap{
        {QStringLiteral("status"), dirErrors.isEmpty() ? QStringLiteral("ok") : QStringLiteral("partial")},
        {QStringLiteral("dirErrors"), dirErrors},
        {QStringLiteral("candidates"), candidates},
        {QStringLiteral("staleTemps"), staleTemps},
        {QStringLiteral("otherInstanceRunning"), otherInstanceRunning},
    };
}

QVariantMap InstallLocationProbe::atomicReplace(const InstallLocationContext &context, const QString &temp,
                                                const QString &dest)
{
    // Within one folder the move is a single rename with no copying, so dest appears whole or not
    // at all. Neither path is standardised first, so the caller should spell both parents alike.
    if (deletingLastPathComponent(temp) != deletingLastPathComponent(dest))
        return replaceResult(context, QStringLiteral("refused"),
                             QStringLiteral("temp/dest not same-parent (temp=%1 dest=%2)").arg(temp, dest));
    const auto tempStatus = linkStatus(temp);
    if (!tempStatus)
        return replaceResult(context, QStringLiteral("failed"), QStringLiteral("temp missing at commit: %1").arg(temp));
    // The status comes from lstat, so a link to a folder is refused as well: renaming it would put
    // the link at dest, not a bundle.
    if (!S_ISDIR(tempStatus->st_mode))
        return replaceResult(context, QStringLiteral("refused"),
                             QStringLiteral("temp is not a directory (type=%1)").arg(fileTypeName(tempStatus->st_mode)));
    // Any item at dest blocks the move, even a dangling link, since lstat sees the link itself.
    // This check gives a clear reason; the rename below is what enforces the rule.
    if (const auto destStatus = linkStatus(dest))
        return replaceResult(context, QStringLiteral("refused"),
                             QStringLiteral("dest already exists (type=%1); no-clobber, refusing")
                                 .arg(fileTypeName(destStatus->st_mode)));
    if (context.beforeMove)
        context.beforeMove();
    // A plain rename would quietly replace an empty folder that appeared at
    // dest after the check; this one refuses, and where the kernel or the file
    // system does not offer the refusal, the move fails rather than risk it.
    if (::renameat2(AT_FDCWD, native(temp).constData(), AT_FDCWD, native(dest).constData(), RENAME_NOREPLACE) != 0) {
        // Saved at once, because building the message could change errno. If dest appeared after
        // the check, the text ends in "File exists (errno 17)".
        const int err = errno;
        return replaceResult(context, QStringLiteral("failed"),
                             QStringLiteral("moveItem failed: %1 (errno %2)").arg(osErrorText(err)).arg(err));
    }
    // Success carries resultingPath instead of error and writes no log line, so callers have to
    // look at status first.
    return QVariantMap{{QStringLiteral("status"), QStringLiteral("committed")}, {QStringLiteral("resultingPath"), dest}};
}

} // namespace bw::host
