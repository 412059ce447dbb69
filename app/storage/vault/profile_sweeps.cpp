/*
 * Removes a profile's files, the fixed config, handoff residue and managed temp files, with time
 * budgets so that a slow disk cannot stall the sweeps for long. sweepManagedFiles is the shared
 * loop: it collects matching names, optionally checks their age, deletes them and counts the
 * results. deleteProfileFiles uses it for sidecars inside the profile owner lock, and the temp
 * sweeps use it for their directories. cleanupPlaintextResidue chains the fixed config, residue
 * and temp stages on one budget, each stage getting what the earlier ones left.
 */
#include "storage/vault/profile_sweeps.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/with_timeout.h"
#include "storage/vault/handoff_store.h"
#include "storage/files/managed_temp.h"
#include "storage/vault/profile_files.h"
#include "storage/files/storage_error.h"
#include "storage/files/sweep_file_ops.h"
#include "platform/time_budget.h"
#include "storage/vault/vault_sidecar.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace bw {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Less than this remaining counts as a spent budget.
constexpr Duration kOneMicro{1};

qint64 toMs(Duration d)
{
    // Negative durations become 0 and fractions are cut, so 1.9 ms gives 1 and 0.4 ms gives 0.
    // Callers that pass the result to withTimeout raise it to at least 1.
    return std::max<qint64>(0, duration_cast<milliseconds>(d).count());
}

QString errorText(const std::exception &error)
{
    return exceptionText(error) + QStringLiteral("\n");
}

bool notFound(int osError)
{
    // ENOTDIR means a parent component is not a directory, so the path cannot exist either.
    return osError == ENOENT || osError == ENOTDIR;
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Resolves a location within the limit; nothing on time-out.
QCoro::Task<std::optional<QString>> resolveWithin(SweepLocation location, Duration limit)
{
    // A spent limit gives the same empty result as a time-out, without starting the lookup.
    if (limit < kOneMicro)
        co_return std::nullopt;
    co_return co_await withTimeout(sweepFileOps().resolve(location), std::max<qint64>(1, toMs(limit)));
}

} // namespace

QCoro::Task<SweepReport> sweepManagedFiles(QString directory, QString label, Duration minAge, Duration budget,
                                           QString tag, FilePredicate predicate, Duration perFileTimeout)
{
    const TimeBudget total = startTimeBudget(budget);
    if (!predicate)
        predicate = [](const QString &path) { return isManagedTempName(path); };
    SweepReport report;
    DirectoryLister lister = [directory]() { return sweepFileOps().list(directory, true, kBoundedScanLimit); };
    const BoundedFileCollection collected = co_await collectFilesBounded(directory, predicate, label, lister, tag,
                                                                         remainingBudget(total), true);
    report.scanned = collected.scanned;
    // Stopping on time, on the scan limit or on the match limit means files may remain, so each is
    // reported as a hit budget.
    report.hitBudget = collected.stopReason == BoundedFileCollectionStopReason::timeout ||
                       collected.stopReason == BoundedFileCollectionStopReason::scanLimit ||
                       collected.stopReason == BoundedFileCollectionStopReason::matchLimit;

    // Logs and counts one file's failure; the loop then goes on with the next file.
    auto failed = [&](const QString &path, const QString &error) {
        appLog(tag + QStringLiteral(" ") + label + QStringLiteral(" 回收失败 path=") + path +
                   QStringLiteral("(继续其余): ") + error,
               LogLevel::warning);
        ++report.failed;
    };

    for (const QString &path : collected.files) {
        if (remainingBudget(total) < kOneMicro) {
            report.hitBudget = true;
            break;
        }
        // A zero minimum age skips the stat altogether, and files are deleted however new they
        // are.
        if (minAge > Duration::zero()) {
            // One file may use at most its own limit and never more than the total has left: with
            // 300 ms left and a limit of 500 ms, the wait is 300 ms.
            const Duration wait = std::min(remainingBudget(total), perFileTimeout);
            if (wait < kOneMicro) {
                report.hitBudget = true;
                break;
            }
            const std::optional<FileStatResult> status =
                co_await withTimeout(sweepFileOps().stat(path), std::max<qint64>(1, toMs(wait)));
            if (!status) {
                failed(path, QStringLiteral("stat timed out after ") + durationText(wait));
                continue;
            }
            // A file that vanished since the listing counts as deleted, because the goal is
            // reached.
            if (notFound(status->osError)) {
                ++report.deleted;
                continue;
            }
            if (status->osError != 0) {
                failed(path, status->error);
                continue;
            }
            // With a minimum age of 60000 ms, a file modified 50000 ms ago is kept and one of
            // exactly 60000 ms goes on to deletion. A modification time in the future gives a
            // negative age, so that file is kept too.
            if (clock().nowMs() - status->modifiedMs < toMs(minAge)) {
                ++report.tooYoung;
                continue;
            }
        }
        // Measured again because the stat may have used part of the budget.
        const Duration left = remainingBudget(total);
        if (left < kOneMicro) {
            report.hitBudget = true;
            break;
        }
        const Duration wait = std::min(left, perFileTimeout);
        // No result means only that the wait ended. The file is counted as failed because its
        // state is unknown.
        const std::optional<FileRemoveResult> removed =
            co_await withTimeout(sweepFileOps().remove(path), std::max<qint64>(1, toMs(wait)));
        if (!removed)
            failed(path, QStringLiteral("delete timed out after ") + durationText(wait));
        else if (removed->gone())
            ++report.deleted;
        else
            failed(path, removed->error);
    }

    // A sweep that found nothing to act on stays out of the log.
    if (report.deleted > 0 || report.failed > 0 || report.tooYoung > 0 || report.hitBudget)
        appLog(tag + QStringLiteral(" ") + label + QStringLiteral(" 清扫 ") + report.toString());
    co_return report;
}

