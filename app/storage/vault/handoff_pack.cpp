#include "storage/vault/handoff_pack.h"

#include "models/records/app_log.h"
#include "models/values/record.h"
#include "platform/background.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/secret_bytes.h"
#include "platform/gzip.h"
#include "platform/with_timeout.h"
#include "storage/vault/sealed_blob.h"
#include "storage/files/vault_file_ops.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>

namespace bw {

namespace {

QString durationOfMs(qint64 ms)
{
    return durationText(std::chrono::milliseconds(ms));
}

QCoro::Task<void> runWrite(PendingIo pending, QString path, QByteArray bytes)
{
    try {
        pending.complete(co_await vaultFileOps().write(path, bytes, FileWriteMode::createOrTruncate, true));
    } catch (const std::exception &error) {
        pending.complete(IoResult::failure(exceptionText(error)));
    }
}

QCoro::Task<IoResult> awaitPending(PendingIo pending)
{
    co_return co_await pending;
}

struct StagingTimeout
{
};

} // namespace

HandoffPack packForHandoff(QByteArrayView input)
{
    const SecretBytes key = SecretBytes::takeFrom(crypto::randomBytes(crypto::kAesKeySize));
    return packForHandoff(input, key, crypto::randomBytes(crypto::kGcmNonceSize));
}

HandoffPack packForHandoff(QByteArrayView input, QByteArrayView contentKey, QByteArrayView nonce)
{
    HandoffPack pack;
    pack.rawSize = input.size();
    if (input.size() > kHandoffMaxRawBytes) {
        pack.refusal = QStringLiteral("raw ") + QString::number(input.size()) + QStringLiteral("B > ") +
                       QString::number(kHandoffMaxRawBytes) + QStringLiteral(" B");
        return pack;
    }
    auto compressed = gzipCompress(input, 6);
    if (!compressed)
        throw std::runtime_error(compressed.error().toStdString());
    pack.compressedSize = compressed->size();
    if (compressed->size() > kHandoffMaxCompressedBytes) {
        pack.refusal = QStringLiteral("compressed ") + QString::number(compressed->size()) + QStringLiteral("B > ") +
                       QString::number(kHandoffMaxCompressedBytes) +
                       QStringLiteral(" B (配置压缩率过低:软件 AES 约 0.73 ms/KiB,会远超探测预算)");
        zeroBytes(*compressed);
        return pack;
    }
    try {
        HandoffPayload payload;
        payload.sealed = aesGcmSeal(*compressed, contentKey, nonce);
        // Over the caller's bytes, not a copy of them.
        payload.key = QString::fromLatin1(QByteArray::fromRawData(contentKey.data(), contentKey.size()).toBase64());
        pack.payload = std::move(payload);
    } catch (...) {
        zeroBytes(*compressed);
        throw;
    }
    zeroBytes(*compressed);
    return pack;
}

HandoffPack packBytesForHandoff(QByteArray input)
{
    // Only a buffer this entry alone holds is wiped here; a caller that kept a
    // copy of the plaintext keeps the duty to wipe it.
    auto wipeInput = [&input] {
        if (input.isDetached())
            zeroBytes(input);
    };
    try {
        HandoffPack pack = packForHandoff(input);
        wipeInput();
        return pack;
    } catch (...) {
        wipeInput();
        throw;
    }
}

HandoffPack packTextForHandoff(const QString &document)
{
    return packBytesForHandoff(document.toUtf8());
}

Json handoffDescriptorToJson(const HandoffDescriptor &descriptor)
{
    Json j = Json::object();
    j["v"] = descriptor.v;
    j["name"] = toStd(descriptor.name);
    j["format"] = toStd(descriptor.format);
    j["key"] = toStd(descriptor.key);
    j["session"] = toStd(descriptor.session);
    j["gen"] = descriptor.gen;
    return j;
}

Json vaultDescriptorToJson(const VaultDescriptor &descriptor)
{
    Json inner = Json::object();
    inner["v"] = descriptor.v;
    inner["name"] = toStd(descriptor.name);
    inner["format"] = toStd(descriptor.format);
    inner["key"] = toStd(descriptor.key);
    Json j = Json::object();
    j["vault"] = std::move(inner);
    return j;
}

QString describeVault(const VaultDescriptor &descriptor)
{
    return descriptor.toString();
}

QCoro::Task<bool> writeHandoffFileBounded(HandoffStore &store, QString path, QByteArray bytes, qint64 budgetMs,
                                          std::function<void(PendingIo)> lateReceiver)
{
    PendingIo pending;
    runWrite(pending, path, bytes);
    const std::optional<IoResult> written = co_await withTimeout(awaitPending(pending), budgetMs);
    if (!written) {
        appLog(QStringLiteral("[handoff] write timed out path=") + path + QStringLiteral(" budget=") +
                   durationOfMs(budgetMs) + QStringLiteral(" —— 已挂「结束即删」(成功与失败两路),不依赖启动清扫"),
               LogLevel::warning);
        if (lateReceiver)
            lateReceiver(pending);
        HandoffStore *owner = &store;
        afterSettled(pending, [owner, path](const IoResult &) {
            owner->deleteBestEffort(path, QStringLiteral("late-write"));
        });
        co_return false;
    }
    if (!*written) {
        appLog(QStringLiteral("[handoff] write failed path=") + path + QStringLiteral(" error=") + written->error,
               LogLevel::warning);
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<StagedVaultPayload>> stageVaultValidationPayload(HandoffStore &store, QByteArray document,
                                                                           qint64 connectionGeneration)
{
    if (store.readFuse() != VaultReadFuseState::none)
        co_return std::nullopt;
    const qint64 startMs = clock().monotonicMs();
    auto remaining = [startMs] { return qMax<qint64>(0, kVaultStagingBudgetMs - (clock().monotonicMs() - startMs)); };

    std::optional<QString> path;
    QByteArray sealed;
    std::optional<PendingIo> lateWrite;
    bool timedOut = false;
    QString failure;
    try {
        const QString home = appDataDirPath();
        const QString name = newHandoffFileName();
        path = QDir(home).filePath(name);
        store.trackStagedPath(*path);

        auto job = [document] { return packForHandoff(document); };
        auto wipeLate = [](HandoffPack late) {
            if (late.payload)
                zeroBytes(late.payload->sealed);
        };
        std::optional<HandoffPack> pack = co_await runInBackground(std::move(job), remaining(), std::move(wipeLate));
        if (!pack)
            throw StagingTimeout{};
        if (!pack->payload) {
            appLog(QStringLiteral("[vault-validate] pack 被尺寸闸拒绝 reason=") + pack->refusal.value_or(QString()) +
                       QStringLiteral(" raw=") + QString::number(pack->rawSize) + QStringLiteral("B compressed=") +
                       QString::number(pack->compressedSize) + QStringLiteral("B"),
                   LogLevel::warning);
            store.forgetStagedPath(*path);
            co_return std::nullopt;
        }
        sealed = pack->payload->sealed;
        const QString key = pack->payload->key;
        pack.reset();

        auto remember = [&lateWrite](PendingIo late) { lateWrite = late; };
        if (co_await writeHandoffFileBounded(store, *path, sealed, remaining(), remember)) {
            StagedVaultPayload staged;
            staged.descriptor.name = name;
            staged.descriptor.key = key;
            staged.path = *path;
            staged.connectionGeneration = connectionGeneration;
            staged.cipher = sealed;
            co_return staged;
        }
        zeroWhenSettled(sealed, lateWrite);
        store.forgetStagedPath(*path);
        // A write that failed in time may have left part of the file; a late
        // one is deleted when it ends.
        if (!lateWrite)
            store.deleteBestEffort(*path, QStringLiteral("validate-stage-error"));
        store.disableVaultCompute(QStringLiteral("validate_stage_write_failed"));
        co_return std::nullopt;
    } catch (const StagingTimeout &) {
        timedOut = true;
        failure = QStringLiteral("staging timed out after ") + durationOfMs(kVaultStagingBudgetMs);
    } catch (const std::exception &error) {
        failure = exceptionText(error);
    }
    if (path) {
        store.forgetStagedPath(*path);
        store.deleteBestEffort(*path, QStringLiteral("validate-stage-error"));
    }
    zeroWhenSettled(sealed, lateWrite);
    store.disableVaultCompute(timedOut ? QStringLiteral("validate_stage_timeout")
                                       : QStringLiteral("validate_stage_error"));
    appLog(QStringLiteral("[vault-validate] staging 失败,本次退明文腿: ") + failure, LogLevel::warning);
    co_return std::nullopt;
}

} // namespace bw
