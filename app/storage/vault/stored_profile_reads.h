#pragma once

// The read side of the profile store that the apply path builds on: whether a
// stored profile is still readable, deleting a .bin that fails to open only
// when a re-read proves it is the very file that failed, handing a legacy
// "<id>.yaml" to the core under a read lease, finding the ready sidecar of the
// current .bin generation within a budget, and removing an apply's transient
// plaintext when the apply ends. All of it runs on the UI loop.

#include "models/records/enums_storage.h"
#include "models/records/vault_outcomes.h"
#include "platform/secret_bytes.h"
#include "platform/time_budget.h"
#include "storage/vault/vault_sidecar.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <map>
#include <optional>

namespace bw {

class HandoffStore;

inline constexpr qint64 kPendingPlaintextDeleteLimit = 4;
inline constexpr qint64 kTransientCleanupBudgetMs = 3000;
inline constexpr qint64 kSidecarAttemptLimit = 8;
inline constexpr qint64 kSidecarMaxReadSize = 1048706;

// A sidecar's sealed payload and its base64 content key.
using SealedPayload = VaultSidecarPayload;

// What the apply path handed to the core and has yet to clean up.
struct StoredProfileReads
{
    // The last source handed to the core per profile.
    std::map<qint64, CoreReadSource> coreReadRegistry;
    // Transient plaintext whose deletion failed; at most four.
    QSet<QString> pendingPlaintextDeletes;
    // Legacy plaintext handed to the core per profile; empty while its probe
    // runs. An entry holds a reader lease of the legacy coordinator.
    QHash<qint64, QString> legacyCoreReads;
};

StoredProfileReads &storedProfileReads();
// Whether an apply's registered source reads this path.
bool coreReadRegistryUses(const QString &path);
// Lets the store (and so the residue sweep) see the registered sources as
// active hand-off sources.
void installCoreReadUses(HandoffStore &store);
void resetStoredProfileReadsForTesting();

QCoro::Task<ProfileReadability> probeProfileReadability(qint64 profileId);
// The subscription service's check of its managed profile: false without
// one; an undecidable answer counts as readable.
QCoro::Task<bool> isProfileReadable(std::optional<qint64> managedProfileId);

// Deletes file only when its bytes on disk are still bytesRead; with an owner
// id, between the hand-off store's mutation marks. A delete error is raised.
QCoro::Task<priv::CorruptProbeVerdict> deleteCorruptProfileBin(QString file, QByteArray bytesRead, QString label,
                                                         std::optional<qint64> ownerId = std::nullopt);

// A plaintext source of the legacy file, leased until cleanupTransientFiles
// of the profile, or nothing when there is none. Throws
// LegacyPlaintextIoBusyException while a retire or a writer holds it.
QCoro::Task<std::optional<CoreReadSource>> readLegacyProfileYaml(qint64 profileId);

// The payload of a ready sidecar of this very .bin generation, or nothing.
// Never fails: every problem is logged and sends the caller to the .bin.
QCoro::Task<std::optional<SealedPayload>> readCurrentGenerationSidecar(qint64 profileId, QString binPath,
                                                                       QByteArray binBytes, SecretBytes storageKey,
                                                                       TimeBudget budget);

// Deletes a managed temp file or an active hand-off source, remembering a
// failed managed delete for the next clean-up.
QCoro::Task<void> deleteTransientPlaintext(QString path);

// The end of every apply: removes the profile's source (never a legacy file)
// and the remembered failed deletes within 3 s. Never fails.
QCoro::Task<void> cleanupTransientFiles(std::optional<qint64> profileId);

} // namespace bw