// Runs under the owner lock so that no queued write of the profile's files interleaves. A caller
// already inside a hold must pass its context, or it would wait behind itself.
QCoro::Task<void> deleteProfileFiles(qint64 profileId, ProfileOwnerContext caller)
{
    auto action = [profileId](ProfileOwnerContext) -> QCoro::Task<void> {
        const QString reason = QStringLiteral("profile-delete");
        // Begin and end must be paired with the same id and reason. The exception is therefore
        // stored, the end mark set, and only then is the error raised again.
        handoffStore().markMutationBegin(profileId, reason);
        std::exception_ptr failure;
        try {
            const QString bin = profileBinPath(profileId);
            const QString raw = profileRawBinPath(profileId);
            // The backups must go too: readStoredProfileCipher would otherwise serve a leftover
            // ".bak" once the main file is gone.
            const QStringList paths{bin,
                                    bin + QStringLiteral(".tmp"),
                                    bin + QStringLiteral(".bak"),
                                    raw,
                                    raw + QStringLiteral(".tmp"),
                                    raw + QStringLiteral(".bak")};
            for (const QString &path : paths) {
                const FileRemoveResult removed = co_await sweepFileOps().remove(path);
                // The first path that cannot be removed ends the deletion, skipping the remaining
                // paths and the sidecar sweep.
                if (!removed.gone())
                    throw StorageError(StorageError::Kind::fileSystem, removed.error, path);
            }
            const QString idText = QString::number(profileId);
            // The report is dropped on purpose of the flow: a sidecar that cannot be deleted is
            // logged by the sweep but does not fail the profile's deletion, unlike the paths
            // above.
            co_await sweepManagedFiles(
                profilesDirPath(), QStringLiteral("profile sidecar cleanup profileId=") + idText, Duration::zero(),
                milliseconds(kSidecarSweepBudgetMs), QStringLiteral("[vault-persistent]"),
                [profileId](const QString &path) { return isProfileSidecarName(fileNameOf(path), profileId); },
                milliseconds(kSidecarSweepPerFileMs));
        } catch (...) {
            failure = std::current_exception();
        }
        handoffStore().markMutationEnd(profileId, reason);
        if (failure)
            std::rethrow_exception(failure);
    };
    co_await runInProfileOwnerQueue(QStringLiteral("delete#") + QString::number(profileId), std::move(action),
                                    caller);
}

