/*
 * Has the core check a configuration document before it is saved, preferably without writing it
 * out in plaintext. validateForSave first tries the vault leg, which stages an encrypted payload
 * and sends its descriptor; when that leg gives no verdict, the plaintext leg writes a managed
 * temp file and has the core check its path. A rejection by the core is thrown as a StorageError
 * in both legs and does not lead to a fallback. Ownership of the save is checked again between
 * steps, and its loss ends the save.
 */
#include "storage/vault/core_validation.h"

#include "models/records/app_log.h"
#include "models/values/enum_support.h"
#include "models/state/shared_helpers.h"
#include "platform/clock.h"
#include "storage/vault/handoff_pack.h"
#include "storage/files/managed_temp.h"
#include "storage/vault/profile_files.h"
#include "storage/files/storage_error.h"
#include "storage/vault/storage_key.h"
#include "storage/vault/sealed_blob.h"
#include "storage/files/vault_file_ops.h"

#include <QFileInfo>

#include <chrono>
#include <memory>

namespace bw {

namespace {

using priv::VaultSaveValidationOutcome;

QString dataOf(const Json &json)
{
    return QString::fromStdString(json.dump());
}

[[noreturn]] void ownerLost(const QString &site)
{
    throw ProfileWriteOwnerLostException(site);
}

// The decisions the send gate makes about one vault validation attempt.
QCoro::Task<VaultSaveValidationOutcome> sendThroughGate(const StagedVaultPayload &staged, qint64 generation,
                                                        OwnerCheck ownerCheck, QString cid)
{
    const QString head = QStringLiteral("[vault-validate cid=") + cid;
    QString reply;
    try {
        reply = co_await validateConfigFromVault(staged.descriptor, generation, ownerCheck);
    } catch (const HandoffOwnerLostException &error) {
        warn(head + QStringLiteral("] 发送点归属失效,终止本次保存: ") + error.toString());
        // This throw leaves the function: handlers of the same try do not catch it, so the
        // catch-all below does not disable vault reads when the owner is lost.
        ownerLost(QStringLiteral("save.vaultSendGate#") + cid);
    } catch (const HandoffNotSentException &error) {
        warn(head + QStringLiteral("] 发送闸否决(零发送),退明文腿: ") + error.toString());
        co_return VaultSaveValidationOutcome::fullPathFallback;
    } catch (const VaultPreflightNotReadyException &error) {
        warn(head + QStringLiteral("] 预检未就绪(零发送),退明文腿: ") + error.toString());
        co_return VaultSaveValidationOutcome::fullPathFallback;
    } catch (const CoreCallNotSentException &error) {
        // Nothing reached the core: the vault leg is not at fault.
        warn(head + QStringLiteral("] 未发送(零发送),退明文腿: ") + error.toString());
        co_return VaultSaveValidationOutcome::fullPathFallback;
    } catch (const TimeoutError &error) {
        // A validation that outlasts its limit says something about this
        // document (a huge or hostile one keeps the core busy), not about the
        // vault leg: the next document still goes through it.
        warn(head + QStringLiteral("] 超时(仅本文档退明文腿,vault 腿保留): ") + error.toString());
        co_return VaultSaveValidationOutcome::singlePathFallback;
    } catch (...) {
        // An unknown failure is held against the vault leg itself, so its reads are switched off,
        // and this document goes on with a single plaintext attempt.
        handoffStore().disableVaultReads();
        warn(head + QStringLiteral("] 未能完成(已熔断本进程 vault 腿),退明文腿: ") +
             exceptionText(std::current_exception()));
        co_return VaultSaveValidationOutcome::singlePathFallback;
    }
    switch (classifyValidateReply(reply)) {
    case VaultValidateDisposition::passed:
        co_return VaultSaveValidationOutcome::passed;
    case VaultValidateDisposition::fallbackToPath:
        warn(head + QStringLiteral("] 信封层失败,退明文腿: ") + reply);
        co_return VaultSaveValidationOutcome::fullPathFallback;
    case VaultValidateDisposition::rejected:
        break;
    }
    // The core's own text becomes the message. It is a verdict on the document, so a plaintext
    // attempt would only ask the same question again.
    throw StorageError(StorageError::Kind::format, reply);
}

struct VaultLegResult
{
    // The default serves the early returns of runVaultLeg: no verdict, no payload, and the full
    // plaintext leg.
    VaultSaveValidationOutcome outcome = VaultSaveValidationOutcome::fullPathFallback;
    std::optional<VaultValidationPayload> payload;
};

QCoro::Task<VaultLegResult> runVaultLeg(QByteArray document, QString cid, OwnerCheck ownerCheck)
{
    HandoffStore &store = handoffStore();
    const std::optional<qint64> connection = coreValidator().connectionGeneration();
    if (!connection)
        co_return VaultLegResult{};
    // The slot check, the staging and the send all use this one generation, so they refer to the
    // same core connection.
    const qint64 generation = *connection;
    if (!store.canUseReadySlot(generation))
        co_return VaultLegResult{};
    std::optional<StagedVaultPayload> staged = co_await stageVaultValidationPayload(store, document, generation);
    if (!staged)
        co_return VaultLegResult{};

    // From here each way out must release the staging; a rejected document and a lost owner also
    // arrive in the handler below, as exceptions.
    try {
        const VaultSaveValidationOutcome outcome = co_await sendThroughGate(*staged, generation, ownerCheck, cid);
        if (outcome != VaultSaveValidationOutcome::passed) {
            store.releaseValidationStaging(*staged);
            zeroBytes(staged->cipher);
            co_return VaultLegResult{outcome, std::nullopt};
        }
        if (staged->cipher.isEmpty())
            throw StorageError(StorageError::Kind::state, QStringLiteral("vault validate payload ownership missing"));
        VaultValidationPayload payload{staged->cipher, staged->descriptor.key};
        // The save owns the bytes from here; only the file goes.
        store.releaseValidationStaging(*staged);
        co_return VaultLegResult{VaultSaveValidationOutcome::passed, std::move(payload)};
    } catch (...) {
        store.releaseValidationStaging(*staged);
        zeroBytes(staged->cipher);
        throw;
    }
}

QCoro::Task<void> runPlaintextLeg(qint64 profileId, QByteArray document, QString cid, OwnerCheck ownerCheck,
                                  SaveValidationFallbackPolicy policy, int attempts)
{
    const QString id = QString::number(profileId);
    // A missing check counts as owned. It is asked again after the probe and after the write,
    // since the save may lose its ownership while the coroutine is suspended.
    auto owned = [&ownerCheck] { return !ownerCheck || ownerCheck(); };
    if (policy == SaveValidationFallbackPolicy::preserveVerifiedEncryptedLastGood) {
        if (!owned())
            ownerLost(QStringLiteral("save.beforeLastGoodProbe#") + id);
        const ProfileReadability readability = co_await probeEncryptedLastGood(profileId);
        if (!owned())
            ownerLost(QStringLiteral("save.afterLastGoodProbe#") + id);
        // When a stored encrypted copy still opens, the save is refused rather than the document
        // written out in plaintext. Any other result goes on, since no copy has been proven good.
        if (readability == ProfileReadability::usable) {
            warn(QStringLiteral("[secure-store] 安全校验载荷不可用，拒绝明文校验回落并保留已验证的加密 last-good profileId=") +
                 id + QStringLiteral(" cid=") + cid);
            throw SecureProfileValidationUnavailableException(profileId);
        }
        warn(QStringLiteral("[secure-store] 加密 last-good 未被证明可用(") + toQString(memberName(readability)) +
             QStringLiteral(")，保留建档/修复兼容校验腿 profileId=") + id + QStringLiteral(" cid=") + cid);
    }

    // Only the path is chosen here and no file exists yet, which is why losing ownership before
    // the try needs no deletion.
    const QString temp = allocateManagedTempConfigPath();
    if (!owned())
        ownerLost(QStringLiteral("save.beforeWrite#") + id);
    // co_await is not allowed inside a catch handler, so the exception is parked here, the file is
    // deleted, and only then is the error thrown on.
    std::exception_ptr failure;
    try {
        co_await writeManagedTempBounded(temp, document);
        if (!owned())
            ownerLost(QStringLiteral("save.afterWrite#") + id);
        // An empty reply is the core's acceptance; any text is its complaint.
        const QString reply = co_await validateConfigWithRetries(temp, cid, attempts);
        if (!reply.isEmpty())
            throw StorageError(StorageError::Kind::format, reply);
    } catch (...) {
        failure = std::current_exception();
    }
    // The result is not needed: a failed deletion is logged there and left to the start-up sweep.
    co_await deleteManagedTempBounded(temp);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

QCoro::Task<QString> validateConfig(QString path)
{
    auto miss = std::make_shared<std::optional<CoreCallMiss>>();
    CoreValidator::SendGuard guard;
    guard.onMiss = [miss](CoreCallMiss why) { *miss = why; };
    const std::optional<QString> reply =
        co_await coreValidator().validate(path, kValidateConfigTimeoutMs, std::move(guard));
    if (!reply)
        throwCoreCallMiss(*miss, QStringLiteral("validateConfig"),
                          TimeoutError(QStringLiteral("validateConfig IPC null/timeout — likely core hung or socket race"),
                                       std::chrono::milliseconds(kValidateConfigTimeoutMs)));
    co_return *reply;
}

QCoro::Task<QString> validateConfigWithRetries(QString path, QString cid, int attempts)
{
    if (attempts < 1)
        throw StorageError(StorageError::Kind::state, QStringLiteral("unreachable"));
    // With attempts = 2, a first time-out logs 1/2 and pauses; a second logs 2/2 and is thrown on
    // without a pause. Only time-outs are repeated: a reply, even a rejection, is returned at
    // once.
    for (int attempt = 1;; ++attempt) {
        try {
            co_return co_await validateConfig(path);
        } catch (const TimeoutError &error) {
            warn(QStringLiteral("[validate-retry cid=") + cid + QStringLiteral("] attempt ") + QString::number(attempt) +
                 QLatin1Char('/') + QString::number(attempts) + QStringLiteral(" TimeoutException: ") +
                 error.toString());
            if (attempt >= attempts)
                throw;
        }
        co_await clock().sleep(kValidateRetryPauseMs);
    }
}

QCoro::Task<QString> validateConfigFromVault(VaultDescriptor descriptor, qint64 connectionGeneration,
                                             OwnerCheck stillOwner)
{
    // Whether the send began decides how a missing reply is read: before it, the core has no work
    // from this call; after it, the core may still be busy with the document.
    bool sent = false;
    std::optional<CoreCallMiss> miss;
    CoreValidator::SendGuard guard;
    guard.connectionGeneration = connectionGeneration;
    guard.stillOwner = std::move(stillOwner);
    guard.onSend = [&sent] { sent = true; };
    guard.onMiss = [&miss](CoreCallMiss why) { miss = why; };
    const std::optional<QString> reply = co_await coreValidator().validate(
        dataOf(vaultDescriptorToJson(descriptor)), kValidateFromVaultTimeoutMs, std::move(guard));
    if (reply)
        co_return *reply;
    // Tested before sent, so a call reported as not written counts as unsent even if onSend had
    // run. sendThroughGate answers both unsent cases with the full fallback and the time-out with
    // the single one.
    if (miss == CoreCallMiss::notWritten)
        throw CoreCallNotSentException(QStringLiteral("validateConfigFromVault ") + describeVault(descriptor));
    const auto limit = std::chrono::milliseconds(kValidateFromVaultTimeoutMs);
    if (!sent)
        throw VaultPreflightNotReadyException(
            QStringLiteral("validateConfigFromVault core-ready gate timed out — 零字节已发送、核侧无在跑的校验: ") +
                describeVault(descriptor),
            limit);
    throw TimeoutError(QStringLiteral("validateConfigFromVault IPC null/timeout: ") + describeVault(descriptor), limit);
}

QCoro::Task<ProfileReadability> probeEncryptedLastGood(qint64 profileId)
{
    const QString head = QStringLiteral("[SecureProfileStore] A1 profile ") + QString::number(profileId);
    const QString path = profileBinPath(profileId);
    if (!QFileInfo::exists(path) && !QFileInfo::exists(path + QStringLiteral(".bak")))
        co_return ProfileReadability::absentOrCorrupt;
    try {
        const SecretBytes key = co_await configEncryptionKey();
        // A clone goes in because the key is needed again below to open the cipher.
        std::optional<StoredProfileCipher> stored = co_await readStoredProfileCipher(path, key.clone());
        if (!stored)
            co_return ProfileReadability::absentOrCorrupt;
        auto opened = openSealedBlob(stored->cipher, key.view());
        if (opened) {
            // Only the fact that it opened matters, so the plaintext is wiped at once.
            zeroBytes(*opened);
            co_return ProfileReadability::usable;
        }
        const QString error = opened.error().message;
        if (opened.error().kind == SealedBlobError::Kind::authentication) {
            warn(head + QStringLiteral(" 的 .bin 密文损坏，保留明文修复腿: ") + error);
        } else {
            warn(head + QStringLiteral(" 的 .bin 格式损坏，保留明文修复腿: ") + error);
        }
        co_return ProfileReadability::absentOrCorrupt;
    } catch (...) {
        warn(head + QStringLiteral(" 的加密 last-good 无法确定，保留明文修复腿: ") +
             exceptionText(std::current_exception()));
    }
    // Reached only after an exception, for example while fetching the key: that proves neither a
    // good copy nor a broken one.
    co_return ProfileReadability::indeterminate;
}

// A returned payload holds the cipher and key that the core accepted; nullopt means the document
// passed through the plaintext leg instead. A rejection or failure is thrown, so a normal return
// means the document was accepted.
QCoro::Task<std::optional<VaultValidationPayload>> validateForSave(qint64 profileId, QByteArray document, QString cid,
                                                                   OwnerCheck ownerCheck,
                                                                   SaveValidationFallbackPolicy policy)
{
    VaultLegResult vault = co_await runVaultLeg(document, cid, ownerCheck);
    switch (vault.outcome) {
    case VaultSaveValidationOutcome::passed:
        co_return std::move(vault.payload);
    case VaultSaveValidationOutcome::fullPathFallback:
        // The full fallback gets two attempts, so one time-out is forgiven; the single fallback
        // below gets one.
        co_await runPlaintextLeg(profileId, document, cid, ownerCheck, policy, 2);
        break;
    case VaultSaveValidationOutcome::singlePathFallback:
        co_await runPlaintextLeg(profileId, document, cid, ownerCheck, policy, 1);
        break;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> waitForCoreInit(qint64 deadlineMs, std::function<bool()> isCoreInitialised)
{
    while (!isCoreInitialised()) {
        // The deadline is a point in time, not a duration, and is tested only while the core is
        // not ready, so a ready core gives true even after it. At exactly the deadline one more
        // poll follows: 1000 < 1000 is false.
        if (deadlineMs < clock().nowMs())
            co_return false;
        co_await clock().sleep(kCoreInitPollMs);
    }
    co_return true;
}

} // namespace bw
