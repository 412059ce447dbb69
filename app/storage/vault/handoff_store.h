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
#include "platform/one_shot.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace bw {

// Whether the caller still owns its operation (its account, start-up attempt
// or fetch is still the current one).
using OwnerCheck = std::function<bool()>;

// A file write that may still be running; settles with its outcome.
using PendingIo = OneShot<IoResult>;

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

// The process-wide owner of the hand-off state. Every change goes through
// one of its calls, so the invariants above hold by construction: the slot
// (ticket, reserved path, published entry), the epochs that make a key stale,
// the mutation marks, the read fuse, the staged validation paths and the
// fixed-path lane.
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

    // ---- Keys and tickets ----
    ReadyKey readyKeyFor(qint64 profileId, qint64 authGeneration) const;
    bool isMutating(qint64 profileId) const { return m_mutationsInProgress.value(profileId) > 0; }
    // The profile's epoch is the key's and no save is running.
    bool profileCurrent(const ReadyKey &key) const;
    // profileCurrent, and no store-wide change since the key was made.
    bool keyCurrent(const ReadyKey &key) const;
    // The ticket is reserved and its key is current (weak: profile current).
    bool ticketCurrent(const ReadyTicket &ticket, bool weak = false) const;
    // The ticket a producer holds now, if any.
    std::optional<ReadyTicket> inFlightTicket() const { return m_current; }
    // The entry waiting for its reader, if any.
    const ReadyEntry *publishedEntry() const { return m_published ? &*m_published : nullptr; }

    // ---- Producers ----
    ReadyStartResult beginReadyFill(const ReadyKey &key, VaultReadyProducerKind producer);
    bool releaseTicket(const ReadyTicket &ticket);
    // Releases the ticket and remembers the payload of its key as refused,
    // so only a sealed clone may try that key again before it changes.
    bool releaseTicketRejected(const ReadyTicket &ticket);
    bool reserveReadyPath(const ReadyTicket &ticket, const QString &path);
    // A fresh hand-off path in the app data directory, bound to the ticket
    // while the owner holds and the key is current; otherwise the ticket is
    // released and nothing is claimed.
    std::optional<QString> claimReadyPath(const ReadyTicket &ticket, const OwnerCheck &ownerCheck);
    // A published result carries the entry it replaced; the caller releases it.
    ReadyFillResult publishReady(const ReadyTicket &ticket, ReadyEntry entry);
    // Publishes a producer's pack and settles what publishing leaves behind:
    // the replaced entry is released (its cipher kept when it shares the new
    // one's), and an owner lost by now retires the new entry at once. When it
    // answers stale, the pack's file and cipher are still the producer's.
    enum class Produced { stale, published, ownerLost };
    Produced publishProduced(const ReadyTicket &ticket, ReadyEntry entry, const OwnerCheck &ownerCheck,
                         const QString &ownerLostReason, const QString &replacedTag);

    // ---- Readers ----
    // Takes the published entry for this profile and key, if any.
    ReadyTakeResult takeReady(qint64 authGeneration, qint64 connectionGeneration, const OwnerCheck &ownerCheck,
                              qint64 profileId, const std::function<void(const StagedVaultPayload &)> &onHit);
    bool canUseReadySlot(qint64 connectionGeneration) const;

    // ---- Mutation marks ----
    void markMutationBegin(qint64 profileId, const QString &tag);
    void markMutationEnd(qint64 profileId, const QString &tag);
    void markHandoffMutationAuth(const QString &reason);
    // Deletes the entry's file and zeroes its cipher unless it shares keep's buffer.
    void releaseReadyEntry(ReadyEntry &entry, const QString &tag, const QByteArray *keep = nullptr);

    // ---- The read fuse ----
    VaultReadFuseState readFuse() const { return m_readFuse; }
    // No sealed pack may be read for the rest of the process.
    bool readsOff() const { return m_readFuse == VaultReadFuseState::allReads; }
    // It only rises.
    void tripReadFuse(VaultReadFuseState level, const QString &reason);
    void disableVaultReads();
    void disableVaultCompute(const QString &reason);
    // Back to untripped, for a fresh start of the mechanism.
    void resetReadFuse() { m_readFuse = VaultReadFuseState::none; }

    // ---- The core's declared capabilities ----
    void setCoreCapabilities(std::optional<CoreCapabilities> capabilities) { m_coreCapabilities = std::move(capabilities); }
    const std::optional<CoreCapabilities> &coreCapabilities() const { return m_coreCapabilities; }

    // ---- The setupConfig hand-off ----
    // Capable holds for one connection; disabled lasts for the process.
    HandoffState handoffState() const { return m_handoffState; }
    std::optional<qint64> capableToken() const { return m_capableToken; }
    std::optional<QString> capableFormat() const { return m_capableFormat; }
    void setHandoffCapable(qint64 connectionGeneration);
    void setHandoffUntried();
    // Answers whether this call disabled it (false when it already was).
    bool setHandoffDisabled();
    // How many descriptors this process issued.
    qint64 descriptorCounter() const { return m_handoffGeneration; }

    // ---- Direct stage ----
    // Answers whether this is the first direct stage of the process.
    bool noteDirectStage() { return !std::exchange(m_directStageRan, true); }
    bool directStageRan() const { return m_directStageRan; }

    // ---- Validation staging ----
    void trackStagedPath(const QString &path) { m_stagedValidationPaths.insert(path); }
    bool isStagedPath(const QString &path) const { return m_stagedValidationPaths.contains(path); }
    bool hasStagedPaths() const { return !m_stagedValidationPaths.isEmpty(); }
    void forgetStagedPath(const QString &path);
    void releaseValidationStaging(const StagedVaultPayload &staged);

    // ---- The fixed hand-off path ----
    // Who wrote the fixed path last (0: nobody, or it was deleted).
    qint64 fixedWriteOwner() const { return m_fixedWriteOwner; }
    // A non-zero owner is a successful write.
    void setFixedWriteOwner(qint64 owner)
    {
        m_fixedWriteOwner = owner;
        if (owner != 0)
            ++m_fixedWrites;
    }
    // Successful writes of the fixed file in this process.
    qint64 fixedWriteCount() const { return m_fixedWrites; }
    // Appends op to the first-in-first-out lane; see runInHandoffLane.
    QCoro::Task<FixedOpOutcome> runInLane(std::function<QCoro::Task<void>()> op, QString tag, qint64 limitMs);

    // In use by an apply, published, reserved, or staged for a validation.
    bool isActiveHandoffSource(const QString &path) const;

    // Best effort: logs and never fails; warns when the delete has not
    // returned after 10 s, without cancelling or blocking anything.
    QCoro::Task<void> deleteBestEffort(QString path, QString tag);

    // Seams for the parts that live elsewhere: whether an apply currently
    // reads this path, and the producer that refills the slot with a sealed
    // clone after a hit (without one the taken cipher is zeroed and the
    // ticket released).
    using CoreReadUses = std::function<bool(const QString &)>;
    using ReadyRefill = std::function<void(HandoffStore &, ReadyTicket, ReadyEntry)>;
    void setCoreReadUses(CoreReadUses uses) { m_coreReadUses = std::move(uses); }
    void setReadyRefill(ReadyRefill refill) { m_readyRefill = std::move(refill); }

