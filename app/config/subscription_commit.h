#pragma once

// Committing a fetched subscription: the document becomes the account's
// profile (created on the first fetch, updated after), a default selection
// follows the service's default region, and the entry servers the document
// was built with become the applied baseline. The baseline is erased before
// any profile byte is written and written again only after the save, so an
// interrupted commit leaves none and the next reply with meta rebuilds the
// configuration.

#include "config/fetch_commit_host.h"
#include "models/records/profile.h"
#include "platform/json.h"
#include "storage/vault/profile_owner_lock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class ProfileStore;
class ProviderContainer;

inline constexpr auto kBrandProfileLabel = "Brindlewave";
inline constexpr auto kDefaultRegionPrefKey = "client_default_region";

enum class FetchCommitStatus {
    committed,
    // The generation moved before anything was written. A move after the
    // save still answers committed: the fetch then rolls the profile back.
    stale,
    // The baseline could not be erased while an earlier configuration exists.
    ledgerStorageAbort,
};

struct FetchCommitResult
{
    FetchCommitStatus status = FetchCommitStatus::stale;
    qint64 profileId = 0;
};

// What the fetch prepared for its commit.
struct FetchCommitInput
{
    qint64 generation = 0;
    QString cid;
    QByteArray document;
    QByteArray raw;
    // The reply's "subscription_info".
    Json subscriptionInfo;
    TransformResult transform;
    // None on a first fetch.
    std::optional<qint64> currentProfileId;
    // Empty when the transformation fell back to the raw document.
    QStringList entryServerIps;
};

// The commit's view of the subscription service.
class SubscriptionCommitHost : public FetchCommitHost
{
public:
    // The fetch's current profile becomes id (memory only).
    virtual void adoptProfileId(qint64 id) = 0;
};

// Runs inside the profile-owner queue (hold). Throws what the encrypted save
// throws; everything after it is best effort and logged.
QCoro::Task<FetchCommitResult> commitFetchedSubscription(SubscriptionCommitHost &host, FetchCommitInput input,
                                                         ProfileOwnerContext hold);

// Stores a new "Brindlewave" profile and selects it while the fetch is
// current; answers the new id also when the fetch went stale after the save.
QCoro::Task<qint64> createProfile(SubscriptionCommitHost &host, FetchCommitInput input, ProfileOwnerContext hold);

// At most two entries: the first group listing the default region's group
// selects it, and that group selects its first member.
OrderedMap<QString, QString> buildDefaultSelectedMap(const TransformResult &transform);

// Replaces or adds the profile in "profilesProvider", stores its row, and
// makes it current when no profile is.
void upsertProfileAndSelect(ProviderContainer &container, ProfileStore &store, const Profile &profile);

// Each answers the failure text, none once the store kept the value.
[[nodiscard]] std::optional<QString> saveAppliedEntryServerIps(const QStringList &addresses);
[[nodiscard]] std::optional<QString> saveProfileId(qint64 id);

} // namespace bw
