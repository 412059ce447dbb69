#pragma once

// What the client does with the meta of a reply: the served domains, the
// entry-server pool, the default region, the subscription revision, the
// failover and line settings, the update and message revisions, the sniffer
// switches, the served catalogues and the server time, always in that order
// and before the caller sees the envelope. The settings bound to the account
// are written only while the request's session is still the current one.

#include "api/api_meta.h"
#include "models/values/ordered_map.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

class ApiClient;
struct ApiRequestFacts;
class SubscriptionRevisionCoordinator;

// The entry-IP bookkeeping of one client: the newest reply whose pool was
// taken, the newest one that claimed the IPC transport fields, and the tail
// of the chain that runs the entry-IP steps one after another.
struct EntryIpsLedger
{
    qint64 acceptedEntryIpsSeq = 0;
    qint64 claimedIpcSeq = 0;
    OneShot<bool> entryIpsWriteChain = completedChain();

private:
    static OneShot<bool> completedChain()
    {
        OneShot<bool> done;
        done.complete(true);
        return done;
    }
};

// The owners of meta values that live in other rooms, one entry each, named
// for its owner. Each default does what that owner's absence means: nothing,
// except the subscription revision coordinator, which is here.
class MetaEffectReceivers
{
public:
    virtual ~MetaEffectReceivers() = default;
    // The subscription revision coordinator the revision and the entry pool
    // go to; the process-wide one.
    virtual SubscriptionRevisionCoordinator &revisionCoordinator();
    // PolicyRefreshCoordinator.onRevisionReceived.
    // The rest belong to subsystems that install their receivers; until
    // then each default only marks itself.
    virtual void policyRefreshOnRevisionReceived(qint64 revision);
    // SmartSelectionManager.refreshSmartSelection.
    virtual void smartSelectionRefresh();
    // The failover manager's applySidecarMap and applyProtocolMap.
    virtual void failoverApplySidecarMap(const OrderedMap<QString, qint64> &map);
    virtual void failoverApplyProtocolMap(const OrderedMap<QString, QString> &map);
    // UpdateRefreshCoordinator.onHintReceived.
    virtual void updateRefreshOnHintReceived(qint64 revision, const QString &urgency);
    // AppMessageCoordinator.onRevisionReceived.
    virtual void appMessagesOnRevisionReceived(qint64 revision);
};

inline Replaceable<MetaEffectReceivers *> &installedMetaEffectReceivers()
{
    return processWideSlot<MetaEffectReceivers *>();
}
MetaEffectReceivers &metaEffectReceivers();

// Runs the effects of one reply's meta for client's request. Never throws:
// every failure is logged.
QCoro::Task<void> applyMetaSideEffects(ApiClient &client, ApiMeta meta, ApiRequestFacts request);

// Compares pool with the stored one and the pool of the configuration last
// applied, stores it and starts the coordinator's refresh when either is
// behind. Throws when the pool could not be stored.
QCoro::Task<void> updateEntryServerIps(SubscriptionRevisionCoordinator &coordinator, QStringList pool);
// Writes "client_entry_server_ips" in the serialized preference lane; throws
// StorageError when the store refuses it.
QCoro::Task<void> saveEntryServerIps(QStringList pool);

} // namespace bw
