#include "storage/vault/stored_profile_reads.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/with_timeout.h"
#include "storage/files/bounded_file_collection.h"
#include "storage/vault/handoff_store.h"
#include "storage/files/legacy_plaintext_io.h"
#include "storage/files/managed_temp.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/sealed_blob.h"
#include "storage/files/storage_error.h"
#include "storage/vault/storage_key.h"
#include "storage/files/sweep_file_ops.h"
#include "storage/files/vault_file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>

namespace bw {

namespace {

StoredProfileReads g_reads;

struct FileBytes
{
    bool exists = false;
    QByteArray bytes;
    QString error;
};

// Reads a whole file, refusing one outside [minSize, maxSize] when maxSize
// is given (the size is checked before anything is read).
FileBytes readWholeFile(const QString &path, qint64 maxSize = -1)
{
    FileBytes result;
    QFile file(path);
    if (!file.exists())
        return result;
    result.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const qint64 size = file.size();
    if (maxSize >= 0 && (size < 1 || size > maxSize)) {
        result.error = QStringLiteral("sidecar size out of range: ") + QString::number(size);
        return result;
    }
    result.bytes = file.read(size);
    if (result.bytes.size() != size) {
        zeroBytes(result.bytes);
        result.bytes.clear();
        result.error = maxSize >= 0 ? QStringLiteral("short sidecar read") : file.errorString();
    }
    return result;
}

QCoro::Task<FileBytes> readInBackground(QString path, qint64 maxSize = -1)
{
    auto job = [path, maxSize] { return readWholeFile(path, maxSize); };
    co_return co_await runInBackground(std::move(job));
}

void warnQuietly(const QString &text)
{
    logQuietly(text, LogLevel::warning);
}

QString idText(qint64 id)
{
    return QString::number(id);
}

bool isHandoffSourcePath(const QString &path)
{
    return isSafeHandoffFileName(QFileInfo(path).fileName());
}

} // namespace

StoredProfileReads &storedProfileReads()
{
    return g_reads;
}

bool coreReadRegistryUses(const QString &path)
{
    for (const auto &[id, source] : g_reads.coreReadRegistry) {
        Q_UNUSED(id);
        const QString used = source.isSealed() ? source.sealed()->handoffPath : source.plaintext()->path;
        if (used == path)
            return true;
    }
    return false;
}

void installCoreReadUses(HandoffStore &store)
{
    store.setCoreReadUses([](const QString &path) { return coreReadRegistryUses(path); });
}

void resetStoredProfileReadsForTesting()
{
    g_reads = StoredProfileReads{};
}

QCoro::Task<ProfileReadability> probeProfileReadability(qint64 profileId)
{
    try {
        const QString bin = profileBinPath(profileId);
        // The same choice as the read path: the .bin, or with none its ".bak"
        // when that opens.
        if (QFile::exists(bin) || QFile::exists(bin + QStringLiteral(".bak"))) {
            SecretBytes key = co_await configEncryptionKey();
            std::optional<StoredProfileCipher> stored = co_await readStoredProfileCipher(bin, key.clone());
            if (stored) {
                Expected<QByteArray, QString> opened = decryptConfigBlob(stored->cipher, key);
                zeroBytes(key);
                const bool tooShort = stored->cipher.size() < 28;
                zeroBytes(stored->cipher);
                if (opened.hasValue()) {
                    zeroBytes(*opened);
                    co_return ProfileReadability::usable;
                }
                logQuietly(QStringLiteral("[SecureProfileStore] profile ") + idText(profileId) +
                               (tooShort ? QStringLiteral(" 的 .bin 格式损坏,继续查 legacy: ")
                                         : QStringLiteral(" 的 .bin 密文损坏,继续查 legacy: ")) +
                               opened.error(),
                           LogLevel::warning);
            }
            zeroBytes(key);
        }
        co_return QFile::exists(profileYamlPath(profileId)) ? ProfileReadability::usable
                                                            : ProfileReadability::absentOrCorrupt;
    } catch (...) {
        warnQuietly(QStringLiteral("[SecureProfileStore] profile ") + idText(profileId) +
             QStringLiteral(" 可读性判定不出结果(保守视为仍可用): ") + exceptionText(std::current_exception()) +
             QStringLiteral("\n"));
    }
    co_return ProfileReadability::indeterminate;
}

QCoro::Task<bool> isProfileReadable(std::optional<qint64> managedProfileId)
{
    if (!managedProfileId)
        co_return false;
    co_return (co_await probeProfileReadability(*managedProfileId)) != ProfileReadability::absentOrCorrupt;
}

QCoro::Task<priv::CorruptProbeVerdict> deleteCorruptProfileBin(QString file, QByteArray bytesRead, QString label,
                                                         std::optional<qint64> ownerId)
{
    if (bytesRead.isEmpty())
        co_return priv::CorruptProbeVerdict::probeFailed;
    if (!QFile::exists(file))
        co_return priv::CorruptProbeVerdict::replacedOrGone;
    FileBytes again = co_await readInBackground(file);
    if (!again.exists)
        co_return priv::CorruptProbeVerdict::replacedOrGone;
    if (!again.error.isEmpty()) {
        warnQuietly(QStringLiteral("[secure-store] ") + label +
             QStringLiteral(" 删除前重读失败 —— 既不删也不静默,交调用方处置(有 legacy 则回退,否则上抛成可诊断失败): ") +
             again.error + QStringLiteral("\n"));
        co_return priv::CorruptProbeVerdict::probeFailed;
    }
    const bool same = again.bytes.size() == bytesRead.size() && again.bytes == bytesRead;
    const qsizetype newLength = again.bytes.size();
    zeroBytes(again.bytes);
    if (!same) {
        warnQuietly(QStringLiteral("[secure-store] 放弃删除 ") + label + QStringLiteral(" —— 文件已被替换(读到 ") +
             QString::number(bytesRead.size()) + QStringLiteral("B,现盘上 ") + QString::number(newLength) +
             QStringLiteral("B),删它就会误删刚写好的新配置"));
        co_return priv::CorruptProbeVerdict::replacedOrGone;
    }
    const QString tag = QStringLiteral("corrupt-bin-delete");
    if (ownerId)
        handoffStore().markMutationBegin(*ownerId, tag);
    std::exception_ptr failure;
    try {
        const FileRemoveResult removed = co_await vaultFileOps().remove(file);
        if (!removed.gone())
            throw StorageError(StorageError::Kind::fileSystem, removed.error, file);
    } catch (...) {
        failure = std::current_exception();
    }
    if (ownerId)
        handoffStore().markMutationEnd(*ownerId, tag);
    if (failure)
        std::rethrow_exception(failure);
    logQuietly(QStringLiteral("[secure-store] 已删除损坏文件 ") + label);
    co_return priv::CorruptProbeVerdict::deleted;
}

QCoro::Task<std::optional<CoreReadSource>> readLegacyProfileYaml(qint64 profileId)
{
    StoredProfileReads &reads = storedProfileReads();
    LegacyPlaintextIo &legacy = legacyPlaintextIo();
    if (!reads.legacyCoreReads.contains(profileId)) {
        if (!legacy.acquireReader(profileId)) {
            warnQuietly(QStringLiteral("[secure-store] legacy yaml 当前有物理删除/写者,拒绝把稳定名交给 core profile=") +
                 idText(profileId) + QStringLiteral(" retireInFlight=") +
                 (legacy.isRetireInFlight(profileId) ? QStringLiteral("true") : QStringLiteral("false")));
            throw LegacyPlaintextIoBusyException(QStringLiteral("core-reader"), profileId,
                                                 std::chrono::milliseconds(LegacyPlaintextIo::kBudgetMs));
        }
        reads.legacyCoreReads.insert(profileId, QString());
    }
    std::optional<QString> found;
    try {
        const QString path = profileYamlPath(profileId);
        if (QFile::exists(path))
            found = path;
    } catch (...) {
        logQuietly(QStringLiteral("[SecureProfileStore] legacy yaml 探测失败 profile=") + idText(profileId) +
                       QStringLiteral(": ") + exceptionText(std::current_exception()),
                   LogLevel::warning);
    }
    if (!found) {
        if (reads.legacyCoreReads.contains(profileId) && reads.legacyCoreReads.value(profileId).isEmpty()) {
            reads.legacyCoreReads.remove(profileId);
            legacy.releaseReader(profileId);
        }
        co_return std::nullopt;
    }
    reads.legacyCoreReads.insert(profileId, *found);
    co_return CoreReadSource(PlaintextCoreRead{*found});
}

QCoro::Task<std::optional<SealedPayload>> readCurrentGenerationSidecar(qint64 profileId, QString binPath,
                                                                       QByteArray binBytes, SecretBytes storageKey,
                                                                       TimeBudget budget)
{
    const QString tag = QStringLiteral("[vault-persistent]");
    const QString id = idText(profileId);
    QString base = binPath;
    try {
        if (binBytes.size() < 28)
            throw StorageError(StorageError::Kind::format, QStringLiteral("main profile ciphertext too short"));
        const QString nonceHex = mainCipherNonceHex(binBytes);
        const QFileInfo binInfo(binPath);
        base = QDir(binInfo.path()).filePath(binInfo.completeBaseName()) + QStringLiteral(".vault-") + nonceHex;
        if (remainingBudget(budget) <= Duration::zero())
            co_return std::nullopt;

        const QRegularExpression wanted(QStringLiteral("^") + QRegularExpression::escape(id) +
                                        QStringLiteral("\\.vault-") + nonceHex +
                                        QStringLiteral("-ready-[0-9a-f]{32}$"));
        const QString directory = binInfo.path();
        DirectoryLister lister = [directory]() { return sweepFileOps().list(directory, false, kBoundedScanLimit); };
        const BoundedFileCollection collected = co_await collectFilesBounded(
            directory, [wanted](const QString &path) { return wanted.match(QFileInfo(path).fileName()).hasMatch(); },
            QStringLiteral("cold sidecar listing profileId=") + id, lister, tag, remainingBudget(budget), false);
        using Stop = BoundedFileCollectionStopReason;
        if (collected.stopReason == Stop::timeout || collected.stopReason == Stop::error) {
            warnQuietly(tag + QStringLiteral(" cold sidecar listing unavailable; 立即回现役 .bin 腿 profileId=") + id +
                 QStringLiteral(" base=") + base + QStringLiteral(" reason=") +
                 QString::fromUtf8(memberName(collected.stopReason).data(),
                                   qsizetype(memberName(collected.stopReason).size())));
            co_return std::nullopt;
        }
        if (collected.stopReason == Stop::scanLimit || collected.stopReason == Stop::matchLimit)
            warnQuietly(tag + QStringLiteral(" cold sidecar listing bounded early profileId=") + id +
                 QStringLiteral(" base=") + base + QStringLiteral(" scanned=") + QString::number(collected.scanned) +
                 QStringLiteral(" matched=") + QString::number(collected.files.size()));
        if (remainingBudget(budget) <= Duration::zero())
            co_return std::nullopt;

        QStringList candidates = collected.files;
        std::sort(candidates.begin(), candidates.end());
        if (candidates.size() > kSidecarAttemptLimit) {
            warnQuietly(tag + QStringLiteral(" current-generation sidecar attempt limit reached profileId=") + id +
                 QStringLiteral(" base=") + base + QStringLiteral(" found=") + QString::number(candidates.size()) +
                 QStringLiteral(" limit=8"));
            candidates = candidates.mid(0, kSidecarAttemptLimit);
        }
        for (const QString &path : candidates) {
            const qint64 leftMs = remainingBudgetMs(budget);
            if (leftMs <= 0)
                co_return std::nullopt;
            // A read that outlives the budget is left to finish; only its
            // bytes are wiped when they arrive.
            std::optional<FileBytes> read = co_await withTimeout(
                readInBackground(path, kSidecarMaxReadSize), leftMs, [](FileBytes late) { zeroBytes(late.bytes); });
            if (!read) {
                warnQuietly(tag + QStringLiteral(" sidecar read timed out，立即回现役 .bin 腿 profileId=") + id +
                     QStringLiteral(" base=") + base + QStringLiteral(" budget=") + durationText(budget.total) +
                     QStringLiteral(": read of ") + path + QStringLiteral(" still running\n"));
                co_return std::nullopt;
            }
            try {
                if (!read->exists)
                    throw StorageError(StorageError::Kind::fileSystem, QStringLiteral("sidecar vanished"), path);
                if (!read->error.isEmpty())
                    throw StorageError(StorageError::Kind::format, read->error);
                SealedPayload payload = decodeVaultSidecar(binBytes, storageKey.view(), profileId, read->bytes);
                zeroBytes(read->bytes);
                co_return payload;
            } catch (...) {
                zeroBytes(read->bytes);
                warnQuietly(tag + QStringLiteral(" current-generation sidecar attempt ignored profileId=") + id +
                     QStringLiteral(" path=") + path + QStringLiteral(": ") +
                     exceptionText(std::current_exception()) + QStringLiteral("\n"));
            }
        }
    } catch (...) {
        warnQuietly(tag + QStringLiteral(" sidecar unreadable，回现役 .bin 腿 profileId=") + id + QStringLiteral(" base=") +
             base + QStringLiteral(": ") + exceptionText(std::current_exception()) + QStringLiteral("\n"));
    }
    co_return std::nullopt;
}

QCoro::Task<void> deleteTransientPlaintext(QString path)
{
    const bool managed = isManagedTempName(path);
    if (!managed && !isActiveHandoffSource(path))
        co_return;
    const bool deleted = co_await deleteManagedTempBounded(path);
    StoredProfileReads &reads = storedProfileReads();
    if (deleted) {
        reads.pendingPlaintextDeletes.remove(path);
        for (auto it = reads.coreReadRegistry.begin(); it != reads.coreReadRegistry.end();) {
            const CoreReadSource &source = it->second;
            const QString sourcePath = source.isSealed() ? source.sealed()->handoffPath : source.plaintext()->path;
            it = sourcePath == path ? reads.coreReadRegistry.erase(it) : std::next(it);
        }
    } else if (managed && reads.pendingPlaintextDeletes.size() < kPendingPlaintextDeleteLimit) {
        reads.pendingPlaintextDeletes.insert(path);
    }
}

QCoro::Task<void> cleanupTransientFiles(std::optional<qint64> profileId)
{
    const TimeBudget budget = startTimeBudgetMs(kTransientCleanupBudgetMs);
    try {
        StoredProfileReads &reads = storedProfileReads();
        QStringList paths = QStringList(reads.pendingPlaintextDeletes.begin(), reads.pendingPlaintextDeletes.end());
        std::sort(paths.begin(), paths.end());
        reads.pendingPlaintextDeletes.clear();
        if (profileId) {
            const qint64 id = *profileId;
            std::optional<CoreReadSource> source;
            if (auto found = reads.coreReadRegistry.find(id); found != reads.coreReadRegistry.end()) {
                source = found->second;
                reads.coreReadRegistry.erase(found);
            }
            if (reads.legacyCoreReads.contains(id)) {
                reads.legacyCoreReads.remove(id);
                legacyPlaintextIo().releaseReader(id);
            }
            if (legacyPlaintextIo().hasRetainedEvidence(id))
                logQuietly(QStringLiteral("[secure-store] legacy 退役凭证保留到下一次已验证服务器刷新 profile=") + idText(id));
            if (source) {
                // Only what the apply made for this one read; a legacy
                // "<id>.yaml" is the user's stored profile.
                const QString path = source->isSealed() ? source->sealed()->handoffPath : source->plaintext()->path;
                const bool transient =
                    source->isSealed() ? isHandoffSourcePath(path) : isManagedTempName(path);
                if (transient) {
                    paths.removeAll(path);
                    paths.prepend(path);
                }
            }
        }
        qint64 skipped = 0;
        for (const QString &path : paths) {
            const qint64 leftMs = remainingBudgetMs(budget);
            if (leftMs <= 0) {
                ++skipped;
                continue;
            }
            co_await deleteManagedTempBounded(path, std::min<qint64>(leftMs, kManagedTempDeleteBudgetMs));
        }
        if (skipped > 0)
            warnQuietly(QStringLiteral("[secure-store] apply-finally 临时明文清理总预算耗尽 budget=") +
                 durationText(budget.total) + QStringLiteral(" skipped=") + QString::number(skipped) +
                 QStringLiteral(";留给启动清扫"));
    } catch (...) {
        warnQuietly(QStringLiteral("[secure-store] cleanupTransientFiles 失败 profile=") +
             (profileId ? idText(*profileId) : QStringLiteral("null")) + QStringLiteral(": ") +
             exceptionText(std::current_exception()) + QStringLiteral("\n"));
    }
}

} // namespace bw
