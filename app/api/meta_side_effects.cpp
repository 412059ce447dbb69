#include "api/meta_side_effects.h"
#include "platform/placeholder.h"

#include "api/api_client.h"
#include "api/api_hooks.h"
#include "api/dl_endpoint_resolver.h"
#include "api/endpoint_service.h"
#include "api/line_setting_prefs.h"
#include "api/server_time.h"
#include "config/subscription_revision_coordinator.h"
#include "config/subscription_session.h"
#include "config/subscription_transform.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "platform/serialized_prefs_write.h"
#include "rules/chain_injection.h"
#include "storage/files/storage_error.h"
#include "storage/vault/secure_profile_store.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace bw {

namespace {

QString withStack(std::exception_ptr error)
{
    return exceptionText(error) + QStringLiteral("\n(no stack)");
}

std::optional<QStringList> readList(const char *key)
{
    return preferences().getStringList(QString::fromLatin1(key));
}

QString firstTwo(const QStringList &pool)
{
    return u'[' + pool.mid(0, 2).join(QStringLiteral(", ")) + u']';
}

void trigger(SubscriptionRevisionCoordinator &coordinator, const QStringList &pool, const QString &reason)
{
    try {
        coordinator.onEntryIpsChanged(pool);
    } catch (...) {
        warn(QStringLiteral("[entry-ips] 触发订阅刷新失败（") + reason + QStringLiteral("，等下次自然刷新收敛）: ") +
             withStack(std::current_exception()));
    }
}

QString lateReplyWarning(qint64 sequence, qint64 accepted)
{
    return QStringLiteral("[entry-ips] 丢弃迟到响应的入口池写入(seq=%1 <= 已采纳 %2)").arg(sequence).arg(accepted);
}

// One accepted reply's entry-IP work; runs after every step appended before
// it has finished.
QCoro::Task<void> runEntryIpStep(EntryIpsLedger &ledger, SubscriptionRevisionCoordinator &coordinator,
                                 const ApiMeta &meta, const ApiRequestFacts &request)
{
    if (meta.entryServerIps) {
        if (ledger.acceptedEntryIpsSeq >= request.sequence) {
            warn(lateReplyWarning(request.sequence, ledger.acceptedEntryIpsSeq) +
                 QStringLiteral("—— 防止新池被旧池覆盖"));
        } else if (request.issuedEpoch != coordinator.epoch()) {
            warn(QStringLiteral("[entry-ips] 丢弃跨会话的入口池写入(issued_epoch=%1)").arg(request.issuedEpoch));
        } else {
            std::exception_ptr error;
            try {
                co_await updateEntryServerIps(coordinator, QStringList(*meta.entryServerIps));
            } catch (...) {
                error = std::current_exception();
            }
            if (error)
                warn(QStringLiteral("[entry-ips] 入口池提交失败,不推进水位(下个响应会重试): ") + withStack(error));
            else
                ledger.acceptedEntryIpsSeq = std::max(ledger.acceptedEntryIpsSeq, request.sequence);
        }
    }
    if (meta.windowsIpcTransport || meta.windowsIpcTelemetryEnabled) {
        if (ledger.claimedIpcSeq < request.sequence)
            ledger.claimedIpcSeq = request.sequence;
        else
            warn(QStringLiteral("[ipc-transport] stale-response dropped (seq=%1 <= claimed=%2)")
                     .arg(request.sequence)
                     .arg(ledger.claimedIpcSeq));
    }
}

QCoro::Task<void> chainEntryIpStep(EntryIpsLedger &ledger, SubscriptionRevisionCoordinator &coordinator,
                                   const ApiMeta &meta, const ApiRequestFacts &request)
{
    const OneShot<bool> previous = ledger.entryIpsWriteChain;
    OneShot<bool> mine;
    ledger.entryIpsWriteChain = mine;
    try {
        co_await previous;
    } catch (...) {
        // An earlier step's failure is its own; the chain only orders.
    }
    try {
        co_await runEntryIpStep(ledger, coordinator, meta, request);
    } catch (...) {
        warn(QStringLiteral("[entry-ips] entry-ip step failed: ") + withStack(std::current_exception()));
    }
    mine.complete(true);
}

QCoro::Task<void> runFailoverGroup(const ApiMeta &meta, MetaEffectReceivers &receivers,
                                   const std::function<bool()> &isCurrent)
{
    if (meta.failoverKillSwitch)
        saveFailoverKillSwitch(*meta.failoverKillSwitch);
    if (meta.failoverPolicyRevision)
        receivers.policyRefreshOnRevisionReceived(*meta.failoverPolicyRevision);
    if (meta.appUpdateRevision)
        receivers.updateRefreshOnHintReceived(*meta.appUpdateRevision,
                                              meta.appUpdateUrgency.value_or(QStringLiteral("normal")));
    if (meta.appMessagesRevision)
        receivers.appMessagesOnRevisionReceived(*meta.appMessagesRevision);
    if (meta.smartSelectionAllowed) {
        co_await saveSmartSelectionAllowed(*meta.smartSelectionAllowed);
        receivers.smartSelectionRefresh();
    }
    if (meta.tierPreference && isCurrent())
        (void)saveLineTierPreference(*meta.tierPreference);
    if (meta.snifferEnabled)
        saveSnifferRemoteEnabled(*meta.snifferEnabled);
    if (meta.snifferOverrideDestination)
        saveSnifferOverrideDestination(*meta.snifferOverrideDestination);
    if (meta.proxyToLineIdMap && !meta.proxyToLineIdMap->isEmpty() && isCurrent())
        receivers.failoverApplySidecarMap(*meta.proxyToLineIdMap);
    if (meta.proxyToProtocolMap && !meta.proxyToProtocolMap->isEmpty() && isCurrent())
        receivers.failoverApplyProtocolMap(*meta.proxyToProtocolMap);
}

} // namespace

