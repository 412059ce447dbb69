#pragma once

// Proving to the running core that a new configuration document is good
// before it replaces a stored profile.
//
// The vault leg goes first: the document is packed into a sealed hand-off
// file and the core validates it from there, so no plaintext ever lies on
// disk. Only when that leg cannot be used, or falls back cleanly, does the
// plaintext leg write a managed temp file for the core to read. A save that
// must keep a verified encrypted last-good never falls back to plaintext
// while that last-good still opens.

#include "models/records/enums_storage.h"
#include "models/records/vault_outcomes.h"
#include "storage/vault/core_validator.h"
#include "storage/vault/handoff_store.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr qint64 kValidateFromVaultTimeoutMs = 3000;
inline constexpr qint64 kValidateRetryPauseMs = 1000;
inline constexpr qint64 kCoreInitPollMs = 50;

// The validated pack, handed to the save for its sidecar.
struct VaultValidationPayload
{
    QByteArray cipher;
    // Standard base64 of the pack's content key.
    QString key;
};

// The core's answer (asked through coreValidator()) for a plaintext document
// at path: empty when valid. Throws TimeoutError when no answer comes within
// 10 s, CoreCallNotSentException at once when the core's link has closed.
QCoro::Task<QString> validateConfig(QString path);
// Up to attempts tries, 1 s apart, of which only time-outs are retried.
QCoro::Task<QString> validateConfigWithRetries(QString path, QString cid, int attempts);
// The core's answer for a staged pack. Sent only while the connection of
// connectionGeneration is still the current one and stillOwner holds; throws VaultPreflightNotReadyException
// when nothing could be sent within 3 s, TimeoutError when nothing came back
// within 3 s of sending, CoreCallNotSentException when the core's link had
// closed, and the send guards' own exceptions.
QCoro::Task<QString> validateConfigFromVault(VaultDescriptor descriptor, qint64 connectionGeneration,
                                             OwnerCheck stillOwner);

// Whether the stored encrypted document of the profile opens (a backup left
// without its main file counts, as the read side uses it).
QCoro::Task<ProfileReadability> probeEncryptedLastGood(qint64 profileId);

// The validation of a save. Yields the validated pack when the vault leg
// passed, nothing when the plaintext leg did; throws when the core rejected
// the document (StorageError, format, with the core's text), when the owner
// was lost (ProfileWriteOwnerLostException), when the policy forbids the
// plaintext leg (SecureProfileValidationUnavailableException) and when the
// core did not answer.
QCoro::Task<std::optional<VaultValidationPayload>> validateForSave(qint64 profileId, QByteArray document, QString cid,
                                                                   OwnerCheck ownerCheck,
                                                                   SaveValidationFallbackPolicy policy);

// True as soon as isCoreInitialised answers true, false once the wall-clock
// deadline (ms since the epoch) has passed; it looks every 50 ms.
QCoro::Task<bool> waitForCoreInit(qint64 deadlineMs, std::function<bool()> isCoreInitialised);

} // namespace bw