private:
    friend struct HandoffStoreTestAccess;

    bool epochsMatch(const ReadyKey &key) const;
    // Takes the published entry out of the slot and releases it.
    void retirePublished(const QString &tag);
    static SettleSignal completedLane();

    std::optional<QString> m_runId;
    qint64 m_handoffGeneration = 0;
    SettleSignal m_handoffLane = completedLane();
    qint64 m_fixedWriteOwner = 0;
    qint64 m_fixedWrites = 0;
    std::optional<CoreCapabilities> m_coreCapabilities;
    HandoffState m_handoffState = HandoffState::untried;
    std::optional<qint64> m_capableToken;
    std::optional<QString> m_capableFormat;
    VaultReadFuseState m_readFuse = VaultReadFuseState::none;
    bool m_directStageRan = false;
    QSet<QString> m_stagedValidationPaths;

    // The ready slot.
    QHash<qint64, qint64> m_profileEpochs;
    QHash<qint64, qint64> m_mutationsInProgress;
    qint64 m_storeEpoch = 0;
    qint64 m_ticketCounter = 0;
    std::optional<ReadyEntry> m_published;
    std::optional<ReadyTicket> m_current;
    std::optional<QString> m_reservedPath;
    std::optional<ReadyTicket> m_rejected;

    CoreReadUses m_coreReadUses;
    ReadyRefill m_readyRefill;
};

// The process's store, made on first use with its ready refill and its view
// of the apply's sources installed.
HandoffStore &handoffStore();
// The process-wide store's answer.
bool isActiveHandoffSource(const QString &path);
// Still in use, so no sweep may delete it: an active hand-off source (an
// apply's registered plaintext or sealed source, the published or reserved
// pack, a validation's staging) or the fixed configuration file while a
// write of it is claimed.
bool isPathInUse(const QString &path);


// ".handoff-" + 24 random hex digits + ".bin".
QString newHandoffFileName();
// 1 to 128 characters, no "/", "\\" or "..", ".handoff-" + [A-Za-z0-9_-]+ + ".bin".
bool isSafeHandoffFileName(const QString &name);

// Appends op to the store's first-in-first-out lane and waits at most limitMs
// (counted from the call, queueing included): done, failed (logged), or
// indeterminate (logged; the op still runs at the lane's tail and the core
// must not be called this time). The lane goes on after a failure.
inline QCoro::Task<FixedOpOutcome> runInHandoffLane(HandoffStore &store, std::function<QCoro::Task<void>()> op,
                                                    QString tag, qint64 limitMs = 5000)
{
    return store.runInLane(std::move(op), std::move(tag), limitMs);
}

inline QCoro::Task<void> deleteBestEffort(HandoffStore &store, QString path, QString tag)
{
    return store.deleteBestEffort(std::move(path), std::move(tag));
}

// The core's vault failure text "@vault:v1:envelope[:]<kind>[:<message>]".
std::optional<VaultEnvelopeException> parseVaultEnvelopeError(const QString &text);
VaultValidateDisposition classifyValidateReply(const QString &reply);

} // namespace bw
