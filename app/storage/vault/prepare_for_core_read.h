#pragma once

// Makes one stored profile readable by the core for exactly one configuration
// apply. The sealed legs come first (a published ready pack, the ready sidecar
// of the current .bin generation, a direct stage on a worker), all within one
// 1.5 s budget; failing those, the document is decrypted here and written to a
// managed temp file while a sealed pack is refilled in the background for the
// next apply. The source handed out is entered in the core-read registry, so
// cleanupTransientFiles removes it when the apply ends.

#include "models/records/vault_outcomes.h"
#include "storage/vault/handoff_store.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr qint64 kCoreReadBudgetMs = 1500;

// Nothing when no readable source exists. Throws HandoffOwnerLostException
// ("prepareForCoreRead.<step>#<id>") once the owner check answers false,
// passes ManagedTempWriteTimeout and LegacyPlaintextIoBusyException on, and
// throws StorageError (file system) when a .bin that fails to open can
// neither be probed nor replaced by a legacy file.
QCoro::Task<std::optional<CoreReadSource>> prepareForCoreRead(std::optional<qint64> profileId, qint64 authGeneration,
                                                              OwnerCheck ownerCheck = {}, bool useReadySlot = true,
                                                              std::optional<qint64> connectionGeneration = std::nullopt);

} // namespace bw
