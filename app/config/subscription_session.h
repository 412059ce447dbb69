#pragma once

// The session half of the subscription service: the reapply step it runs on
// the profile-owner queue, and the default-region preference writer.

#include "platform/replaceable.h"
#include "storage/vault/profile_owner_lock.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class SubscriptionService;

inline constexpr auto kClientDefaultRegionPrefKey = "client_default_region";
inline constexpr auto kNoSubscriptionMessage = "尚无订阅，请先登录刷新";
inline constexpr auto kNoRawCacheMarker = "__NO_RAW_CACHE__";

// Rebuilds the managed profile's document from its stored raw copy and
// writes it sealed, as a fetch would, without a network request. It belongs
// to the chain proxy's owner, which installs it; the default says plainly
// that no rebuild is available. Answers none on success or the failure text
// (kNoRawCacheMarker when no raw copy exists).
class SubscriptionReapplyStep
{
public:
    virtual ~SubscriptionReapplyStep() = default;
    virtual QCoro::Task<std::optional<QString>> run(SubscriptionService &service, QString cid, qint64 generation,
                                                    qint64 profileId, ProfileOwnerContext hold);
};

inline Replaceable<SubscriptionReapplyStep *> &installedSubscriptionReapplyStep()
{
    return processWideSlot<SubscriptionReapplyStep *>();
}
SubscriptionReapplyStep &subscriptionReapplyStep();

// Writes "client_default_region" in the serialized preference-write lane. A
// failure is logged and swallowed: the region only preselects a group.
QCoro::Task<void> saveDefaultRegion(QString region);

} // namespace bw
