#pragma once

// The write side of the encrypted profile store: a profile's configuration
// document is refused when it names no remote node, validated by the running
// core, sealed under the storage key and replaced atomically; when the core
// validated it through the vault path, the validated pack stays beside it as
// a sidecar for the next apply.
//
// Every operation runs under the profile-owner lock. Pass the context of a
// hold the caller already has (a fetch commit) so the nested steps run inside
// it rather than queue behind it.

#include "models/records/enums_storage.h"
#include "platform/json.h"
#include "storage/vault/handoff_store.h"
#include "storage/vault/profile_owner_lock.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

inline constexpr auto kNoRemoteNodesMessage = "订阅内容不含任何可用节点,已保留上一份可用配置";
inline constexpr auto kAppliedEntryServerIpsKey = "client_entry_server_ips_applied";

// What a caller that wrote the document from a tree it had read knows of it:
// a fetch's transform knows whether its text holds a remote line. The content
// gate takes it for those very bytes (one buffer shared with the document
// saved, so no other text passes on it) and reads any other document itself:
// at 50,000 lines that read is a second YAML parse of some 10 MB.
struct KnownContent
{
    QByteArray bytes;
    bool hasRemoteNodes = false;
};

// Completes once the main file is written and the sidecar commit and the
// legacy retirement have ended. Fails with StorageError (format) for a
// document without remote nodes or one the core rejected, with
// ProfileWriteOwnerLostException when the owner check fails at a checkpoint,
// and with the first other error; the stored file is then unchanged.
QCoro::Task<void> saveProfileEncrypted(qint64 profileId, QByteArray document, QString cid, OwnerCheck ownerCheck,
                                       bool retireLegacy, SaveValidationFallbackPolicy policy,
                                       ProfileOwnerContext caller = {}, KnownContent known = {});

// Seals and writes the raw subscription copy; no validation, no owner check.
QCoro::Task<void> saveRawProfile(qint64 profileId, QByteArray raw, ProfileOwnerContext caller = {});
// Deletes the raw copy, then its ".tmp" and ".bak"; the first failure ends it.
QCoro::Task<void> deleteRawProfile(qint64 profileId, ProfileOwnerContext caller = {});

// Forgets which entry server addresses were applied to the stored
// configuration. Throws StorageError (state) when the removal was not kept.
void clearAppliedEntryServerIps();

} // namespace bw