SubscriptionRevisionCoordinator &MetaEffectReceivers::revisionCoordinator()
{
    return subscriptionRevisionCoordinator();
}

void MetaEffectReceivers::policyRefreshOnRevisionReceived(qint64)
{
    placeholderReached(QStringLiteral("failover.policyRefresh"));
}

void MetaEffectReceivers::smartSelectionRefresh() { placeholderReached(QStringLiteral("failover.smartSelection")); }

void MetaEffectReceivers::failoverApplySidecarMap(const OrderedMap<QString, qint64> &)
{
    placeholderReached(QStringLiteral("failover.manager"));
}

void MetaEffectReceivers::failoverApplyProtocolMap(const OrderedMap<QString, QString> &)
{
    placeholderReached(QStringLiteral("failover.manager"));
}

void MetaEffectReceivers::updateRefreshOnHintReceived(qint64, const QString &)
{
    placeholderReached(QStringLiteral("update.refreshCoordinator"));
}

void MetaEffectReceivers::appMessagesOnRevisionReceived(qint64)
{
    placeholderReached(QStringLiteral("messages.coordinator"));
}

MetaEffectReceivers &metaEffectReceivers()
{
    static MetaEffectReceivers absent;
    return installedMetaEffectReceivers().currentOr(absent);
}

QCoro::Task<void> saveEntryServerIps(QStringList pool)
{
    co_await runSerializedPrefsWrite<void>([pool](PrefsWriteContext) -> QCoro::Task<void> {
        if (!preferences().setStringList(QString::fromLatin1(kEntryServerIpsPrefKey), pool))
            throw StorageError(StorageError::Kind::state,
                               QStringLiteral("saveEntryServerIps(%1 ips) failed: prefs flush returned false")
                                   .arg(pool.size()));
        co_return;
    });
}

