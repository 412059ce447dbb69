// Vault sidecars on disk, beside a profile's sealed main file: decoding
// refuses a malformed sidecar with a format error and one of another profile
// or main-file generation with a binding error, never anything else; a
// sidecar that decodes fails once one bit of its header or metadata changes,
// and what is encoded decodes to the same payload.

#include "storage/files/storage_error.h"
#include "storage/vault/vault_sidecar.h"
#include "support/fuzz_support.h"

#include <optional>

namespace {

using namespace bw;

enum class Outcome { decoded, format, binding };

Outcome decode(QByteArrayView mainCipher, qint64 profileId, QByteArrayView sidecar,
               std::optional<VaultSidecarPayload> *payload = nullptr)
{
    try {
        auto decoded = fuzz::decodeSidecarUnderFuzzKey(mainCipher, profileId, sidecar);
        if (payload)
            *payload = std::move(decoded);
        return Outcome::decoded;
    } catch (const StorageError &e) {
        BW_FUZZ_CHECK(e.kind == StorageError::Kind::format);
        return Outcome::format;
    } catch (const VaultBindingError &) {
        return Outcome::binding;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input input(data, size);
    const qint64 profileId = input.byte();
    QByteArray mainCipher = input.take(28 + input.byte() % 64);
    if (mainCipher.size() < 28)
        return 0;
    const QByteArray sidecar = input.rest();

    std::optional<VaultSidecarPayload> payload;
    if (decode(mainCipher, profileId, sidecar, &payload) == Outcome::decoded) {
        BW_FUZZ_CHECK(payload->cipher.size() >= kVaultMinPayloadSize && payload->cipher.size() <= kVaultMaxPayloadSize);
        BW_FUZZ_CHECK(QByteArray::fromBase64(payload->key.toLatin1()).size() == 32);
        const qsizetype covered = kVaultSidecarHeaderSize + kVaultWrappedMetadataSize;
        QByteArray flipped = sidecar;
        const qsizetype at = qsizetype(mainCipher.at(27) & 0x7f) % covered;
        flipped[at] = char(flipped.at(at) ^ 0x01);
        BW_FUZZ_CHECK(decode(mainCipher, profileId, flipped) != Outcome::decoded);
        BW_FUZZ_CHECK(decode(mainCipher, profileId + 1, sidecar) == Outcome::binding);
        QByteArray otherGeneration = mainCipher;
        otherGeneration[0] = char(otherGeneration.at(0) ^ 0x01);
        BW_FUZZ_CHECK(decode(otherGeneration, profileId, sidecar) == Outcome::binding);
    }

    // The writer's side: a payload in range encodes, and decodes to itself.
    if (sidecar.size() >= kVaultMinPayloadSize) {
        const QString key = QString::fromLatin1(sidecar.first(qMin<qsizetype>(32, sidecar.size())).leftJustified(32, '\0').toBase64());
        const QByteArray encoded = fuzz::encodeSidecarUnderFuzzKey(mainCipher, sidecar, key, profileId);
        std::optional<VaultSidecarPayload> back;
        BW_FUZZ_CHECK(decode(mainCipher, profileId, encoded, &back) == Outcome::decoded);
        BW_FUZZ_CHECK(back->cipher == sidecar && back->key == key);
    }

    isProfileSidecarName(QString::fromUtf8(sidecar), profileId);
    return 0;
}
