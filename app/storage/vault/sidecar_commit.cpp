/*
 * Publishes a sidecar by writing a candidate and renaming it, with both waits and the preceding
 * directory listing drawing on one time budget. Each disk operation runs detached and reports into
 * a PendingIo, so a timeout ends the waiting but not the operation, and cleanup for a late finish
 * is attached to that same object. Older sidecars are listed before publishing and deleted only
 * after it succeeds, so a failed commit leaves them alone. Write and rename failures come back as
 * false, not as exceptions.
 */
#include "storage/vault/sidecar_commit.h"

#include "models/records/app_log.h"
#include "models/values/enum_support.h"
#include "platform/background.h"
#include "platform/with_timeout.h"
#include "storage/files/bounded_file_collection.h"
#include "storage/files/storage_error.h"
#include "storage/files/vault_file_ops.h"
#include "storage/vault/vault_sidecar.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace bw {

namespace {

const QString kTag = QStringLiteral("[vault-persistent]");

// The blocking call runs in the background on its own copies of the paths. POSIX rename replaces
// an existing target in one step, so a reader sees either the old file or the complete new one.
QCoro::Task<IoResult> renameOnDisk(QString from, QString to)
{
    auto job = [from, to] {
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
            return IoResult::success();
        // Read at once, since building the message may call library functions that overwrite
        // errno.
        const int err = errno;
        return IoResult::failure(
            QStringLiteral("cannot rename %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(err))));
    };
    co_return co_await runInBackground(std::move(job));
}

// A late rename outlives the call that started it and even the test's
// override, so its own frame keeps the hook it runs in alive.
QCoro::Task<IoResult> renameThroughHook(SidecarRename hook, QString from, QString to)
{
    co_return co_await hook(from, to);
}

// Turns an exception into a failed IoResult, so whoever waits on pending gets an answer in that
// case too. The caller's copy of pending and the one in this frame refer to the same result.
QCoro::Task<void> drive(PendingIo pending, QCoro::Task<IoResult> operation)
{
    try {
        pending.complete(co_await operation);
    } catch (...) {
        pending.complete(IoResult::failure(exceptionText(std::current_exception())));
    }
}

// Gives withTimeout a task of its own to abandon, while pending and the operation behind it live
// on.
QCoro::Task<IoResult> awaitPending(PendingIo pending)
{
    co_return co_await pending;
}

PendingIo startWrite(const QString &path, const QByteArray &bytes)
{
    PendingIo pending;
    // The returned task is dropped on purpose: a QCoro task starts at once and its coroutine runs
    // on without the task object. The result is reached through pending.
    drive(pending, vaultFileOps().write(path, bytes, FileWriteMode::createOrTruncate, false));
    return pending;
}

PendingIo startRename(const QString &from, const QString &to)
{
    PendingIo pending;
    // The hook is read once, when the rename starts; replacing it later does not affect a rename
    // under way.
    const SidecarRename hook = sidecarRenameHook().current();
    drive(pending, hook ? renameThroughHook(hook, from, to) : renameOnDisk(from, to));
    return pending;
}

// Uses the whole budget, not the rest: with 2000 ms in total and 300 ms left, the text is made
// from 2000 ms.
QString budgetText(const TimeBudget &budget)
{
    return durationText(budget.total);
}

// The candidate first, then the ready file.
QCoro::Task<void> deleteBoth(QString candidate, QString ready, QString prefix)
{
    co_await deleteSidecar(candidate, prefix + QStringLiteral("-candidate"));
    co_await deleteSidecar(ready, prefix + QStringLiteral("-ready"));
}

// Started without being awaited, so it owns its list. deleteSidecar logs its own failures, which
// lets the loop go on to the next path.
QCoro::Task<void> pruneGenerations(QStringList paths)
{
    for (const QString &path : std::as_const(paths))
        co_await deleteSidecar(path, QStringLiteral("superseded-generation"));
}

// Returns true only when write and rename both ended in time and the owner test still passed after
// the rename. Ownership and budget are asked again after suspensions, because either can change
// while the coroutine waits.
QCoro::Task<bool> writeAndPublish(TimeBudget budget, QByteArray bytes, QString readyPath, OwnerCheck stillOwner)
{
    auto owned = [&stillOwner] { return !stillOwner || stillOwner(); };
    // Nothing has been named or written yet, so there is only the buffer to wipe.
    if (remainingBudgetMs(budget) <= 0) {
        zeroBytes(bytes);
        co_return false;
    }
    // Declared outside the try block so the cleanup at the end can tell whether a name was ever
    // made.
    QString candidate;
    try {
        candidate = vaultPendingPathFor(readyPath);
        const PendingIo write = startWrite(candidate, bytes);
        // Two levels of result: an empty optional means the wait timed out, while a held IoResult
        // tells whether the finished write succeeded.
        const std::optional<IoResult> written = co_await withTimeout(awaitPending(write), remainingBudgetMs(budget));
        if (!written) {
            warn(kTag + QStringLiteral(" sidecar candidate write timed out path=") + readyPath +
                 QStringLiteral(" candidate=") + candidate + QStringLiteral(" budget=") + budgetText(budget) +
                 QStringLiteral(": write still running after the budget"));
            // Runs once the late write has ended, whether it succeeded or not. Deleting earlier
            // could miss a file the writer has yet to create, and the writer may still be reading
            // the bytes, so the wipe is left to this action as well.
            afterSettled(write, [bytes, candidate](const IoResult &late) mutable {
                if (!late)
                    warn(kTag + QStringLiteral(" late writer settle failed candidate=") + candidate +
                         QStringLiteral(": ") + late.error);
                zeroBytes(bytes);
                deleteSidecar(candidate, QStringLiteral("late-writer-candidate"));
            });
            co_return false;
        }
        if (!*written)
            throw StorageError(StorageError::Kind::fileSystem, written->error);
        // Only the candidate exists at this point, so it alone has to go.
        if (!owned()) {
            deleteSidecar(candidate, QStringLiteral("writer-owner-lost"));
            zeroBytes(bytes);
            co_return false;
        }
        // Keeps a rename from being started when no time is left to wait for it.
        if (remainingBudgetMs(budget) <= 0) {
            deleteSidecar(candidate, QStringLiteral("writer-budget-spent"));
            zeroBytes(bytes);
            co_return false;
        }

        const PendingIo rename = startRename(candidate, readyPath);
        const std::optional<IoResult> renamed = co_await withTimeout(awaitPending(rename), remainingBudgetMs(budget));
        if (!renamed) {
            warn(kTag + QStringLiteral(" sidecar publish timed out candidate=") + candidate + QStringLiteral(" ready=") +
                 readyPath + QStringLiteral(" budget=") + budgetText(budget) +
                 QStringLiteral(": rename still running after the budget"));
            // The file may be under either name now, so both are deleted. If the rename lands
            // after this pass has looked at the ready name, that file would stay, which is why
            // both are deleted again once the rename has settled.
            deleteBoth(candidate, readyPath, QStringLiteral("publish-timeout-immediate"));
            afterSettled(rename, [candidate, readyPath](const IoResult &late) {
                if (!late)
                    warn(kTag + QStringLiteral(" late publish settle failed candidate=") + candidate +
                         QStringLiteral(" ready=") + readyPath + QStringLiteral(": ") + late.error);
                deleteBoth(candidate, readyPath, QStringLiteral("publish-timeout-settled"));
            });
            zeroBytes(bytes);
            co_return false;
        }
        // Joins the error path below, which removes both names.
        if (!*renamed)
            throw StorageError(StorageError::Kind::fileSystem, renamed->error);
        // The ready file is already visible to readers here, so a lost owner means taking it back.
        if (!owned()) {
            deleteSidecar(readyPath, QStringLiteral("publish-owner-lost"));
            zeroBytes(bytes);
            co_return false;
        }
        zeroBytes(bytes);
        co_return true;
    } catch (...) {
        warn(kTag + QStringLiteral(" sidecar write/publish failed path=") + readyPath + QStringLiteral(" candidate=") +
             candidate + QStringLiteral(": ") + exceptionText(std::current_exception()));
    }
    // Reached only through the handler above, as each path through the try block returns or
    // throws.
    if (!candidate.isEmpty())
        deleteBoth(candidate, readyPath, QStringLiteral("writer-error"));
    zeroBytes(bytes);
    co_return false;
}

} // namespace

// Takes both strings by value because several callers start it and drop the task; the frame must
// then own them.
QCoro::Task<void> deleteSidecar(QString path, QString reason)
{
    try {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            co_return;
        const FileRemoveResult removed = co_await vaultFileOps().remove(path);
        if (removed.removed())
            co_return;
        // Gone but not removed by this call means something else deleted the file first, which is
        // logged as information and not as a failure.
        if (removed.gone()) {
            appLog(kTag + QStringLiteral(" sidecar already absent during cleanup reason=") + reason +
                       QStringLiteral(" path=") + path,
                   LogLevel::info);
            co_return;
        }
        warn(kTag + QStringLiteral(" sidecar cleanup failed reason=") + reason + QStringLiteral(" path=") + path +
             QStringLiteral(": ") + removed.error);
    } catch (...) {
        warn(kTag + QStringLiteral(" sidecar cleanup failed reason=") + reason + QStringLiteral(" path=") + path +
             QStringLiteral(": ") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<bool> commitReadySidecar(TimeBudget budget, QByteArray sidecar, QString readyPath, qint64 profileId,
                                     OwnerCheck stillOwner)
{
    QStringList snapshot;
    // With no time left the listing is skipped, but writeAndPublish is still called: it wipes the
    // bytes and returns false.
    if (remainingBudgetMs(budget) > 0) {
        const QString directory = QFileInfo(readyPath).path();
        const QString keep = readyPath;
        // Matches this profile's sidecars except the one about to be published, so pruning can't
        // delete the new ready file.
        FilePredicate predicate = [keep, profileId](const QString &path) {
            return path != keep && isProfileSidecarName(QFileInfo(path).fileName(), profileId);
        };
        // The listing spends the shared budget: if it takes 1000 of 3000 ms, 2000 ms remain for
        // write and rename.
        const BoundedFileCollection collected =
            co_await collectFilesBounded(directory, std::move(predicate),
                                         QStringLiteral("generation snapshot profileId=") + QString::number(profileId),
                                         std::nullopt, kTag, remainingBudget(budget), false);
        switch (collected.stopReason) {
        case BoundedFileCollectionStopReason::timeout:
        case BoundedFileCollectionStopReason::error:
            warn(kTag + QStringLiteral(" generation snapshot unavailable; skip prune profileId=") +
                 QString::number(profileId) + QStringLiteral(" keep=") + readyPath + QStringLiteral(" reason=") +
                 toQString(memberName(collected.stopReason)));
            break;
        // A listing cut short by a limit is still usable, since each collected path matched the
        // predicate; the sidecars it did not reach simply stay. After a timeout or an error
        // nothing is pruned.
        case BoundedFileCollectionStopReason::scanLimit:
        case BoundedFileCollectionStopReason::matchLimit:
            warn(kTag + QStringLiteral(" generation snapshot bounded early; prune only collected exact paths profileId=") +
                 QString::number(profileId) + QStringLiteral(" keep=") + readyPath + QStringLiteral(" scanned=") +
                 QString::number(collected.scanned) + QStringLiteral(" matched=") +
                 QString::number(collected.files.size()));
            snapshot = collected.files;
            break;
        case BoundedFileCollectionStopReason::completed:
            snapshot = collected.files;
            break;
        }
    }
    const bool published = co_await writeAndPublish(budget, std::move(sidecar), readyPath, std::move(stillOwner));
    // Not awaited, so the caller gets its result without waiting for old files to be deleted.
    if (published && !snapshot.isEmpty())
        pruneGenerations(snapshot);
    co_return published;
}

} // namespace bw
