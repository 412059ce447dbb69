#pragma once

// Lists one directory within a time budget and fixed count limits, so that a
// clean-up step on a huge or hanging directory still ends on time and only
// ever touches the exact paths it collected.

#include "models/records/enums_storage.h"
#include "models/values/record.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr qint64 kBoundedScanLimit = 4096;
inline constexpr qint64 kBoundedMatchLimit = 256;

struct DirectoryEntry
{
    QString path;
    // A regular file (through a symlink when links are followed).
    bool isFile = false;
};

// The entries of one directory, not recursive, as a listing delivers them.
struct DirectoryListing
{
    enum class Failure { none, start, midway };
    QList<DirectoryEntry> entries;
    Failure failure = Failure::none;
    // The directory (or a parent) does not exist.
    bool notFound = false;
    QString error;
};

// A listing to use in place of the file system's (tests, callers that
// already hold one).
using DirectoryLister = std::function<QCoro::Task<DirectoryListing>()>;
// Whether a file is wanted; may throw, which ends the collection as error.
using FilePredicate = std::function<bool(const QString &path)>;

struct BoundedFileCollection
{
    QStringList files;
    qint64 scanned = 0;
    BoundedFileCollectionStopReason stopReason = BoundedFileCollectionStopReason::completed;
};

// At most 4096 entries are scanned and 256 files collected. A missing
// directory is an empty, completed collection; a budget under 1 µs collects
// nothing and reports timeout without touching the directory. Never fails:
// problems are logged under tag and label and end the collection early.
QCoro::Task<BoundedFileCollection> collectFilesBounded(QString directory, FilePredicate predicate, QString label,
                                                       std::optional<DirectoryLister> replacementListing,
                                                       QString tag, Duration budget, bool followLinks = true);

// The file system's listing of a directory; reads at most maxEntries entries.
DirectoryListing listDirectory(const QString &directory, bool followLinks, qint64 maxEntries);

} // namespace bw
