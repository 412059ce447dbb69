#pragma once

// The hand-off pack "gzip-aesgcm-v1": the document is gzipped, then sealed
// with AES-256-GCM under a fresh random content key, so the core can read one
// configuration without it ever lying on disk in plaintext. The sealed bytes
// go to a hand-off file with an unpredictable name in the home directory; the
// file name and the content key reach the core in a descriptor over the IPC
// link.

#include "models/records/apply_outcomes.h"
#include "models/records/vault_outcomes.h"
#include "platform/json.h"
#include "storage/vault/handoff_store.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr qsizetype kHandoffMaxRawBytes = 16777216;
inline constexpr qsizetype kHandoffMaxCompressedBytes = 1048576;
inline constexpr qint64 kVaultStagingBudgetMs = 1500;

struct HandoffPayload
{
    QByteArray sealed;
    // Standard base64 of the 32-byte content key (44 characters).
    QString key;
};

struct HandoffPack
{
    std::optional<HandoffPayload> payload;
    std::optional<QString> refusal;
    qint64 rawSize = 0;
    // 0 when the raw size was refused.
    qint64 compressedSize = 0;
};

// Refuses input over 16 MiB, and gzipped input over 1 MiB, never truncates.
// Heavy: call it on a background worker.
HandoffPack packForHandoff(QByteArrayView input);
// The same under a given content key and nonce, for pinning the layout in
// known-answer tests.
HandoffPack packForHandoff(QByteArrayView input, QByteArrayView contentKey, QByteArrayView nonce);
// The worker entries: the bytes one zeroes its input afterwards, also when
// packing fails (when it owns the only copy); the text one packs the UTF-8
// form and zeroes that.
HandoffPack packBytesForHandoff(QByteArray input);
HandoffPack packTextForHandoff(const QString &document);

Json handoffDescriptorToJson(const HandoffDescriptor &descriptor);
// {"vault": {"v", "name", "format", "key"}}.
Json vaultDescriptorToJson(const VaultDescriptor &descriptor);
// The log form; never the key.
QString describeVault(const VaultDescriptor &descriptor);

// Writes the hand-off file within budgetMs. A write that outlives it goes to
// lateReceiver (when given) and its file is deleted once it ends, good or bad.
QCoro::Task<bool> writeHandoffFileBounded(HandoffStore &store, QString path, QByteArray bytes, qint64 budgetMs,
                                          std::function<void(PendingIo)> lateReceiver = {});

// Packs and writes a validation payload within 1.5 s in all. Never fails:
// nothing when the fuse is up, the pack is refused, or a step fails (the
// fuse then goes to computeDisabled, except for a refused size).
QCoro::Task<std::optional<StagedVaultPayload>> stageVaultValidationPayload(HandoffStore &store, QByteArray document,
                                                                           qint64 connectionGeneration);

} // namespace bw
