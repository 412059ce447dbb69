#pragma once

// What the commit of a fetched subscription needs from the subscription
// service and the app controller that run it, so this layer reaches neither's
// internals.

#include "models/records/profile.h"
#include "platform/json.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace bw {

// What the subscription transformation did to the names of a document, as
// far as the proxy selections of the committed profile must follow it.
struct TransformResult
{
    // Old proxy name -> flagged name.
    QHash<QString, QString> proxyRenames;
    // Group name -> member names after the transformation; empty when the
    // transformation degraded.
    QHash<QString, QStringList> groupMembers;
    // Old group name -> new.
    QHash<QString, QString> groupRenames;
    // The entry wrapper groups the transformation added.
    QSet<QString> wrapperGroups;
    // The rewritten document (UTF-8), or the input unchanged.
    QByteArray yaml;
    // Final proxy name -> region, for every proxy whose region was recognised.
    QHash<QString, QString> regionByName;
    // The names of groupMembers in the document's order.
    QStringList groupOrder;
    // The transformation failed and yaml is the input unchanged.
    bool degraded = false;
    // Set with degraded when our reader refused the document itself (broken
    // text, an alias bomb): such a document is never handed to the core, nor
    // stored.
    std::optional<QString> unreadable;
    // The first select group holding at least 80 % of the real proxies.
    std::optional<QString> mainSelectGroup;
    // yaml was written from a tree holding a remote line (what the store's
    // content gate looks for), so storing exactly these bytes need not read
    // them again.
    bool yamlHasRemoteNodes = false;
};

class FetchCommitHost
{
public:
    virtual ~FetchCommitHost() = default;
    // True once a newer fetch, a sign-out or an account switch replaced the
    // generation the fetch started under.
    virtual bool isStaleGeneration(qint64 generation) const = 0;
    // The profile the subscription service manages.
    virtual std::optional<qint64> managedProfileId() const = 0;
    virtual std::optional<Profile> readCurrentProfile() const = 0;
    // The profile with the counters of a "subscription_info" value, or
    // unchanged when the value holds none.
    virtual Profile applySubscriptionInfoHeader(const Profile &profile, const Json &subscriptionInfo) const = 0;
    // Stores the profile in the profile list and selects it when no profile
    // is current.
    virtual void upsertProfileAndSelect(const Profile &profile) = 0;
};

} // namespace bw
