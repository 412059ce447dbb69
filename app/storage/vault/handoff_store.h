#pragma once

// The process-wide bookkeeping of everything that hands a profile's
// configuration to the core without plaintext on disk: the hand-off files
// ".handoff-<24 hex>.bin" in the app data directory, the one ready slot that
// keeps a sealed pack prepared for the next core read, the read fuse that
// switches the sealed legs off after a failure, the staged validation files,
// and the state of the setupConfig hand-off protocol (driven by the
// configuration pipeline and the core controller).
//
// Invariants: at most one ticket is reserved and at most one entry is
// published at any time, for the whole process; an entry goes to exactly one
// reader; every hand-off file that is neither published nor taken is deleted
// by whoever created it. All of it runs on the UI loop; the slot operations
// are synchronous, so producers and readers interleave only at awaits and
// must re-check their ticket and key after each one. None of them fails:
// every refusal is a result kind.

#include "models/records/apply_outcomes.h"
#include "models/records/enums_apply.h"
#include "models/records/vault_outcomes.h"
#include "platform/io_result.h"
#include "storage/files/storage_paths.h"
#include "platform/shared_result.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

// Whether the caller still owns its operation (its account, start-up attempt
// or fetch is still the current one).
using OwnerCheck = std::function<bool()>;

// A file write that may still be running; settles with its outcome.
using PendingIo = SharedResult<IoResult>;

// Runs action when the operation settles, good or bad; errors of both are
// swallowed.
void afterSettled(PendingIo pending, std::function<void(const IoResult &)> action);
// Zeroes the buffer (every copy sharing it) now, or once the write settles.
void zeroWhenSettled(QByteArray buffer, std::optional<PendingIo> pending);

struct ReadyKey
{
    qint64 profileId = 0;
    qint64 profileEpoch = 0;
    qint64 storeEpoch = 0;
    qint64 authGeneration = 0;
    bool operator==(const ReadyKey &) const = default;
};

struct ReadyTicket
{
    qint64 number = 0;
    ReadyKey key;
    bool operator==(const ReadyTicket &) const = default;
};

struct ReadyEntry
{
    ReadyKey key;
    QString path;
    VaultDescriptor descriptor;
    // The pack's sealed bytes, owned by the entry.
    QByteArray cipher;
};

struct StagedVaultPayload
{
    VaultDescriptor descriptor;
    QString path;
    qint64 connectionGeneration = 0;
    // Set only for a validation staging.
    QByteArray cipher;
};

struct ReadyStartResult
{
    VaultReadyStartKind kind = VaultReadyStartKind::stale;
    std::optional<ReadyTicket> ticket;
    std::optional<ReadyTicket> inFlight;
};

struct ReadyFillResult
{
    VaultReadyFillKind kind = VaultReadyFillKind::superseded;
    std::optional<ReadyEntry> replaced;
};

struct ReadyTakeResult
{
    ReadyKey key;
    // None when the take was refused (reads off, or the owner is gone).
    std::optional<VaultReadyTakeKind> kind;
    std::optional<StagedVaultPayload> payload;
    std::optional<ReadyTicket> inFlight;
};

// The capabilities the core declared on one IPC connection.
struct CoreCapabilities
{
    qint64 connectionGeneration = 0;
    QSet<int> handoffVersions;
    QSet<int> vaultVersions;
};

// The one slot of a sealed pack ready for the next core read.
class ReadySlot final
{
public:
    ReadyKey readyKeyFor(qint64 profileId, qint64 authGeneration) const;
    bool epochsMatch(const ReadyKey &key) const;
    bool profileCurrent(const ReadyKey &key) const;
    bool keyCurrent(const ReadyKey &key) const;
    bool mutating(qint64 profileId) const { return mutationsInProgress.value(profileId) > 0; }
    // The ticket is reserved and its key is current (weak: profile current).
    bool ticketCurrent(const ReadyTicket &ticket, bool weak = false) const;

    ReadyStartResult beginReadyFill(const ReadyKey &key, VaultReadyProducerKind producer);
    bool releaseTicket(const ReadyTicket &ticket);
    bool releaseTicketRejected(const ReadyTicket &ticket);
    bool reserveReadyPath(const ReadyTicket &ticket, const QString &path);
    // A published result carries the entry it replaced; the caller releases it.
    ReadyFillResult publishReady(const ReadyTicket &ticket, ReadyEntry entry);