// Answers indeterminate when the budget runs out before the removal is submitted; otherwise the
// outcome comes from the handoff lane.
QCoro::Task<FixedOpOutcome> deleteFixedConfig(HandoffStore &store, Duration budget)
{
    if (budget <= Duration::zero())
        co_return FixedOpOutcome::indeterminate;
    const TimeBudget total = startTimeBudget(budget);
    const std::optional<QString> path = co_await resolveWithin(SweepLocation::fixedConfig, budget);
    if (!path) {
        appLog(QStringLiteral("[handoff] deleteFixedConfig 路径解析超时(") + durationText(budget) +
                   QStringLiteral(")→ indeterminate"),
               LogLevel::warning);
        co_return FixedOpOutcome::indeterminate;
    }
    const qint64 leftMs = remainingBudgetMs(total);
    if (leftMs <= 0)
        co_return FixedOpOutcome::indeterminate;
    // The operation captures values and a pointer to the store, nothing from this frame, because
    // it may outlast the wait for it. The store must therefore outlive the operation.
    HandoffStore *storePtr = &store;
    const QString fixedPath = *path;
    auto op = [storePtr, fixedPath]() -> QCoro::Task<void> {
        const FileRemoveResult removed = co_await sweepFileOps().remove(fixedPath);
        if (!removed.gone())
            throw StorageError(StorageError::Kind::fileSystem, removed.error, fixedPath);
        // Reached only after a successful removal and still inside the lane, so a failed delete
        // leaves the recorded owner as it was.
        storePtr->setFixedWriteOwner(0);
    };
    // The wait is what is left of the budget, capped at 5000 ms: 8000 ms left gives 5000, 1200 ms
    // left gives 1200.
    co_return co_await runInHandoffLane(store, std::move(op), QStringLiteral("delete-fixed-sweep"),
                                        std::min<qint64>(leftMs, 5000));
}

QCoro::Task<void> sweepHandoffResidue(QString homeDirectory, Duration budget)
{
    if (budget <= Duration::zero())
        co_return;
    const TimeBudget total = startTimeBudget(budget);
    qint64 scanned = 0;
    qint64 handled = 0;
    auto endEarly = [&](const QString &reason) {
        appLog(QStringLiteral("[handoff] 残留清扫提前结束(") + reason + QStringLiteral(";scanned=") +
                   QString::number(scanned) + QStringLiteral(" handled=") + QString::number(handled) +
                   QStringLiteral("),其余留待下次"),
               LogLevel::warning);
    };
    const QString outOfTime = QStringLiteral("整轮预算耗尽");

    const std::optional<DirectoryListing> listing = co_await withTimeout(
        sweepFileOps().list(homeDirectory, false, kResidueScanLimit), std::max<qint64>(1, toMs(budget)));
    if (!listing) {
        endEarly(outOfTime);
        co_return;
    }
    // A missing directory is no error and stays quiet. After other failures the entries that were
    // listed are still processed.
    if (listing->failure != DirectoryListing::Failure::none && !listing->notFound)
        appLog(QStringLiteral("[handoff] 枚举 homeDir 回收残留失败(残留留到下次清理): ") + listing->error +
                   QStringLiteral("\n"),
               LogLevel::warning);

    for (const DirectoryEntry &entry : listing->entries) {
        ++scanned;
        // The count already includes the current entry, so the one that reaches the scan limit
        // ends the sweep unexamined. The handled count covers attempts, including failed and
        // timed-out deletions.
        if (handled >= kResidueHandledLimit || scanned >= kResidueScanLimit) {
            endEarly(QStringLiteral("达到数量上限"));
            co_return;
        }
        if (remainingBudget(total) <= Duration::zero()) {
            endEarly(outOfTime);
            co_return;
        }
        // The directory may hold other files, so only regular files whose name passes the handoff
        // check are candidates.
        if (!entry.isFile || !isSafeHandoffFileName(fileNameOf(entry.path)))
            continue;
        // Asked right before the deletion with no suspension in between. Filtering the whole list
        // up front would give answers that go stale while earlier deletions are awaited.
        if (isPathInUse(entry.path)) {
            appLog(QStringLiteral("[handoff] 残留清扫跳过**活动源**(某次 apply 正在用它) path=") + entry.path);
            continue;
        }
        ++handled;
        const Duration left = remainingBudget(total);
        if (left < kOneMicro) {
            endEarly(outOfTime);
            co_return;
        }
        const Duration wait = std::min<Duration>(left, milliseconds(kSweepPerFileDeleteMs));
        const std::optional<FileRemoveResult> removed =
            co_await withTimeout(sweepFileOps().remove(entry.path), std::max<qint64>(1, toMs(wait)));
        if (!removed)
            appLog(QStringLiteral("[handoff] 残留删除超时(跳过,继续清理其余)path=") + entry.path, LogLevel::warning);
        else if (!removed->gone())
            appLog(QStringLiteral("[handoff] 残留删除失败(跳过,继续清理其余)path=") + entry.path +
                       QStringLiteral(" error=") + removed->error,
                   LogLevel::warning);
    }
}

