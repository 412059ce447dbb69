#pragma once

// The one-time removal of what the open-source client this app grew from
// left on the Mac: its data folder's contents, its preferences domain and its
// preferences file. It fails closed: whenever it cannot tell what a path is,
// whether that path is our own data, or whether the other client is running,
// it deletes nothing and tries again at the next start. Once it has run to the
// end it is never repeated, even with items left.

#include "models/records/enums_shell.h"
#include "platform/expected.h"
#include "platform/replaceable.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class Preferences;

// The other client's bundle identifier: its preferences domain and the name
// of its folders.
inline constexpr auto legacyBundleId = "org.vornell.desktop";
inline constexpr auto kLegacyScrubDoneKey = "legacy_migration_purge_done_v2";
// pgrep and defaults get this long each.
inline constexpr qint64 kLegacyToolTimeoutMs = 5000;
// Our own core's socket path holds this name, so pgrep's match on the other
// client's name also finds our core.
inline constexpr auto kCoreSocketNamePart = "VornellSocket_";

// HOME/Library/Application Support/<id> and HOME/Library/Preferences/<id>.plist;
// none without HOME (unset or empty).
std::optional<QString> legacyDataDir();
std::optional<QString> legacyPreferencesPlist();

// The file operations of the scrub. Types are read without following links,
// and nothing here follows one: a link is removed as itself.
class LegacyFileSystem
{
public:
    enum class Kind { missing, link, directory, other };
    virtual ~LegacyFileSystem() = default;
    virtual Expected<Kind, QString> kindOf(const QString &path);
    // The path with every link resolved; the path must exist.
    virtual Expected<QString, QString> resolve(const QString &path);
    // Each gives the error text, or none when done.
    virtual std::optional<QString> removeLink(const QString &path);
    virtual std::optional<QString> removeTree(const QString &path);
    virtual std::optional<QString> removeFile(const QString &path);
};
inline Replaceable<LegacyFileSystem *> &installedLegacyFileSystem() { return processWideSlot<LegacyFileSystem *>(); }
LegacyFileSystem &legacyFileSystem();

// Who we are when pgrep lists us besides this process: the core we started
// (its pid while it runs, and the executable it runs from).
struct LegacyScrubContext
{
    std::function<std::optional<qint64>()> corePid;
    QString coreExecutablePath;
};

priv::LegacyDirState probeLegacyDirExists(const QString &dir);
// equalToCurrent when both resolve to one folder or one lies inside the other.
priv::PathComparison compareLegacyWithCurrentDir(const QString &legacyDir, const QString &currentDir);
// True when the entry is gone. recursive: a folder of the list.
bool deleteLegacyEntry(const QString &path, bool recursive = false);
// The preferences domain and file; the number of items left (0 to 2).
QCoro::Task<int> deleteLegacyDefaultsDomain();
// The folder's entries, then the domain and file; the number of items left.
QCoro::Task<int> purgeLegacyDataDir(const QString &dir);
// Whether "pgrep -fl" output lists a process that is neither this one (ownPid)
// nor our core: a line counts when it starts with a pid that is neither, and
// names neither the core's socket nor its executable.
bool pgrepListsOtherClient(const QByteArray &output, qint64 ownPid, const std::optional<qint64> &corePid,
                           const QString &coreExecutablePath);
// A pgrep that does not answer in time counts as running.
QCoro::Task<bool> isUpstreamClientRunning(LegacyScrubContext context);

// One pass; it sets the done key only when it ran to its end or found nothing
// to do. currentDir is the app's own data folder.
QCoro::Task<> legacyScrubOnce(Preferences &prefs, LegacyScrubContext context, QString currentDir);
// legacyScrubOnce with the preference store and the app's data folder; never
// throws.
QCoro::Task<> runLegacyScrub(LegacyScrubContext context = {});

} // namespace bw
