#include "config/subscription_commit.h"

#include "config/fetch_commit.h"
#include "config/subscription_transform.h"
#include "core/app_state_ops.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "models/state/shared_helpers.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "storage/db/profile_id.h"
#include "storage/db/profile_store.h"
#include "storage/files/storage_error.h"
#include "storage/vault/secure_profile_store.h"

#include <QDateTime>

namespace bw {

namespace {

// Stack traces are not available in this build; the line says so.
const QString kNoStack = QStringLiteral("\n(no stack)");

QString elapsedSince(qint64 startMs)
{
    return QString::number(clock().monotonicMs() - startMs);
}

} // namespace

std::optional<QString> saveAppliedEntryServerIps(const QStringList &addresses)
{
    if (preferences().setStringList(QString::fromLatin1(kAppliedEntryServerIpsKey), addresses))
        return std::nullopt;
    return QStringLiteral("saveAppliedEntryServerIps(%1 ips) failed: prefs flush returned false").arg(addresses.size());
}

std::optional<QString> saveProfileId(qint64 id)
{
    if (preferences().setInt(QStringLiteral("client_profile_id"), id))
        return std::nullopt;
    return QStringLiteral("saveProfileId(%1) failed: prefs flush returned false").arg(id);
}

OrderedMap<QString, QString> buildDefaultSelectedMap(const TransformResult &transform)
{
    OrderedMap<QString, QString> selection;
    if (transform.groupMembers.isEmpty())
        return selection;
    const QString region = preferences().getString(QString::fromLatin1(kDefaultRegionPrefKey)).value_or(QString());
    if (region.isEmpty())
        return selection;
    const QString regionGroup = regionDisplayName(region);
    const auto members = transform.groupMembers.constFind(regionGroup);
    if (members == transform.groupMembers.cend())
        return selection;
    for (const QString &group : transform.groupOrder)
        if (transform.groupMembers.value(group).contains(regionGroup)) {
            selection.insert(group, regionGroup);
            break;
        }
    if (!members->isEmpty())
        selection.insert(regionGroup, members->first());
    return selection;
}

void upsertProfileAndSelect(ProviderContainer &container, ProfileStore &store, const Profile &profile)
{
    QList<Profile> profiles = container.read(profilesProvider);
    bool replaced = false;
    for (Profile &p : profiles)
        if (p.id == profile.id) {
            p = profile;
            replaced = true;
        }
    if (!replaced)
        profiles.append(profile);
    container.set(profilesProvider, profiles);
    // The row is written in the background; the list above is what the pages show.
    [](ProfileStore *target, Profile p) -> QCoro::Task<> {
        const StoreResult<qint64> done = co_await storeProfile(*target, std::move(p));
        if (!done.hasValue())
            warn(QStringLiteral("[subscription] profile row write failed: ") + done.error());
    }(&store, profile);
    if (!container.read(currentProfileIdProvider))
        setCurrentProfileId(container, profile.id);
}

QCoro::Task<qint64> createProfile(SubscriptionCommitHost &host, FetchCommitInput input, ProfileOwnerContext hold)
{
    const Expected<qint64, QString> fresh = nextProfileId();
    if (!fresh.hasValue())
        throw StorageError(StorageError::Kind::state, QStringLiteral("createProfile: ") + fresh.error());
    const qint64 id = fresh.value();
    const qint64 generation = input.generation;
    OwnerCheck ownerCheck = [&host, generation] { return !host.isStaleGeneration(generation); };

    qint64 step = clock().monotonicMs();
    co_await saveProfileEncrypted(id, input.document, input.cid, ownerCheck, true,
                                  SaveValidationFallbackPolicy::compatibilityForCreateOrRepair, hold,
                                  KnownContent{input.transform.yaml, input.transform.yamlHasRemoteNodes});
    info(QStringLiteral("[createProfile] save(.bin) end in %1ms id=%2 bytes=%3")
             .arg(elapsedSince(step))
             .arg(id)
             .arg(input.document.size()));

    step = clock().monotonicMs();
    std::optional<QString> rawFailure;
    try {
        co_await saveRawProfile(id, input.raw, hold);
    } catch (...) {
        rawFailure = exceptionText(std::current_exception());
    }
    if (rawFailure)
        warn(QStringLiteral("[createProfile] saveRaw failed id=%1 (reapply 将回落网络刷新): ").arg(id) + *rawFailure +
             kNoStack);
    else
        info(QStringLiteral("[createProfile] saveRaw(.raw.bin) end in %1ms bytes=%2")
                 .arg(elapsedSince(step))
                 .arg(input.raw.size()));

    step = clock().monotonicMs();
    const OrderedMap<QString, QString> selection = buildDefaultSelectedMap(input.transform);
    info(QStringLiteral("[createProfile] buildDefaultSelectedMap end in %1ms entries=%2")
             .arg(elapsedSince(step))
             .arg(selection.size()));

    Profile profile;
    profile.id = id;
    profile.label = QString::fromLatin1(kBrandProfileLabel);
    profile.autoUpdate = false;
    profile.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(clock().nowMs());
    profile.selectedMap = selection;
    profile = host.applySubscriptionInfoHeader(profile, input.subscriptionInfo);
    if (host.isStaleGeneration(generation))
        co_return id;

    step = clock().monotonicMs();
    host.upsertProfileAndSelect(profile);
    info(QStringLiteral("[createProfile] upsertProfileAndSelect(db) end in %1ms").arg(elapsedSince(step)));
    if (host.isStaleGeneration(generation))
        co_return id;

    host.adoptProfileId(id);
    step = clock().monotonicMs();
    if (const std::optional<QString> failed = saveProfileId(id))
        warn(QStringLiteral("[createProfile] saveProfileId FAILED id=%1 — 本次会话可用,但下次冷启动会读不到订阅指针并触发"
                            "重新拉取: ")
                 .arg(id) +
             *failed + kNoStack);
    else
        info(QStringLiteral("[createProfile] saveProfileId(prefs) end in %1ms").arg(elapsedSince(step)));
    co_return id;
}

QCoro::Task<FetchCommitResult> commitFetchedSubscription(SubscriptionCommitHost &host, FetchCommitInput input,
                                                         ProfileOwnerContext hold)
{
    const QString head = QStringLiteral("[fetch cid=") + input.cid + QStringLiteral("] ");
    if (host.isStaleGeneration(input.generation)) {
        warn(head + QStringLiteral("取得提交车道时代次已变(排队期间切号/登出)——**一个字节都不写**,立即让出车道给新会话"));
        co_return FetchCommitResult{FetchCommitStatus::stale, 0};
    }
    const bool hasCurrent = input.currentProfileId.has_value();
    std::optional<QString> eraseFailure;
    try {
        clearAppliedEntryServerIps();
    } catch (...) {
        eraseFailure = exceptionText(std::current_exception());
    }
    if (eraseFailure) {
        warn(QStringLiteral("[entry-ips] fetch write-ahead 擦基线失败(prefs 写不动)has_last_good=") +
             (hasCurrent ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" —— ") +
             (hasCurrent ? QStringLiteral("**停止本次注入**,保留 last-good 配置(连接不受影响)")
                         : QStringLiteral("**继续**(首登无旧配置可退,中止=用户连不上)")) +
             QStringLiteral(": ") + *eraseFailure + kNoStack);
        if (hasCurrent)
            co_return FetchCommitResult{FetchCommitStatus::ledgerStorageAbort, 0};
    }
    if (host.isStaleGeneration(input.generation)) {
        warn(head + QStringLiteral("write-ahead 后代次已变 —— 仍未碰 .bin,立即让出车道"));
        co_return FetchCommitResult{FetchCommitStatus::stale, 0};
    }

    qint64 id = 0;
    if (hasCurrent)
        id = co_await commitFetchedProfile(host, input.document, input.subscriptionInfo, input.transform, input.cid,
                                           input.generation, *input.currentProfileId, input.raw, hold);
    else
        id = co_await createProfile(host, input, hold);

    if (host.isStaleGeneration(input.generation)) {
        warn(QStringLiteral("[entry-ips] fetch 写终态基线前代次已变 —— 跳过,不污染新会话基线(此时 save 已经开始过,"
                            "故走既有的定向 rollback,不返回 null)"));
    } else if (const std::optional<QString> failed = saveAppliedEntryServerIps(input.entryServerIps)) {
        warn(QStringLiteral("[entry-ips] fetch 写终态基线失败 —— 基线停在「未知」,下一次带 meta 的响应会自动重建配置"
                            "(安全方向,非静默失败): ") +
             *failed + kNoStack);
    }
    co_return FetchCommitResult{FetchCommitStatus::committed, id};
}

} // namespace bw
