#pragma once

// The chain proxy's side of building a configuration: weaving the exit node
// into a transformed subscription (for every fetch and every re-apply), and
// the local re-apply that rebuilds the current profile from its cached raw
// subscription without asking the service, when the chain settings change.

#include "config/fetch_commit_host.h"
#include "config/subscription_session.h"
#include "storage/vault/profile_owner_lock.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class SubscriptionService;

inline constexpr auto kNoRawCacheResult = "__NO_RAW_CACHE__";

struct ChainInjectionOutcome
{
    QString config;
    // When set: do not use config, keep the previous configuration and show this.
    std::optional<QString> message;
};

// Injects the process-wide exit node into yaml and keeps transform's group
// membership in step (the pages read it). hasFallbackConfig answers whether
// the current profile still has a usable stored configuration; it is asked
// only when the chain is on and could not be injected.
QCoro::Task<ChainInjectionOutcome> injectChainProxyGroups(QString yaml, TransformResult &transform,
                                                          std::function<QCoro::Task<bool>()> hasFallbackConfig);

// The decrypted raw subscription of a profile, or none. A copy that does not
// open with the configuration key is deleted when it is still the copy read.
QCoro::Task<std::optional<QByteArray>> readRawCache(qint64 profileId);

// The body of the single flight "reapply#<id>", run inside the profile-owner
// queue (hold). None on success; else the text for the user, or
// kNoRawCacheResult when the profile has no raw copy. Never throws.
QCoro::Task<std::optional<QString>> reapplyFromRawCache(SubscriptionService &service, QString cid, qint64 generation,
                                                        qint64 profileId, ProfileOwnerContext hold);

// The subscription's reapply step of the running app: reapplyFromRawCache.
// Saving or switching the chain proxy and the DNS rescue rebuild the managed
// profile through it.
class RawCacheReapplyStep final : public SubscriptionReapplyStep
{
public:
    QCoro::Task<std::optional<QString>> run(SubscriptionService &service, QString cid, qint64 generation,
                                            qint64 profileId, ProfileOwnerContext hold) override;
};

} // namespace bw