namespace {

// Sweeps the managed temp root first and then the fallback directories with the time left, adding
// up the reports. If the root is not resolved in time, it returns a time-out report without
// visiting the fallbacks.
QCoro::Task<SweepReport> sweepPrivateTemp(Duration budget)
{
    const TimeBudget total = startTimeBudget(budget);
    const std::optional<QString> root = co_await resolveWithin(SweepLocation::managedTempRoot, budget);
    if (!root)
        co_return resolveManagedTempRootTimedOut(QStringLiteral("private"), toMs(budget));
    SweepReport report = co_await sweepManagedFiles(*root, QStringLiteral("private"),
                                                    milliseconds(kManagedTempMinAgeMs), remainingBudget(total));
    for (const QString &dir : managedTempFallbackDirs()) {
        // Running out here still returns the counts gathered so far.
        if (remainingBudget(total) < kOneMicro)
            break;
        report += co_await sweepManagedFiles(dir, QStringLiteral("private-fallback"),
                                             milliseconds(kManagedTempMinAgeMs), remainingBudget(total));
    }
    co_return report;
}

// Covers managed files lying directly under the system temp directory. Other programs use that
// directory as well, so the name filter and the minimum age decide what may be deleted.
QCoro::Task<SweepReport> sweepLegacyFlatTemp(Duration budget)
{
    const TimeBudget total = startTimeBudget(budget);
    const std::optional<QString> dir = co_await resolveWithin(SweepLocation::systemTemp, budget);
    if (!dir)
        co_return resolveManagedTempRootTimedOut(QStringLiteral("legacy-flat"), toMs(budget));
    co_return co_await sweepManagedFiles(*dir, QStringLiteral("legacy-flat"), milliseconds(kManagedTempMinAgeMs),
                                         remainingBudget(total));
}

} // namespace

// Each stage has its own try block, so an exception derived from std::exception is logged and the
// next stage still runs. A slow stage shortens the later ones: if the first uses 3 s of a 5 s
// budget, 2 s remain for the other stages together.
QCoro::Task<void> cleanupPlaintextResidue(bool sweepLegacyFlat)
{
    const TimeBudget total = startTimeBudgetMs(kPlaintextResidueBudgetMs);
    try {
        const FixedOpOutcome outcome = co_await deleteFixedConfig(handoffStore(), remainingBudget(total));
        // An unconfirmed deletion is only logged, and the cleanup moves on to the residue.
        if (outcome != FixedOpOutcome::done)
            appLog(QStringLiteral("[secure-store] 启动清理:删除明文 config.yaml 未确认完成(outcome=") +
                       QString::fromUtf8(memberName(outcome).data(), qsizetype(memberName(outcome).size())) +
                       QStringLiteral(";底层操作仍在串行尾上,下次清理会重试)"),
                   LogLevel::warning);
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[secure-store] 启动清理:删除明文 config.yaml 失败(不影响启动,该文件会在下次成功清理时移除): ") +
                   errorText(error),
               LogLevel::warning);
    }
    try {
        const std::optional<QString> home = co_await resolveWithin(SweepLocation::home, remainingBudget(total));
        // An unresolved home directory is an error only while time remains; with the budget spent,
        // the stage is skipped silently.
        if (!home && remainingBudget(total) > Duration::zero())
            throw StorageError(StorageError::Kind::state, QStringLiteral("home directory not resolved in time"));
        if (home)
            co_await sweepHandoffResidue(*home, remainingBudget(total));
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[secure-store] 启动清理:回收 handoff 残留失败(残留会留到下次清理): ") + errorText(error),
               LogLevel::warning);
    }
    try {
        // The returned reports are not needed here, since the sweeps log their own summaries.
        co_await sweepPrivateTemp(remainingBudget(total));
        if (sweepLegacyFlat)
            co_await sweepLegacyFlatTemp(remainingBudget(total));
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[secure-store] 启动清理:回收临时明文 yaml 失败(残留明文会留到下次清理): ") +
                   errorText(error),
               LogLevel::warning);
    }
}

} // namespace bw
