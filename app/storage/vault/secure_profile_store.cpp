/*
 * Wraps the three profile operations in actions for the profile-owner queue, each of which hands
 * over to an InsideHold coroutine that does the work. A full save takes the document through the
 * content gate, validation, key lookup and sealing, and only after these and an owner check is the
 * main file written. The main file's write decides whether a save fails; the sidecar is an extra
 * whose errors are logged and absorbed. Raw copies use the same key but skip the gate, the
 * validation and the sidecar.
 */
#include "storage/vault/secure_profile_store.h"

#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "storage/vault/core_validation.h"
#include "storage/files/legacy_plaintext_io.h"
#include "platform/secret_bytes.h"
#include "storage/vault/managed_config_classifier.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/sidecar_commit.h"
#include "storage/files/storage_error.h"
#include "storage/vault/storage_key.h"
#include "storage/files/vault_file_ops.h"
#include "storage/vault/vault_sidecar.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <optional>

namespace bw {

namespace {

// Passed to both the begin and the end mark of a save, so the two carry the same reason.
const QString kMutationReason = QStringLiteral("main-bin-save");

// Compares buffer address and length, not content, so it costs the same for any document size. A
// deep copy with equal text has another address, gives false and is classified in full. Empty
// documents are excluded because unrelated empty QByteArrays can point at the same static buffer,
// which would prove nothing.
bool knownToHoldRemoteNodes(const QByteArray &document, const KnownContent &known)
{
    return known.hasRemoteNodes && !document.isEmpty() && known.bytes.constData() == document.constData() &&
           known.bytes.size() == document.size();
}

// Returns normally to let the save go on and throws to refuse it. document and cid are references
// kept across a suspension, so the caller must hold both until the task ends; saveInsideHold does
// so by awaiting it at once.
QCoro::Task<void> contentGate(qint64 profileId, const QByteArray &document, const QString &cid, KnownContent known)
{
    if (knownToHoldRemoteNodes(document, known))
        co_return;
    QString text = QString::fromUtf8(document);
    // The job gives up its share of the string before it returns, leaving the frame's copy to be
    // zeroed below. Writing to a QString that is still shared detaches it first and changes a
    // fresh copy instead.
    auto job = [text]() mutable {
        ManagedConfigClassification verdict = classifyManagedConfig(text);
        text = QString();
        return verdict;
    };
    const ManagedConfigClassification verdict = co_await runInBackground(std::move(job));
    // The document in UTF-16, which nothing needs any longer.
    zeroBytes(text);
    text = QString();
    // Gives the document's length, so the log lines identify the save without quoting the
    // configuration.
    const QString where = QStringLiteral(" profileId=") + QString::number(profileId) + QStringLiteral(" cid=") + cid +
                          QStringLiteral(" bytes=") + QString::number(document.size());
    switch (verdict.verdict) {
    case ManagedConfigVerdict::noRemoteNodes:
        warn(QStringLiteral("[secure-store] 托管订阅内容门拒绝落盘(证明不出任何远端线路)") + where +
             QStringLiteral(" detail=") + verdict.detail + QStringLiteral(" —— 保留上一份可用配置"));
        // Thrown before saveInsideHold has sealed or written anything, so the previous main file
        // stays as it was.
        throw StorageError(StorageError::Kind::format, QString::fromUtf8(kNoRemoteNodesMessage));
    // An undecided document is let through because validateForSave runs straight after the gate
    // and can still reject it.
    case ManagedConfigVerdict::undecidable:
        warn(QStringLiteral("[secure-store] 托管订阅内容门无法判定(交给 core 的 validateConfig)") + where +
             QStringLiteral(" errorType=") + verdict.detail);
        break;
    case ManagedConfigVerdict::hasRemoteNodes:
        break;
    }
}

// Runs after the main file has been written, so a problem here must not turn the save into a
// failure: exceptions end in a warning. Without a sidecar the profile still has its main file.
QCoro::Task<void> commitSidecar(qint64 profileId, QByteArray sidecar, QString mainPath, QByteArray mainCipher,
                                OwnerCheck ownerCheck)
{
    const QString id = QString::number(profileId);
    QString ready;
    try {
        // The ready name is computed from the ciphertext just written, which ties the sidecar to
        // this generation of the main file.
        ready = vaultReadyPathFor(mainPath, mainCipher);
        QByteArray handed = sidecar;
        // The budget starts here, so time spent on validation or on the main write does not count
        // against it.
        const bool published = co_await commitReadySidecar(startTimeBudgetMs(kSidecarCommitBudgetMs),
                                                           std::move(handed), ready, profileId, ownerCheck);
        // False covers more than a spent budget: a lost owner and a failed write or rename give it
        // too.
        if (published)
            appLog(QStringLiteral("[vault-persistent] ready sidecar committed profileId=") + id +
                   QStringLiteral(" cipher=") + QString::number(sidecar.size()) + QStringLiteral("B"));
        else
            warn(QStringLiteral("[vault-persistent] sidecar 未在预算内提交，主 .bin 已成功；冷读回现役腿 profileId=") + id +
                 QStringLiteral(" path=") + ready);
    } catch (...) {
        warn(QStringLiteral("[vault-persistent] sidecar 写入失败，主 .bin 已提交；冷读回现役腿 profileId=") + id +
             QStringLiteral(": ") + exceptionText(std::current_exception()));
    }
    zeroBytes(sidecar);
}

// The order matters: the sidecar is encoded from the finished main ciphertext, and the main file
// is written before its sidecar is published. Each early exit after validation first wipes the
// payload or sidecar it still holds.
QCoro::Task<void> saveInsideHold(qint64 profileId, QByteArray document, QString cid, OwnerCheck ownerCheck,
                                 bool retireLegacy, SaveValidationFallbackPolicy policy, KnownContent known)
{
    const QString id = QString::number(profileId);
    // An empty check counts as owned, so callers without one are never stopped here.
    auto owned = [&ownerCheck] { return !ownerCheck || ownerCheck(); };

    co_await contentGate(profileId, document, cid, std::move(known));
    // An empty optional means validation produced no pack; the save then goes on without a
    // sidecar.
    std::optional<VaultValidationPayload> payload =
        co_await validateForSave(profileId, document, cid, ownerCheck, policy);
    auto wipePayload = [&payload] {
        if (payload)
            zeroBytes(payload->cipher);
    };

    SecretBytes key;
    QByteArray mainCipher;
    std::optional<QByteArray> sidecar;
    try {
        key = co_await configEncryptionKey();
        mainCipher = aesGcmSeal(document, key.view());
    } catch (...) {
        wipePayload();
        throw;
    }
    if (payload) {
        // A failed encoding leaves sidecar empty, and the main file is saved without one.
        try {
            sidecar = encodeVaultSidecar(mainCipher, key.view(), payload->cipher, payload->key, profileId);
        } catch (...) {
            warn(QStringLiteral("[vault-persistent] sidecar 编码失败，保留主配置保存并回现役读腿 profileId=") + id +
                 QStringLiteral(": ") + exceptionText(std::current_exception()));
        }
    }
    wipePayload();
    auto wipeSidecar = [&sidecar] {
        if (sidecar)
            zeroBytes(*sidecar);
    };

    const QString path = profileBinPath(profileId);
    // Last point at which a lost owner stops the save. It lies before the begin mark, so throwing
    // here leaves no mutation open.
    if (!owned()) {
        wipeSidecar();
        throw ProfileWriteOwnerLostException(QStringLiteral("save.beforeCommit#") + id);
    }

    HandoffStore &store = handoffStore();
    store.markMutationBegin(profileId, kMutationReason);
    std::exception_ptr failure;
    // The exception is stored instead of passing straight through, so the sidecar is wiped and the
    // end mark set before it is rethrown.
    try {
        co_await writeProfileFileAtomically(path, mainCipher);
        // Ownership is asked again because the write suspended. Losing it now only skips the
        // sidecar; the main file is in place and the save still succeeds.
        if (sidecar && owned())
            co_await commitSidecar(profileId, *sidecar, path, mainCipher, ownerCheck);
    } catch (...) {
        failure = std::current_exception();
    }
    wipeSidecar();
    store.markMutationEnd(profileId, kMutationReason);
    if (failure)
        std::rethrow_exception(failure);

    // The plaintext goes only after the encrypted file is written, and not at all when the
    // installation id was created in this run. For profile 7 it is 7.yaml in the main file's
    // directory.
    if (retireLegacy && !installationIdCreatedThisRun()) {
        const QString legacy = QDir(QFileInfo(path).path()).filePath(id + QStringLiteral(".yaml"));
        co_await legacyPlaintextIo().retireLegacyPlaintext(profileId, legacy);
    }
}

QCoro::Task<void> removeProfileFile(QString path)
{
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to have
    // such a link removed too. An absent path counts as success.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        co_return;
    const FileRemoveResult removed = co_await vaultFileOps().remove(path);
    // gone() also accepts a file that vanished between the check above and the removal.
    if (!removed.gone())
        throw StorageError(StorageError::Kind::fileSystem, removed.error, path);
}

QCoro::Task<void> saveRawInsideHold(qint64 profileId, QByteArray raw)
{
    const SecretBytes key = co_await configEncryptionKey();
    const QByteArray sealed = aesGcmSeal(raw, key.view());
    co_await writeProfileFileAtomically(profileRawBinPath(profileId), sealed);
}

// Absent files are no error, so a delete that failed halfway can be repeated and carries on with
// what is left.
QCoro::Task<void> deleteRawInsideHold(qint64 profileId)
{
    const QString path = profileRawBinPath(profileId);
    co_await removeProfileFile(path);
    co_await removeProfileFile(path + QStringLiteral(".tmp"));
    co_await removeProfileFile(path + QStringLiteral(".bak"));
}

} // namespace

QCoro::Task<void> saveProfileEncrypted(qint64 profileId, QByteArray document, QString cid, OwnerCheck ownerCheck,
                                       bool retireLegacy, SaveValidationFallbackPolicy policy,
                                       ProfileOwnerContext caller, KnownContent known)
{
    // Captures by value because the action may wait in the queue. The copies share their buffers,
    // which keeps the address comparison on known valid. The lambda is no coroutine itself: it
    // returns the task of saveInsideHold, whose frame holds its own arguments and does not depend
    // on the closure.
    auto action = [=](ProfileOwnerContext) -> QCoro::Task<void> {
        return saveInsideHold(profileId, document, cid, ownerCheck, retireLegacy, policy, known);
    };
    co_await runInProfileOwnerQueue(QStringLiteral("save#") + QString::number(profileId), std::move(action), caller);
}

QCoro::Task<void> saveRawProfile(qint64 profileId, QByteArray raw, ProfileOwnerContext caller)
{
    auto action = [=](ProfileOwnerContext) -> QCoro::Task<void> {
        return saveRawInsideHold(profileId, raw);
    };
    co_await runInProfileOwnerQueue(QStringLiteral("saveRaw#") + QString::number(profileId), std::move(action), caller);
}

QCoro::Task<void> deleteRawProfile(qint64 profileId, ProfileOwnerContext caller)
{
    auto action = [=](ProfileOwnerContext) -> QCoro::Task<void> {
        return deleteRawInsideHold(profileId);
    };
    co_await runInProfileOwnerQueue(QStringLiteral("deleteRaw#") + QString::number(profileId), std::move(action),
                                    caller);
}

// Works synchronously and outside the owner queue; the key is one for the whole app, not one per
// profile.
void clearAppliedEntryServerIps()
{
    if (!preferences().remove(QString::fromLatin1(kAppliedEntryServerIpsKey)))
        throw StorageError(StorageError::Kind::state,
                           QStringLiteral("clearAppliedEntryServerIps failed: prefs flush returned false"));
}

} // namespace bw
