/*
 * Rebuilds a profile's stored configuration from its cached raw subscription and weaves the chain
 * proxy's exit node into the transformed document. Control runs from reading the raw copy through
 * the transform and the chain injection to the save. The session can move on while a step is
 * suspended, so the generation is checked again between steps. The record of applied entry
 * addresses is erased before the save and written after it, so an interrupted run leaves no record
 * of a configuration already replaced. Failures come back as text, and none means success.
 */
#include "config/chain_reapply.h"

#include "platform/background.h"

#include "config/selected_map_migration.h"
#include "config/subscription_commit.h"
#include "config/subscription_service.h"
#include "config/subscription_transform.h"
#include "models/records/app_log.h"
#include "models/records/enums_storage.h"
#include "models/state/shared_helpers.h"
#include "rules/chain_injection.h"
#include "rules/proxy_chain_service.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/profile_sweeps.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/secure_profile_store.h"
#include "storage/vault/storage_key.h"
#include "storage/vault/stored_profile_reads.h"

#include <QFile>
#include <QStringDecoder>

namespace bw {

namespace {

const QString kNoStack = QStringLiteral("\n(no stack)");

bool isUtf8(const QByteArray &bytes)
{
    // Decoding is lazy: the bytes are examined only when a QString is built from the result. The
    // discarded conversion must therefore come before hasError, which would otherwise have nothing
    // to report.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder.decode(bytes));
    return !decoder.hasError();
}

// The profile-owner queue runs one hold at a time and the re-apply holds it
// now, so the deletion is queued behind it rather than awaited.
void scheduleOrphanDeletion(const QString &cid, qint64 profileId)
{
    // The values are parameters and not captures, because parameters are copied into the
    // coroutine's frame while the closure is a temporary that is gone after this statement. Nobody
    // awaits the task, so a failure has to end here in the log.
    [](QString cidText, qint64 id) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            co_await runInProfileOwnerQueue(QStringLiteral("delete#") + QString::number(id),
                                            [id](ProfileOwnerContext hold) { return deleteProfileFiles(id, hold); });
        } catch (...) {
            failure = exceptionText(std::current_exception());
        }
        if (failure)
            warn(QStringLiteral("[reapply cid=%1] orphan cleanup failed id=%2: ").arg(cidText).arg(id) + *failure +
                 kNoStack);
    }(cid, profileId);
}

} // namespace

QCoro::Task<ChainInjectionOutcome> injectChainProxyGroups(QString yaml, TransformResult &transform,
                                                          std::function<QCoro::Task<bool>()> hasFallbackConfig)
{
    ProxyChainService &chain = proxyChainService();
    co_await chain.ensureChainExitLoaded();
    const ChainExitNode node = chain.state();
    const std::optional<QString> mainGroup = transform.degraded ? std::nullopt : transform.mainSelectGroup;
    // Reads and rewrites the whole document: a worker's job, like the transform.
    auto decide = [yaml, node, mainGroup]() mutable {
        ChainInjectionResult decided = decideChainInjection(yaml, node, mainGroup);
        // Let go of the document's text before the result is delivered.
        yaml = QString();
        return decided;
    };
    // Only an enabled node needs the worker; a disabled one is decided on the spot. The worker
    // clears its own copy of the text, so yaml still holds the original for the failure path
    // below.
    const ChainInjectionResult result =
        node.enabled ? co_await runInBackground(std::move(decide)) : decideChainInjection(yaml, node, mainGroup);

    // The message builder takes a plain callable that cannot await, so the fallback question is
    // answered first and passed on as a fixed value.
    const auto failureMessage = [&hasFallbackConfig](bool enabled) -> QCoro::Task<std::optional<QString>> {
        bool fallback = false;
        if (enabled && hasFallbackConfig)
            fallback = co_await hasFallbackConfig();
        co_return chainInjectionFailureMessage(enabled, [fallback] { return fallback; });
    };

    if (result.injected) {
        // C++ forbids co_await in a catch handler, so the failure text is carried out of it and
        // the message is awaited further down.
        std::optional<QString> syncFailure;
        try {
            const QString entry = QString::fromUtf8(kChainEntryGroupName);
            const QString exit = QString::fromUtf8(kChainExitGroupName);
            // A main group of A and B becomes A, B and the exit group. The contains checks keep a
            // name that is already listed from appearing twice.
            QStringList &mainMembers = transform.groupMembers[*result.mainGroupName];
            if (!mainMembers.contains(exit))
                mainMembers.append(exit);
            transform.groupMembers[entry] = result.chainMembers;
            transform.groupMembers[exit] = QStringList{kChainExitProxyName};
            for (const QString &added : {entry, exit})
                if (!transform.groupOrder.contains(added))
                    transform.groupOrder.append(added);
        } catch (...) {
            syncFailure = exceptionText(std::current_exception());
        }
        if (!syncFailure)
            co_return ChainInjectionOutcome{result.yaml, std::nullopt};
        warn(QStringLiteral("[ProxyChainInjector] groupMembers 同步失败,本次放弃注入(用户会看到链式代理没生效): ") +
             *syncFailure + kNoStack);
        // The document must agree with the membership lists, so the input text goes back with a
        // message instead of result.yaml, which already contains the injection.
        co_return ChainInjectionOutcome{yaml, co_await failureMessage(chain.state().enabled)};
    }
    const std::optional<QString> message = co_await failureMessage(node.enabled);
    if (message)
        warn(QStringLiteral("[ProxyChainInjector] ") + *message);
    co_return ChainInjectionOutcome{result.yaml, message};
}