    QHash<qint64, qint64> profileEpochs;
    QHash<qint64, qint64> mutationsInProgress;
    qint64 storeEpoch = 0;
    qint64 ticketCounter = 0;
    std::optional<ReadyEntry> published;
    std::optional<ReadyTicket> current;
    std::optional<QString> reservedPath;
    std::optional<ReadyTicket> rejected;
};

class HandoffStore final
{
public:
    HandoffStore() = default;
    HandoffStore(const HandoffStore &) = delete;
    HandoffStore &operator=(const HandoffStore &) = delete;

    // Names this process in hand-off log lines; chosen on first use.
    QString runId();
    // The next descriptor of this process: session = runId, gen = 1, 2, ...
    HandoffDescriptor issueHandoffDescriptor(const QString &fileName, const QString &key);

    // Takes the published entry for this profile and key, if any.
    ReadyTakeResult takeReady(qint64 authGeneration, qint64 connectionGeneration, const OwnerCheck &ownerCheck,
                              qint64 profileId, const std::function<void(const StagedVaultPayload &)> &onHit);
    bool canUseReadySlot(qint64 connectionGeneration) const;

    void markMutationBegin(qint64 profileId, const QString &tag);
    void markMutationEnd(qint64 profileId, const QString &tag);
    void markHandoffMutationAuth(const QString &reason);
    // Deletes the entry's file and zeroes its cipher unless it shares keep's buffer.
    void releaseReadyEntry(ReadyEntry &entry, const QString &tag, const QByteArray *keep = nullptr);

    void tripReadFuse(VaultReadFuseState level, const QString &reason);
    void disableVaultReads();
    void disableVaultCompute(const QString &reason);

    void forgetStagedPath(const QString &path);
    void releaseValidationStaging(const StagedVaultPayload &staged);

    // In use by an apply, published, reserved, or staged for a validation.
    bool isActiveHandoffSource(const QString &path) const;

    // Best effort: logs and never fails; warns when the delete has not
    // returned after 10 s, without cancelling or blocking anything.
    QCoro::Task<void> deleteBestEffort(QString path, QString tag);

    // Fields of the hand-off protocol, in their documented order.
    SettleSignal handoffLane = completedLane();
    qint64 fixedWriteSeq = 0;
    qint64 fixedWriteOwner = 0;
    HandoffState handoffState = HandoffState::untried;
    std::optional<qint64> capableConnection;
    std::optional<QString> capableFormat;
    qint64 handoffGeneration = 0;
    std::optional<CoreCapabilities> coreCapabilities;
    VaultReadFuseState readFuse = VaultReadFuseState::none;
    ReadySlot readySlot;
    bool directStageRan = false;
    QSet<QString> stagedValidationPaths;

    // Seams for the parts that live elsewhere: whether an apply currently
    // reads this path, and the producer that refills the slot with a sealed
    // clone after a hit (without one the taken cipher is zeroed and the
    // ticket released).
    std::function<bool(const QString &)> coreReadUses;
    std::function<void(HandoffStore &, ReadyTicket, ReadyEntry)> writeSealedClone;

private:
    static SettleSignal completedLane();
    std::optional<QString> m_runId;
};

HandoffStore &handoffStore();
// The process-wide store's answer.
bool isActiveHandoffSource(const QString &path);


// ".handoff-" + 24 random hex digits + ".bin".
QString newHandoffFileName();
// 1 to 128 characters, no "/", "\\" or "..", ".handoff-" + [A-Za-z0-9_-]+ + ".bin".
bool isSafeHandoffFileName(const QString &name);

// Appends op to the store's first-in-first-out lane and waits at most limitMs
// (counted from the call, queueing included): done, failed (logged), or
// indeterminate (logged; the op still runs at the lane's tail and the core
// must not be called this time). The lane goes on after a failure.
QCoro::Task<FixedOpOutcome> runInHandoffLane(HandoffStore &store, std::function<QCoro::Task<void>()> op,
                                             QString tag, qint64 limitMs = 5000);

inline QCoro::Task<void> deleteBestEffort(HandoffStore &store, QString path, QString tag)
{
    return store.deleteBestEffort(std::move(path), std::move(tag));
}

// The core's vault failure text "@vault:v1:envelope[:]<kind>[:<message>]".
std::optional<VaultEnvelopeException> parseVaultEnvelopeError(const QString &text);
VaultValidateDisposition classifyValidateReply(const QString &reply);

} // namespace bw
