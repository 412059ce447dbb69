#pragma once

// The producers that fill the hand-off store's ready slot with a sealed pack
// of a profile, so the core can read it without plaintext on disk. Each one
// reserves the slot, binds its file path, publishes, and releases its ticket
// on every other way out; it re-checks ownership after each await and zeroes
// every buffer with key material or sealed bytes it does not hand on, also
// when a worker finishes after its caller stopped waiting. None of them
// throws: failures are outcomes.

#include "models/records/enums_apply.h"
#include "models/records/enums_storage.h"
#include "storage/vault/handoff_store.h"
#include "storage/vault/stored_profile_reads.h"
#include "platform/replaceable.h"

#include "platform/secret_bytes.h"
#include "platform/time_budget.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr qint64 kWorkerMaxBinSize = 4 * 1024 * 1024;
inline constexpr qint64 kReadyCloneWriteMs = 1500;

struct StagingResult
{
    VaultStagingStatus status = VaultStagingStatus::ok;
    std::optional<VaultBinInputRejection> inputRejection;
    QByteArray cipher;
    QString key;
    QString detail;
    qint64 binSize = 0;
    qint64 plainSize = 0;
    qint64 compressedSize = 0;
    qint64 decryptMicros = 0;
    qint64 packMicros = 0;
};

struct DecryptCheckResult
{
    ProfileDecryptStatus status = ProfileDecryptStatus::ok;
    std::optional<ProfileDecryptInputRejection> inputRejection;
    QByteArray plaintext;
    QString reason;
};

struct DirectStageOutcome
{
    VaultDirectLifecycle lifecycle = VaultDirectLifecycle::notStarted;
    std::optional<VaultDirectSettledKind> settledKind;
    std::optional<VaultDirectInfrastructureFailureKind> failureKind;
    std::optional<StagedVaultPayload> taken;
    std::optional<ReadyTicket> inFlight;
    QString detail;
};

struct HydrateOutcome
{
    VaultReadyHydrateKind kind = VaultReadyHydrateKind::noAdmission;
    std::optional<StagedVaultPayload> taken;
};

// Takes the sealed payload for the current .bin generation (it owns it).
using PersistentBackfill = std::function<void(SealedPayload)>;
using OnReadyHit = std::function<void(const StagedVaultPayload &)>;

// Pure; for the worker.
DecryptCheckResult checkProfileCipher(QByteArray cipher, QByteArray key);
// Pure and heavy; for the worker. The plaintext is zeroed in every case.
StagingResult decryptAndPackInWorker(QByteArray binBytes, QByteArray storageKey);

// The worker seam of the direct stage: the shared pool when empty.
using DirectStageWorker = std::function<QCoro::Task<StagingResult>(QByteArray binBytes, QByteArray storageKey)>;
inline Replaceable<DirectStageWorker> &directStageWorkerHook() { return processWideSlot<DirectStageWorker>(); }

void logStagingTiming(const QString &label, const StagingResult &result, bool first, bool late, qint64 workerMs);

// Writes an existing pack's cipher to a fresh hand-off file and publishes it
// under the ticket; cleans up on every other way out.
QCoro::Task<void> writeSealedClone(HandoffStore &store, ReadyTicket ticket, QByteArray cipher, QString key,
                                   OwnerCheck ownerCheck, std::optional<TimeBudget> budget = std::nullopt);

// Makes every ready hit of the store refill the slot with a sealed clone of
// the pack it took, so the next read of the same key hits again.
void installReadyCloneProducer(HandoffStore &store);

// On a ready miss without sidecar: decrypt and pack the .bin on a worker
// within the budget, publish and take the pack. A worker that outlives the
// budget keeps the ticket; its late result only feeds persistentBackfill.
QCoro::Task<DirectStageOutcome> runDirectStage(HandoffStore &store, ReadyTakeResult read, QByteArray binBytes,
                                               SecretBytes storageKey, TimeBudget budget, qint64 connectionGeneration,
                                               PersistentBackfill persistentBackfill, OnReadyHit onHit,
                                               OwnerCheck ownerCheck);

// Publishes and takes a sidecar's sealed payload.
QCoro::Task<HydrateOutcome> consumePersistentReady(HandoffStore &store, TimeBudget budget,
                                                   qint64 connectionGeneration, QByteArray cipher, QString key,
                                                   OwnerCheck ownerCheck, OnReadyHit onHit, ReadyKey readKey);

// After the direct stage failed on its worker: pack the caller's plaintext
// in-process (at most 1 MiB) and publish it through consumePersistentReady.
// The plaintext stays the caller's, who keeps it alive until this ends.
QCoro::Task<HydrateOutcome> inlineSealedRecovery(HandoffStore &store, TimeBudget budget, qint64 connectionGeneration,
                                                 DirectStageOutcome outcome, PersistentBackfill persistentBackfill,
                                                 OwnerCheck ownerCheck, QByteArrayView plaintext, OnReadyHit onHit,
                                                 ReadyKey readKey);

// After the plaintext path leg: packs the plaintext on a worker and publishes
// it for the next apply, without anyone waiting. Returns at once; the key and
// the plaintext are its own from here and wipe themselves when it is done.
void fillReadyFromPlaintext(HandoffStore &store, QByteArray binBytes, SecretBytes storageKey, OwnerCheck ownerCheck,
                            SecretBytes plaintext, qint64 profileId, ReadyKey readKey);

// Writes the payload as the ready sidecar of the .bin, under the
// profile-owner lock, only when the .bin still has the nonce the payload was
// made from. Zeroes the payload and the key copy in every case.
QCoro::Task<void> scheduleUpgradeBackfill(QString nonceHex, SecretBytes storageKeyCopy, OwnerCheck ownerCheck,
                                          SealedPayload payload, qint64 profileId);

} // namespace bw
