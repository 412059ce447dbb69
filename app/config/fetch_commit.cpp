/*
 * Stores a fetched subscription in a fixed order: the encrypted document, its raw copy, then the
 * selection and profile record held by the host. A failed document save throws before the later
 * steps, while a raw copy that cannot be saved is logged and the commit goes on. The host must
 * outlive the task, which refers to it throughout.
 */
#include "config/fetch_commit.h"

#include "config/selected_map_migration.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "storage/files/storage_error.h"
#include "storage/vault/secure_profile_store.h"

#include <exception>
#include <optional>

namespace bw {

namespace {

} // namespace

QCoro::Task<qint64> commitFetchedProfile(FetchCommitHost &host, QByteArray document, Json subscriptionInfo,
                                         TransformResult transform, QString cid, qint64 generation,
                                         qint64 profileId, QByteArray raw, ProfileOwnerContext fetchHold)
{
    FetchCommitHost *service = &host;
    OwnerCheck ownerCheck = [service, generation] { return !service->isStaleGeneration(generation); };
    const QString head = QStringLiteral("[fetch cid=") + cid + QStringLiteral("] ");
    const QString id = QString::number(profileId);

    co_await saveProfileEncrypted(profileId, document, cid, ownerCheck, true,
                                  SaveValidationFallbackPolicy::preserveVerifiedEncryptedLastGood, fetchHold,
                                  KnownContent{transform.yaml, transform.yamlHasRemoteNodes});

    // A reapply must never find a raw copy older than the stored document.
    std::optional<QString> rawFailure;
    // The failure text is carried out of the handler because co_await is not allowed inside one.
    // With the old raw copy deleted, a reapply finds none instead of bringing back an earlier
    // subscription.
    try {
        co_await saveRawProfile(profileId, raw, fetchHold);
    } catch (...) {
        rawFailure = exceptionText(std::current_exception());
    }
    if (rawFailure) {
        warn(head + QStringLiteral("saveRaw failed id=") + id + QStringLiteral(" — 废弃旧 raw 以免reapply 倒退回旧订阅: ") +
             *rawFailure);
        try {
            co_await deleteRawProfile(profileId, fetchHold);
        } catch (...) {
            warn(head + QStringLiteral("stale raw 废弃失败 id=") + id + QStringLiteral(" (下次 reapply 可能用到旧订阅): ") +
                 exceptionText(std::current_exception()));
        }
    }

    // The session may have moved on during the saves. The host's selection and profile record then
    // stay untouched, yet the id is still returned.
    if (!host.isStaleGeneration(generation)) {
        migrateSelectedMapAfterFetch(host, transform, generation, profileId);
        if (std::optional<Profile> current = host.readCurrentProfile(); current && current->id == profileId) {
            Profile updated = *current;
            updated.lastUpdateDate = QDateTime::fromMSecsSinceEpoch(clock().nowMs());
            updated = host.applySubscriptionInfoHeader(updated, subscriptionInfo);
            if (updated.id == profileId)
                host.upsertProfileAndSelect(updated);
        }
    }
    co_return profileId;
}

} // namespace bw
