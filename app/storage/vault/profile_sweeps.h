#pragma once

// Removal of a profile's files and the sweeps of plaintext and hand-off
// residue. Plaintext and key material must not outlive their use, and a crash
// or a forced exit can leave both behind: the fixed config.yaml of the legacy
// apply leg, hand-off files in the home directory, managed temp files. The
// sweeps run after start-up, at sign-out and when the server ends the login;
// each is bounded in time and in the files it looks at, so a slow or hanging
// file system cannot hold up either. What one run leaves, the next retries.

#include "models/records/enums_apply.h"
#include "models/values/record.h"
#include "models/records/vault_outcomes.h"
#include "storage/files/bounded_file_collection.h"
#include "storage/files/storage_paths.h"
#include "storage/vault/profile_owner_lock.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace bw {

class HandoffStore;

inline constexpr qint64 kPlaintextResidueBudgetMs = 5000;
inline constexpr qint64 kSweepPerFileDeleteMs = 2000;
inline constexpr qint64 kSidecarSweepBudgetMs = 1500;
inline constexpr qint64 kSidecarSweepPerFileMs = 250;
inline constexpr qint64 kManagedTempMinAgeMs = 10 * 60 * 1000;
inline constexpr qint64 kResidueHandledLimit = 64;
inline constexpr qint64 kResidueScanLimit = 4096;


// Deletes "<id>.bin", "<id>.raw.bin" with their ".tmp" and ".bak" companions
// and every sidecar of the profile, under the profile-owner lock, between the
// hand-off store's mutation marks. The legacy "<id>.yaml" is left alone. A
// failed deletion is raised after the end mark (StorageError, file system).
QCoro::Task<void> deleteProfileFiles(qint64 profileId, ProfileOwnerContext caller = {});

// Deletes the files of dir that pass the predicate and are at least minAge
// old, within the total budget and at most perFileTimeout per file. Never
// fails: problems are counted and logged under tag and label.
QCoro::Task<SweepReport> sweepManagedFiles(QString directory, QString label, Duration minAge, Duration budget,
                                           QString tag = QStringLiteral("[managed-temp]"),
                                           FilePredicate predicate = {},
                                           Duration perFileTimeout = std::chrono::milliseconds(kSweepPerFileDeleteMs));

// Deletes config.yaml on the store's lane and clears its owner token.
QCoro::Task<FixedOpOutcome> deleteFixedConfig(HandoffStore &store, Duration budget);

// Deletes leftover hand-off files of the home directory: at most 64 per run
// and 4096 entries looked at, never a file an apply or validation uses.
QCoro::Task<void> sweepHandoffResidue(QString homeDirectory, Duration budget);

// Every sweep within 5 s in all; never fails. sweepLegacyFlat also looks for
// managed names directly in the system temporary directory.
QCoro::Task<void> cleanupPlaintextResidue(bool sweepLegacyFlat);

} // namespace bw
