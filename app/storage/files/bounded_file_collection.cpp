/*
 * Reads one directory on a background thread, then filters its entries through the caller's
 * predicate. collectFilesBounded waits for the listing no longer than the budget, and shares a
 * cancel flag with listUntil so that an abandoned listing stops early. Each way out sets a stop
 * reason, and files accepted up to that point stay in the result.
 */
#include "storage/files/bounded_file_collection.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/values/enum_support.h"
#include "platform/background.h"
#include "platform/with_timeout.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace bw {

namespace {

QString osText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// ENOTDIR means that the path or one of its parents is not a directory, which counts as missing
// too.
bool isNotFound(int err)
{
    return err == ENOENT || err == ENOTDIR;
}

// Stops a listing that nobody waits for any more at its next entry.
DirectoryListing listUntil(const QString &directory, bool followLinks, qint64 maxEntries,
                           std::shared_ptr<std::atomic<bool>> cancelled)
{
    DirectoryListing listing;
    const QByteArray native = QFile::encodeName(directory);
    DIR *dir = ::opendir(native.constData());
    if (!dir) {
        // Saved at once, because later calls may overwrite errno.
        const int err = errno;
        listing.failure = DirectoryListing::Failure::start;
        listing.notFound = isNotFound(err);
        listing.error = QStringLiteral("cannot list %1: %2").arg(directory, osText(err));
        return listing;
    }
    const QDir base(directory);
    // Reaching maxEntries or being cancelled ends the loop without a failure. The flag is looked
    // at between entries, so a blocked readdir notices it only after returning.
    while (qint64(listing.entries.size()) < maxEntries && !(cancelled && cancelled->load())) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It must be cleared each time, as the previous entry's stat may have set it.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                const int err = errno;
                listing.failure = DirectoryListing::Failure::midway;
                listing.notFound = isNotFound(err);
                listing.error = QStringLiteral("listing %1 failed: %2").arg(directory, osText(err));
            }
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        DirectoryEntry item;
        item.path = base.filePath(name);
        struct stat st{};
        const QByteArray path = QFile::encodeName(item.path);
        // With lstat a symlink is never a regular file. When the call fails, as for a dangling
        // link, the entry is kept with isFile false and still counts as scanned.
        const int rc = followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
        item.isFile = rc == 0 && S_ISREG(st.st_mode);
        listing.entries.append(std::move(item));
    }
    ::closedir(dir);
    return listing;
}

} // namespace

DirectoryListing listDirectory(const QString &directory, bool followLinks, qint64 maxEntries)
{
    return listUntil(directory, followLinks, maxEntries, nullptr);
}

QCoro::Task<BoundedFileCollection> collectFilesBounded(QString directory, FilePredicate predicate, QString label,
                                                       std::optional<DirectoryLister> replacementListing,
                                                       QString tag, Duration budget, bool followLinks)
{
    BoundedFileCollection result;
    if (budget < std::chrono::microseconds(1)) {
        result.stopReason = BoundedFileCollectionStopReason::timeout;
        co_return result;
    }
    // Rounded up to whole milliseconds: 1500 µs waits 2 ms, and 1 µs waits 1 ms instead of 0.
    const qint64 budgetMs =
        qMax<qint64>(1, qint64(std::chrono::ceil<std::chrono::milliseconds>(budget).count()));

    // Shared ownership, because the worker may still read the flag after this coroutine has
    // returned.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // This lambda is no coroutine itself, so its reference captures are used only before it
    // returns. The background job copies what it needs.
    QCoro::Task<DirectoryListing> listing = [&]() -> QCoro::Task<DirectoryListing> {
        if (replacementListing)
            return (*replacementListing)();
        // One entry past the scan limit tells a full directory from one that
        // holds exactly the limit.
        auto job = [directory, followLinks, cancelled] {
            return listUntil(directory, followLinks, kBoundedScanLimit + 1, cancelled);
        };
        return runInBackground(std::move(job));
    }();
    std::optional<DirectoryListing> listed = co_await withTimeout(std::move(listing), budgetMs);
    // No value means the budget ran out. Nothing listed so far is used, so the result is empty.
    if (!listed) {
        cancelled->store(true);
        result.stopReason = BoundedFileCollectionStopReason::timeout;
        co_return result;
    }

    const QString prefix = tag + QLatin1Char(' ') + label;
    if (listed->failure == DirectoryListing::Failure::start) {
        if (listed->notFound) {
            result.stopReason = BoundedFileCollectionStopReason::completed;
        } else {
            warn(prefix + QStringLiteral(" 启动枚举失败: ") + listed->error);
            result.stopReason = BoundedFileCollectionStopReason::error;
        }
        co_return result;
    }

    for (const DirectoryEntry &entry : std::as_const(listed->entries)) {
        // Checked before counting: with 4096 entries the loop ends normally, while a 4097th stops
        // it here with scanned at 4096.
        if (result.scanned >= kBoundedScanLimit) {
            result.stopReason = BoundedFileCollectionStopReason::scanLimit;
            co_return result;
        }
        // Counted before the file test, so subdirectories use up the scan limit too.
        ++result.scanned;
        if (!entry.isFile)
            continue;
        bool wanted = false;
        try {
            wanted = predicate(entry.path);
        } catch (...) {
            warn(prefix + QStringLiteral(" 文件谓词失败 path=") + entry.path + QStringLiteral(": ") +
                 exceptionText(std::current_exception()));
            result.stopReason = BoundedFileCollectionStopReason::error;
            co_return result;
        }
        if (!wanted)
            continue;
        result.files.append(entry.path);
        // Checked after appending, unlike the scan limit: the 256th match stops the collection
        // even when no entry follows.
        if (qint64(result.files.size()) >= kBoundedMatchLimit) {
            result.stopReason = BoundedFileCollectionStopReason::matchLimit;
            co_return result;
        }
    }

    // Looked at only after the entries read before the failure were filtered, so a limit or
    // predicate error met there decides the stop reason first. A directory that vanished midway
    // counts as completed.
    if (listed->failure == DirectoryListing::Failure::midway) {
        if (listed->notFound) {
            result.stopReason = BoundedFileCollectionStopReason::completed;
        } else {
            warn(prefix + QStringLiteral(" 枚举中止: ") + listed->error);
            result.stopReason = BoundedFileCollectionStopReason::error;
        }
        co_return result;
    }
    result.stopReason = BoundedFileCollectionStopReason::completed;
    co_return result;
}

} // namespace bw
