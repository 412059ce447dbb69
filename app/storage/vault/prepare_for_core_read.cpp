#include "storage/vault/prepare_for_core_read.h"

#include "models/records/app_log.h"
#include "models/values/enum_support.h"
#include "platform/crypto.h"
#include "storage/files/managed_temp.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/ready_pack_producers.h"
#include "storage/vault/sealed_blob.h"
#include "storage/files/storage_error.h"
#include "storage/vault/storage_key.h"
#include "storage/vault/stored_profile_reads.h"

#include <QFile>

#include <exception>
#include <memory>

namespace bw {

namespace {

QString idText(qint64 profileId)
{
    return QString::number(profileId);
}

[[noreturn]] void ownerLost(const char *step, qint64 profileId)
{
    throw HandoffOwnerLostException(QStringLiteral("prepareForCoreRead.") + QLatin1String(step) + QLatin1Char('#') +
                                    idText(profileId));
}

bool owns(const OwnerCheck &ownerCheck)
{
    return !ownerCheck || ownerCheck();
}

// A sealed .bin that does not open: either its tag fails (auth) or it is
// not even a sealed blob (format).
class CorruptBin final : public std::exception
{
public:
    explicit CorruptBin(bool format) : format(format) {}
    bool format = false;
};

QCoro::Task<std::optional<CoreReadSource>> prepareBody(qint64 profileId, qint64 authGeneration, OwnerCheck ownerCheck,
                                                       bool useReadySlot,
                                                       std::optional<qint64> connectionGeneration,
                                                       bool retryOnReplace);

// The path leg: the registry names the file before it is written, so a failed
// or abandoned write is still cleaned up when the apply ends.
QCoro::Task<void> writePlaintextCoreRead(qint64 profileId, QString path, QByteArrayView plaintext,
                                         OwnerCheck ownerCheck)
{
    if (!owns(ownerCheck))
        ownerLost("beforeWrite", profileId);
    storedProfileReads().coreReadRegistry.insert_or_assign(profileId, CoreReadSource(PlaintextCoreRead{path}));
    std::exception_ptr failure;
    // The file layer takes a QByteArray; this copy is zeroed once the write
    // has let go of it. A write that outlived its budget still reads it, so
    // that one is left to the late write's own end.
    QByteArray bytes = plaintext.toByteArray();
    try {
        co_await writeManagedTempBounded(path, bytes);
        zeroBytes(bytes);
    } catch (const ManagedTempWriteTimeout &) {
        failure = std::current_exception();
    } catch (...) {
        zeroBytes(bytes);
        failure = std::current_exception();
    }
    if (failure) {
        co_await deleteTransientPlaintext(path);
        std::rethrow_exception(failure);
    }
    if (!owns(ownerCheck)) {
        co_await deleteTransientPlaintext(path);
        ownerLost("afterWrite", profileId);
    }
}

QCoro::Task<std::optional<CoreReadSource>> recoverFromCorruptBin(qint64 profileId, QString binPath,
                                                                 QByteArray binBytes, QString label,
                                                                 bool retryOnReplace, OwnerCheck ownerCheck,
                                                                 qint64 authGeneration)
{
    const priv::CorruptProbeVerdict verdict =
        co_await deleteCorruptProfileBin(binPath, binBytes, label, profileId);
    if (verdict == priv::CorruptProbeVerdict::probeFailed) {
        std::optional<CoreReadSource> legacy = co_await readLegacyProfileYaml(profileId);
        if (legacy)
            co_return legacy;
        throw StorageError(StorageError::Kind::fileSystem,
                           QStringLiteral(".bin 解密失败且删除前探测也失败 —— 拒绝盲删,本次启动如实报错而不是静默进入空节点首页"),
                           binPath);
    }
    if (verdict == priv::CorruptProbeVerdict::deleted || !retryOnReplace)
        co_return co_await readLegacyProfileYaml(profileId);
    appLog(QStringLiteral("[secure-store] ") + label + QStringLiteral(" 已被替换 —— 重读一次新内容"));
    co_return co_await prepareBody(profileId, authGeneration, std::move(ownerCheck), false, std::nullopt, false);
}

QCoro::Task<std::optional<CoreReadSource>> prepareBody(qint64 profileId, qint64 authGeneration, OwnerCheck ownerCheck,
                                                       bool useReadySlot,
                                                       std::optional<qint64> connectionGeneration,
                                                       bool retryOnReplace)
{
    HandoffStore &store = handoffStore();
    // Shared, so a producer that calls back after this call ended writes
    // into a live slot.
    const auto hit = std::make_shared<std::optional<CoreReadSource>>();
    const OnReadyHit onHit = [hit, profileId](const StagedVaultPayload &staged) {
        SealedCoreRead sealed{staged.path, staged.descriptor, staged.connectionGeneration};
        *hit = CoreReadSource(sealed);
        storedProfileReads().coreReadRegistry.insert_or_assign(profileId, CoreReadSource(sealed));
    };

    std::optional<ReadyTakeResult> take;
    if (useReadySlot && connectionGeneration && store.canUseReadySlot(*connectionGeneration)) {
        take = store.takeReady(authGeneration, *connectionGeneration, ownerCheck, profileId, onHit);
        if (take->kind == VaultReadyTakeKind::hit && *hit)
            co_return *hit;
    }
    std::optional<ReadyKey> readyKey;
    if (take)
        readyKey = take->key;

    const QString binPath = profileBinPath(profileId);
    if (!QFile::exists(binPath) && !QFile::exists(binPath + QStringLiteral(".bak")))
        co_return co_await readLegacyProfileYaml(profileId);

    enum class Fallback { legacy, auth, format };
    Fallback fallback = Fallback::legacy;
    QByteArray binBytes;
    // Both wipe themselves on every way out of here.
    SecretBytes storageKey;
    SecretBytes plaintext;
    try {
        storageKey = co_await configEncryptionKey();
        std::optional<StoredProfileCipher> stored = co_await readStoredProfileCipher(binPath, storageKey.clone());
        if (!stored)
            co_return co_await readLegacyProfileYaml(profileId);
        binBytes = stored->cipher;

        // A backfill may be queued after this call ended; it holds the key
        // until the last copy of the callback goes.
        const auto backfillKey = std::make_shared<const SecretBytes>(storageKey.clone());
        const PersistentBackfill persistentBackfill = [binBytes, backfillKey, ownerCheck,
                                                       profileId](SealedPayload payload) {
            const QString nonceHex = QString::fromLatin1(binBytes.left(crypto::kGcmNonceSize).toHex());
            // Runs on by itself; its outcome is only logged.
            scheduleUpgradeBackfill(nonceHex, backfillKey->clone(), ownerCheck, std::move(payload), profileId);
        };

        std::optional<DirectStageOutcome> stage;
        if (take && take->kind == VaultReadyTakeKind::miss) {
            const TimeBudget budget = startTimeBudgetMs(kCoreReadBudgetMs);
            std::optional<SealedPayload> sidecar =
                co_await readCurrentGenerationSidecar(profileId, binPath, binBytes, storageKey.clone(), budget);
            if (sidecar) {
                const HydrateOutcome hydrated =
                    co_await consumePersistentReady(store, budget, *connectionGeneration, sidecar->cipher,
                                                    sidecar->key, ownerCheck, onHit, take->key);
                if (hydrated.kind == VaultReadyHydrateKind::ready && *hit)
                    co_return *hit;
                if (hydrated.kind == VaultReadyHydrateKind::ownerLost)
                    ownerLost("hydrate", profileId);
            } else {
                stage = co_await runDirectStage(store, *take, binBytes, storageKey.clone(), budget, *connectionGeneration,
                                                persistentBackfill, onHit, ownerCheck);
                if (stage->lifecycle == VaultDirectLifecycle::ownerLost)
                    ownerLost("direct", profileId);
                if (stage->lifecycle == VaultDirectLifecycle::settled) {
                    if (stage->settledKind == VaultDirectSettledKind::ready && *hit)
                        co_return *hit;
                    if (stage->settledKind == VaultDirectSettledKind::binAuthCorrupt)
                        throw CorruptBin(false);
                    if (stage->settledKind == VaultDirectSettledKind::binFormatCorrupt) {
                        appLog(QStringLiteral("[secure-store] bin/format#") + idText(profileId) +
                                   QStringLiteral(" ") +
                                   (stage->detail.isEmpty() ? QStringLiteral("format") : stage->detail),
                               LogLevel::warning);
                        throw CorruptBin(true);
                    }
                }
            }
        }

        Expected<QByteArray, SealedBlobError> decrypted = openSealedBlob(binBytes, storageKey.view());
        if (!decrypted) {
            const SealedBlobError &error = decrypted.error();
            if (error.kind == SealedBlobError::Kind::tooShort)
                throw CorruptBin(true);
            if (error.kind == SealedBlobError::Kind::authentication)
                throw CorruptBin(false);
            throw StorageError(StorageError::Kind::format, error.message, binPath);
        }
        plaintext = SecretBytes::takeFrom(*decrypted);

        bool inlineAttempted = false;
        if (stage && stage->lifecycle == VaultDirectLifecycle::settled &&
            stage->settledKind == VaultDirectSettledKind::infrastructureFailure &&
            stage->failureKind == VaultDirectInfrastructureFailureKind::stageTaskFailedAfterRawSettled && readyKey &&
            connectionGeneration) {
            inlineAttempted = true;
            const HydrateOutcome recovered =
                co_await inlineSealedRecovery(store, startTimeBudgetMs(kCoreReadBudgetMs), *connectionGeneration,
                                              *stage, persistentBackfill, ownerCheck, plaintext.view(), onHit, *readyKey);
            if (recovered.kind == VaultReadyHydrateKind::ready && *hit)
                co_return *hit;
            if (recovered.kind == VaultReadyHydrateKind::ownerLost)
                ownerLost("inlineRecovery", profileId);
            appLog(QStringLiteral("[vault-ready] inline sealed recovery unavailable，保留现役 path 腿 profileId=") +
                       idText(profileId) + QStringLiteral(" outcome=") + QString::fromLatin1(memberName(recovered.kind)),
                   LogLevel::warning);
        }

        const QString path = allocateManagedTempConfigPath();
        co_await writePlaintextCoreRead(profileId, path, plaintext.view(), ownerCheck);

        // The refill runs on after this call: it takes both secrets over.
        if (readyKey && !inlineAttempted)
            fillReadyFromPlaintext(store, binBytes, std::move(storageKey), ownerCheck, std::move(plaintext), profileId,
                                   *readyKey);
        co_return CoreReadSource(PlaintextCoreRead{path});
    } catch (const HandoffOwnerLostException &) {
        throw;
    } catch (const TransientConfigIoTimeout &) {
        throw;
    } catch (const CorruptBin &corrupt) {
        fallback = corrupt.format ? Fallback::format : Fallback::auth;
    } catch (...) {
        fallback = Fallback::legacy;
    }
    plaintext.clear();
    if (fallback == Fallback::legacy)
        co_return co_await readLegacyProfileYaml(profileId);
    const QString label = (fallback == Fallback::auth ? QStringLiteral("bin/decrypt#") : QStringLiteral("bin/format#")) +
                          idText(profileId);
    co_return co_await recoverFromCorruptBin(profileId, binPath, binBytes, label, retryOnReplace, ownerCheck,
                                             authGeneration);
}

} // namespace

QCoro::Task<std::optional<CoreReadSource>> prepareForCoreRead(std::optional<qint64> profileId, qint64 authGeneration,
                                                              OwnerCheck ownerCheck, bool useReadySlot,
                                                              std::optional<qint64> connectionGeneration)
{
    if (!profileId)
        co_return std::nullopt;
    co_return co_await prepareBody(*profileId, authGeneration, std::move(ownerCheck), useReadySlot,
                                   connectionGeneration, true);
}

} // namespace bw
