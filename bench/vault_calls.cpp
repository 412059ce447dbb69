#include "vault_calls.h"

#include "platform/crypto.h"
#include "platform/gzip.h"
#include "platform/secret_bytes.h"
#include "storage/vault/handoff_pack.h"
#include "storage/vault/sealed_blob.h"

namespace bw::bench {

struct VaultSealer::Key
{
    SecretBytes bytes = SecretBytes::takeFrom(crypto::randomBytes(crypto::kAesKeySize));
};

VaultSealer::VaultSealer() : m_key(std::make_unique<Key>()) {}

VaultSealer::~VaultSealer() = default;

QByteArray VaultSealer::seal(QByteArrayView plaintext) const
{
    return aesGcmSeal(plaintext, m_key->bytes.view());
}

std::optional<QByteArray> VaultSealer::open(QByteArrayView sealed) const
{
    auto plain = decryptConfigBlob(sealed, m_key->bytes.view());
    if (!plain)
        return std::nullopt;
    return std::move(*plain);
}

std::optional<qsizetype> packHandoff(QByteArrayView document)
{
    HandoffPack pack = packForHandoff(document);
    if (!pack.payload)
        return std::nullopt;
    return pack.payload->sealed.size();
}

std::optional<QByteArray> handOffAndOpen(QByteArrayView document, QString *refusal)
{
    HandoffPack pack = packForHandoff(document);
    if (!pack.payload) {
        if (refusal)
            *refusal = pack.refusal.value_or(QStringLiteral("refused"));
        return std::nullopt;
    }
    const QByteArray key = QByteArray::fromBase64(pack.payload->key.toLatin1());
    auto compressed = decryptConfigBlob(pack.payload->sealed, key);
    if (!compressed)
        return std::nullopt;
    auto plain = gzipDecompress(*compressed, kHandoffMaxRawBytes);
    if (!plain)
        return std::nullopt;
    return std::move(*plain);
}

} // namespace bw::bench