QCoro::Task<std::optional<QByteArray>> readRawCache(qint64 profileId)
{
    const QString path = profileRawBinPath(profileId);
    QByteArray sealed;
    {
        QFile file(path);
        if (!file.exists())
            co_return std::nullopt;
        if (!file.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        sealed = file.readAll();
    }
    std::optional<SealedBlobError::Kind> broken;
    try {
        SecretBytes key = co_await configEncryptionKey();
        Expected<QByteArray, SealedBlobError> opened = openSealedBlob(sealed, key.view());
        if (opened.hasValue())
            co_return opened.value();
        broken = opened.error().kind;
    } catch (...) {
        // A failure to obtain the key says nothing about the blob, so the file is left in place.
        co_return std::nullopt;
    }
    const QString id = QString::number(profileId);
    QString label;
    // Two kinds count as corruption and lead to deletion, labelled raw/decrypt#7 or raw/format#7
    // for profile 7. Another kind of error leaves the file alone.
    if (*broken == SealedBlobError::Kind::authentication)
        label = QStringLiteral("raw/decrypt#") + id;
    else if (*broken == SealedBlobError::Kind::tooShort)
        label = QStringLiteral("raw/format#") + id;
    else
        co_return std::nullopt;
    try {
        co_await deleteCorruptProfileBin(path, sealed, label);
    } catch (...) {
        warn(QStringLiteral("[reapply] ") + label + QStringLiteral(" corrupt raw copy not deleted: ") +
             exceptionText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> reapplyFromRawCache(SubscriptionService &service, QString cid, qint64 generation,
                                                        qint64 profileId, ProfileOwnerContext hold)
{
    const QString switched = QString::fromUtf8(kSessionSwitchedMessage);
    const auto stale = [&service, generation] { return service.isStaleGeneration(generation); };
    const QString head = QStringLiteral("[reapply cid=") + cid + QStringLiteral("] ");
    SubscriptionNeighbours &n = subscriptionNeighbours();
    try {
        if (stale())
            co_return switched;
        const std::optional<QByteArray> raw = co_await readRawCache(profileId);
        if (stale())
            co_return switched;
        if (!raw)
            co_return QString::fromLatin1(kNoRawCacheResult);
        // Thrown rather than returned, so that it passes through the handler at the end, where a
        // stale session takes precedence over the failure text.
        if (!isUtf8(*raw))
            throw std::runtime_error("raw subscription is not UTF-8");

        bool rescue = false;
        try {
            rescue = isDnsRescueEnabled();
        } catch (...) {
        }
        // Read once, so that the addresses given to the transform are the same ones recorded after
        // the save.
        const QStringList pool = loadEntryServerIps();
        TransformResult transform = co_await transformSubscriptionInBackground(
            *raw, rescue, pool.isEmpty() ? std::nullopt : std::optional<QStringList>(pool));
        if (transform.unreadable)
            co_return QString::fromUtf8(kUnreadableSubscriptionMessage);
        if (stale())
            co_return switched;
        info(QStringLiteral("[entry-wrapper] fallback groups=%1 entry_ips=%2 (entry=reapply cid=%3)")
                 .arg(transform.wrapperGroups.size())
                 .arg(pool.size())
                 .arg(cid));

        const ChainInjectionOutcome injected =
            co_await injectChainProxyGroups(QString::fromUtf8(transform.yaml), transform, [profileId]() -> QCoro::Task<bool> {
                // The closure holding profileId lives in the std::function parameter of the
                // awaited call, so it outlasts this coroutine.
                co_return co_await probeProfileReadability(profileId) != ProfileReadability::absentOrCorrupt;
            });
        if (injected.message)
            co_return *injected.message;

        if (stale())
            co_return switched;
        if (!transform.proxyRenames.isEmpty()) {
            try {
                n.applyProxyRenameMap(transform.proxyRenames);
            } catch (...) {
                warn(head + QStringLiteral("applyProxyRename failed (failover sidecar may miss renamed proxies): ") +
                     exceptionText(std::current_exception()) + kNoStack);
            }
        }
        const QByteArray bytes = injected.config.toUtf8();
        // No suspension lies between this check and the erase below, so a run already known to be
        // stale does not clear the record.
        if (stale())
            co_return switched;

        // Suppose the process ends after the save but before the final write: the record is then
        // unknown and leads to a later rebuild, whereas the old list could name addresses the new
        // file was not built with. A failed erase therefore stops the run before the save.
        std::optional<QString> eraseFailure;
        try {
            clearAppliedEntryServerIps();
        } catch (...) {
            eraseFailure = exceptionText(std::current_exception());
        }
        if (eraseFailure) {
            warn(QStringLiteral("[entry-ips] reapply write-ahead 擦基线失败 —— **停止本次重应用**,保留 last-good 配置(连接不受"
                                "影响;不带可疑账本去改 .bin): ") +
                 *eraseFailure + kNoStack);
            co_return QStringLiteral("本地重新应用失败: 配置基线写入异常");
        }

        // The opposite sense of stale: true while the run still belongs to the current session.
        // The save receives it because the session can change while the save is awaited.
        OwnerCheck guard = [&service, generation] { return !service.isStaleGeneration(generation); };
        co_await saveProfileEncrypted(profileId, bytes, cid, guard, true,
                                      SaveValidationFallbackPolicy::compatibilityForCreateOrRepair, hold);
        if (stale()) {
            // The save may have finished although the session moved on. If the service now manages
            // another profile, the files just written are orphans; if only the generation changed,
            // they still belong to the managed profile and stay.
            if (service.profileId() != profileId)
                scheduleOrphanDeletion(cid, profileId);
            co_return switched;
        }

        migrateSelectedMapAfterFetch(service, transform, generation, profileId);
        try {
            n.invalidateDelayTestSession();
        } catch (...) {
            warn(head + QStringLiteral("DelayAutoManager.invalidateSession 失败(延迟测试簿记未复位,不影响配置与连通性): ") +
                 exceptionText(std::current_exception()) + kNoStack);
        }

        if (stale())
            co_return switched;
        // A degraded transform is recorded with an empty list even if a pool was passed in. A
        // failed write leaves the record erased, and the run still counts as a success because the
        // configuration is stored.
        if (const std::optional<QString> failed = saveAppliedEntryServerIps(transform.degraded ? QStringList() : pool))
            warn(QStringLiteral("[entry-ips] reapply 写终态基线失败 —— 基线停在「未知」,下一次带 meta 的响应会自动重建配置"
                                "(安全方向,非静默失败): ") +
                 *failed + kNoStack);
        co_return std::nullopt;
    } catch (...) {
        // Whatever went wrong, a session that has moved on is reported as a switch, so the user is
        // not shown an error about a run that no longer matters.
        const std::exception_ptr error = std::current_exception();
        if (stale())
            co_return switched;
        co_return describeReapplyFailure(error);
    }
}

QCoro::Task<std::optional<QString>> RawCacheReapplyStep::run(SubscriptionService &service, QString cid,
                                                             qint64 generation, qint64 profileId,
                                                             ProfileOwnerContext hold)
{
    return reapplyFromRawCache(service, std::move(cid), generation, profileId, std::move(hold));
}

} // namespace bw
