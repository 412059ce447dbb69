/*
 * Hands out, writes and deletes short-lived plaintext files under names that can be recognised
 * later. A caller first takes a path from allocateManagedTempConfigPath, which settles on a
 * directory that passed the privacy checks, then awaits writeManagedTempBounded and finally
 * deleteManagedTempBounded. Both file steps go through vaultFileOps() under a time budget, and an
 * operation that outlasts its budget carries on in the background. A write that ends late is then
 * cleaned up by settleLateWrite. The fallback directories made on the way are kept in one list in
 * memory.
 */
#include "storage/files/managed_temp.h"

#include "models/records/app_log.h"
#include "models/records/app_exception.h"
#include "models/values/record.h"
#include "models/records/vault_outcomes.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/with_timeout.h"
#include "platform/random_hex.h"
#include "storage/files/storage_error.h"
#include "storage/files/vault_file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>

namespace bw {

namespace {

// Filled by allocateManagedTempConfigPath once a fallback has passed its checks; it lives only in
// memory, so it starts empty in each run.
QStringList g_fallbackDirs;

QString durationOfMs(qint64 ms)
{
    return durationText(std::chrono::milliseconds(ms));
}

// A fresh private directory: mkdir fails on anything already at the path,
// symlinks included, so nobody can have prepared it for us (as with mkdtemp).
IoResult createFreshPrivateDir(const QString &dir)
{
    const QString parent = QFileInfo(dir).absolutePath();
    // The parent may be the shared temporary directory: made when missing,
    // never narrowed.
    if (!QFileInfo::exists(parent))
        if (IoResult made = ensurePrivateDir(parent); !made)
            return made;
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0)
        return IoResult::failure(
            QStringLiteral("cannot create %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
    // The umask can only take bits away from mkdir's mode: under umask 0200 the directory would
    // come out as 0500. The chmod sets exactly 0700.
    if (::chmod(native.constData(), 0700) != 0)
        return IoResult::failure(
            QStringLiteral("cannot restrict %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
    return checkPrivateDir(dir);
}

// Every failure counts as hostile, whether the directory failed the privacy check or merely could
// not be made, so callers have one case to handle.
ManagedDirVerdict verdictOf(const QString &dir, const IoResult &result)
{
    if (result)
        return ManagedDirVerdict::safe;
    logManagedTemp(QStringLiteral("[managed-temp] 目录创建/存在性检查失败: ") + dir + QStringLiteral(" — ") +
                   result.error);
    return ManagedDirVerdict::hostile;
}

// Runs with nobody awaiting it, so the catch-all swallows everything: there is no caller to tell.
// The arguments are taken by value because they must outlive the write call that gave up.
QCoro::Task<void> settleLateWrite(QString file, IoResult outcome)
{
    try {
        if (!outcome)
            logManagedTemp(QStringLiteral("[managed-temp] 被放弃的写最终失败(半截明文按受管名清理): ") + file +
                           QStringLiteral(" — ") + outcome.error);
        const QString word = outcome ? QStringLiteral("late-success") : QStringLiteral("late-error");
        // Deletes after a failed write too, since that may have left half a file.
        const bool deleted = co_await deleteManagedTempBounded(file, kManagedTempDeleteBudgetMs);
        logManagedTemp(QStringLiteral("[managed-temp] 迟到的写已结清(") + word + QStringLiteral("),定点清理") +
                       (deleted ? QStringLiteral("成功") : QStringLiteral("未确认(留给下次启动清扫)")) +
                       QStringLiteral(": ") + file);
    } catch (...) {
    }
}

} // namespace

void logManagedTemp(const QString &text, LogLevel level)
{
    // A failing log must not replace the result or error that the calling clean-up is about to
    // deliver.
    try {
        appLog(text, level);
    } catch (...) {
    }
}

void logQuietly(const QString &text, LogLevel level)
{
    logManagedTemp(text, level);
}

QString managedTempRoot()
{
    QString base = Paths::tempDir();
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The variable comes from the environment, so its directory is taken only when the path is
    // absolute and passes checkPrivateDir; otherwise the system temporary directory stays the
    // base.
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir) && checkPrivateDir(runtimeDir))
        base = runtimeDir;
    return QDir(base).filePath(QStringLiteral("brindlewave-transient-yaml"));
}

QStringList managedTempFallbackDirs()
{
    return g_fallbackDirs;
}

ManagedDirVerdict ensureManagedDir(const QString &dir)
{
    return verdictOf(dir, ensurePrivateDir(dir));
}

bool isManagedTempName(const QString &path)
{
    // \A and \z tie the match to the whole name of 6 + 64 + 5 = 75 characters; unlike $, \z does
    // not accept a trailing newline. Only the file name is tested, not the directory.
    static const QRegularExpression pattern(QStringLiteral("\\Aclash_[0-9a-f]{64}\\.yaml\\z"));
    return pattern.match(QFileInfo(path).fileName()).hasMatch();
}

QString allocateManagedTempConfigPath()
{
    QString dir = managedTempRoot();
    ManagedDirVerdict verdict = ensureManagedDir(dir);
    if (verdict == ManagedDirVerdict::hostile) {
        const QString fallback = dir + QLatin1Char('-') + randomHex64().left(16);
        logManagedTemp(QStringLiteral("[managed-temp] 主目录不可信 → 改用自建的不可预测目录: ") + fallback);
        dir = fallback;
        verdict = verdictOf(fallback, createFreshPrivateDir(fallback));
        if (verdict == ManagedDirVerdict::safe)
            g_fallbackDirs.append(fallback);
    }
    if (verdict == ManagedDirVerdict::hostile)
        throw StorageError(StorageError::Kind::fileSystem, QStringLiteral("managed temp dir is not trustworthy"), dir);
    return QDir(dir).filePath(QStringLiteral("clash_") + randomHex64() + QStringLiteral(".yaml"));
}

QCoro::Task<void> writeManagedTempBounded(QString file, QByteArray bytes)
{
    // Checked before the write starts, because from then on a late clean-up may delete this path.
    if (!isManagedTempName(file))
        throw StorageError(StorageError::Kind::argument,
                           QStringLiteral("writeManagedTempBounded 只接受受管临时名(clash_<64hex>.yaml)——固定路径会让迟到"
                                          "清理删掉别人的数据"),
                           file, QStringLiteral("file"));
    const qint64 startMs = clock().monotonicMs();
    // Holds its own copy of the path: by the time it runs, this coroutine has thrown its time-out
    // and its frame may be gone.
    auto onLate = [file](IoResult outcome) { settleLateWrite(file, std::move(outcome)); };
    // createNew makes the write fail on an existing file, and no parents are made because
    // allocateManagedTempConfigPath has already made and checked the directory.
    const std::optional<IoResult> written =
        co_await withTimeout(vaultFileOps().write(file, bytes, FileWriteMode::createNew, false),
                             kManagedTempWriteBudgetMs, std::move(onLate));
    if (!written) {
        logManagedTemp(QStringLiteral("[managed-temp] 🔴 受管临时明文写入超过预算(") +
                           durationOfMs(kManagedTempWriteBudgetMs) +
                           QStringLiteral(")—— 放弃等待,底层写仍在继续且已挂迟到清理;调用方按超时结清: ") + file,
                       LogLevel::error);
        throw ManagedTempWriteTimeout(file, std::chrono::milliseconds(kManagedTempWriteBudgetMs));
    }
    // The write ended in time but failed; part of the file may exist, and removing it is up to the
    // caller.
    if (!*written)
        throw StorageError(StorageError::Kind::fileSystem, written->error, file);
    const qint64 tookMs = clock().monotonicMs() - startMs;
    if (tookMs >= kManagedTempSlowWriteMs)
        logManagedTemp(QStringLiteral("[managed-temp] 受管临时明文写入偏慢 ") + QString::number(tookMs) +
                       QStringLiteral("ms (bytes=") + QString::number(bytes.size()) + QStringLiteral(" budget=") +
                       durationOfMs(kManagedTempWriteBudgetMs) + QStringLiteral("): ") + file);
}

QCoro::Task<bool> deleteManagedTempBounded(QString file, std::optional<qint64> timeoutMs)
{
    // A caller can shorten the budget but not extend it: 500 gives 500 ms, 5000 gives 2000 ms.
    const qint64 limit = timeoutMs ? qMin(*timeoutMs, kManagedTempDeleteBudgetMs) : kManagedTempDeleteBudgetMs;
    try {
        const std::optional<FileRemoveResult> removed = co_await withTimeout(vaultFileOps().remove(file), limit);
        if (!removed) {
            logManagedTemp(QStringLiteral("[managed-temp] 临时配置源删除超时(") + durationOfMs(limit) +
                           QStringLiteral(",底层删除仍在继续,路径唯一故无 late-delete 风险;留给下次启动清扫兜底): ") +
                           file);
            co_return false;
        }
        // A file that was never there counts as deleted, so a call after a write that created
        // nothing still gives true.
        if (removed->gone())
            co_return true;
        logManagedTemp(QStringLiteral("[managed-temp] 临时配置源清理失败(受管名,留给下次启动清扫兜底): ") + file +
                       QStringLiteral(" — ") + removed->error);
    } catch (const std::exception &error) {
        logManagedTemp(QStringLiteral("[managed-temp] 临时配置源清理失败(受管名,留给下次启动清扫兜底): ") + file +
                       QStringLiteral(" — ") + exceptionText(error));
    }
    co_return false;
}

SweepReport resolveManagedTempRootTimedOut(const QString &label, qint64 budgetMs)
{
    logManagedTemp(QStringLiteral("[managed-temp] ") + label + QStringLiteral(" 根目录解析超时(预算 ") +
                   durationOfMs(budgetMs) + QStringLiteral(")—— 本轮跳过,残留留到下次"));
    SweepReport report;
    report.hitBudget = true;
    return report;
}

void resetManagedTempForTesting()
{
    g_fallbackDirs.clear();
}

} // namespace bw
