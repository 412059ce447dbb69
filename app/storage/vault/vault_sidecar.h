#pragma once

// The persistent vault sidecar: a hand-off pack the core has already
// validated, kept beside the profile's sealed main file so that a later apply
// can hand it over without packing the document again.
//
// Layout (integers big-endian):
//   "QXV2DR01" | W (u32) | P (u32) | wrapped metadata (W bytes) | payload (P bytes)
// The wrapped metadata is a sealed blob under the storage key of a 58-byte
// record: schema 1, format 1, profile id (u64), the 12-byte nonce of the main
// file's ciphertext, P (u32) and the payload's 32-byte content key. The nonce
// binds a sidecar to one generation of the main file: once the profile is
// saved again the sidecar no longer opens.
//
// File names: "<id>.vault-<nonce hex>-pending-<32 hex>" while written, then
// renamed to "...-ready-<same 32 hex>".

#include "models/records/app_exception.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace bw {

inline constexpr char kVaultSidecarMagic[] = "QXV2DR01";
inline constexpr qsizetype kVaultSidecarHeaderSize = 16;
inline constexpr qsizetype kVaultMetadataSize = 58;
inline constexpr qsizetype kVaultWrappedMetadataSize = 86;
inline constexpr qsizetype kVaultMinPayloadSize = 28;
inline constexpr qsizetype kVaultMaxPayloadSize = 1048604;
inline constexpr qsizetype kVaultMaxSidecarSize = kVaultSidecarHeaderSize + kVaultWrappedMetadataSize +
                                                  kVaultMaxPayloadSize;
inline constexpr qint64 kSidecarCommitBudgetMs = 1500;

// A sidecar that opens but belongs to another profile or another generation
// of the main file.
class VaultBindingError final : public AppException
{
public:
    explicit VaultBindingError(QString message) : message(std::move(message)) {}
    QString toString() const override { return message; }
    QString message;
};

struct VaultSidecarPayload
{
    // The pack's sealed bytes, exactly as the core validated them.
    QByteArray cipher;
    // Standard base64 of the pack's content key.
    QString key;
};

// Throws StorageError (format) for a main ciphertext under 28 bytes, a payload
// outside 28..1048604 bytes or a key that is not 32 bytes.
QByteArray encodeVaultSidecar(QByteArrayView mainCipher, QByteArrayView storageKey, QByteArrayView payloadCipher,
                              const QString &payloadKey, qint64 profileId);
// The same with the metadata sealed under a given nonce, for pinning the
// layout in known-answer tests.
QByteArray encodeVaultSidecar(QByteArrayView mainCipher, QByteArrayView storageKey, QByteArrayView payloadCipher,
                              const QString &payloadKey, qint64 profileId, QByteArrayView wrapNonce);

// Throws StorageError (format) for a malformed sidecar or one whose metadata
// does not open under the key, VaultBindingError for one of another profile
// or main-file generation.
VaultSidecarPayload decodeVaultSidecar(QByteArrayView mainCipher, QByteArrayView storageKey, qint64 profileId,
                                       QByteArrayView sidecar);

// The 24 hex digits of the main ciphertext's nonce.
QString mainCipherNonceHex(QByteArrayView mainCipher);
// "<main path without extension>.vault-<nonce>-ready-<fresh 32 hex>".
QString vaultReadyPathFor(const QString &mainPath, QByteArrayView mainCipher);
// The ready path with its last "-ready-" turned into "-pending-". Throws
// StorageError (argument "finalPath") when there is none.
QString vaultPendingPathFor(const QString &readyPath);

// "<id>.vault-" + 24 of [0-9a-f] + "-pending-" or "-ready-" + 32 of [0-9a-f].
bool isProfileSidecarName(const QString &fileName, qint64 profileId);

} // namespace bw