QCoro::Task<void> updateEntryServerIps(SubscriptionRevisionCoordinator &coordinator, QStringList pool)
{
    QStringList cached;
    bool changed = false;
    try {
        cached = readList(kEntryServerIpsPrefKey).value_or(QStringList());
        changed = cached != pool;
    } catch (...) {
        warn(QStringLiteral("[entry-ips] 读取本地缓存失败，按「已变化」处理并覆盖写入: ") +
             withStack(std::current_exception()));
        changed = true;
        cached.clear();
    }
    bool baselineStale = true;
    try {
        const std::optional<QStringList> applied = readList(kAppliedEntryServerIpsKey);
        baselineStale = !applied || *applied != pool;
    } catch (...) {
        warn(QStringLiteral("[entry-ips] 读取/初始化已应用基线失败,保守按需要重生成处理: ") +
             withStack(std::current_exception()));
    }

    if (!changed) {
        if (baselineStale)
            trigger(coordinator, pool, QStringLiteral("缓存已新但基线未推进"));
        co_return;
    }

    std::exception_ptr error;
    try {
        co_await saveEntryServerIps(pool);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        if (pool.isEmpty())
            info(QStringLiteral("[entry-ips] cleared by server (was %1)").arg(cached.size()));
        else
            info(QStringLiteral("[entry-ips] updated count=%1 first=%2 (was %3)")
                     .arg(pool.size())
                     .arg(firstTwo(pool))
                     .arg(cached.size()));
        trigger(coordinator, pool, QStringLiteral("池已落盘"));
        co_return;
    }

    bool memoryHasNewPool = false;
    try {
        memoryHasNewPool = readList(kEntryServerIpsPrefKey) == pool;
    } catch (...) {
        warn(QStringLiteral("[entry-ips] 落盘失败后读回也失败: ") + withStack(std::current_exception()));
    }
    warn(QStringLiteral("[entry-ips] 落盘失败 durable=unknown memory_has_new_pool=%1 count=%2 (was %3): ")
             .arg(memoryHasNewPool ? QStringLiteral("true") : QStringLiteral("false"))
             .arg(pool.size())
             .arg(cached.size()) +
         withStack(error));
    if (memoryHasNewPool)
        trigger(coordinator, pool, QStringLiteral("仅内存生效、磁盘未确认"));
    // The watermark must stay where it is, so the next reply writes again.
    std::rethrow_exception(error);
}

QCoro::Task<void> applyMetaSideEffects(ApiClient &client, ApiMeta meta, ApiRequestFacts request)
{
    MetaEffectReceivers &receivers = metaEffectReceivers();
    SubscriptionRevisionCoordinator &coordinator = receivers.revisionCoordinator();
    ApiClientHooks &hooks = client.hooks();
    const std::function<bool()> isCurrent = [&hooks, request] {
        return !hooks.isStale(request.generation, request.requiresAuth);
    };

    try {
        if (meta.apiDomains && !meta.apiDomains->isEmpty())
            client.domainCatalog().adoptServerDomains(QStringList(meta.apiDomains->begin(), meta.apiDomains->end()));
    } catch (...) {
        warn(QStringLiteral("[ApiClient] api_domains side-effect failed: ") + withStack(std::current_exception()));
    }

    const bool ipcFields = meta.windowsIpcTransport || meta.windowsIpcTelemetryEnabled;
    if (meta.entryServerIps || ipcFields) {
        EntryIpsLedger &ledger = client.entryIpsLedger();
        if (!meta.entryServerIps || ipcFields || ledger.acceptedEntryIpsSeq < request.sequence)
            co_await chainEntryIpStep(ledger, coordinator, meta, request);
        else
            warn(lateReplyWarning(request.sequence, ledger.acceptedEntryIpsSeq));
    }

    if (meta.defaultRegion && !meta.defaultRegion->isEmpty() && isCurrent())
        co_await saveDefaultRegion(*meta.defaultRegion);

    if (meta.subscriptionRevision) {
        try {
            coordinator.adoptSubscriptionRevision(*meta.subscriptionRevision, request.issuedEpoch);
        } catch (...) {
            warn(QStringLiteral("[ApiClient] subscription_revision side-effect failed: ") +
                 withStack(std::current_exception()));
        }
    }

    std::exception_ptr failoverError;
    try {
        co_await runFailoverGroup(meta, receivers, isCurrent);
    } catch (...) {
        failoverError = std::current_exception();
    }
    if (failoverError)
        warn(QStringLiteral("[ApiClient] failover meta side-effect failed: ") + exceptionText(failoverError));

    try {
        if (meta.endpointCatalog && meta.endpointCatalog->hasSiteLinks())
            endpointService().updateFromServer(*meta.endpointCatalog);
        if (meta.dlCatalog)
            dlEndpointResolver().saveDlCatalog(*meta.dlCatalog);
    } catch (...) {
        warn(QStringLiteral("[ApiClient] catalog side-effect failed: ") + withStack(std::current_exception()));
    }
    // The clock-skew resend signs with the offset adopted here.
    if (meta.serverTime && *meta.serverTime > 0)
        adoptServerTime(*meta.serverTime);
}

} // namespace bw
