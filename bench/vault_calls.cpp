#include "vault_calls.h"

#include "platform/crypto.h"
#include "storage/vault/handoff_pack.h"
#include "storage/vault/sealed_blob.h"

namespace bw::bench {

struct VaultSealer::Key
{
    QByteArray bytes = crypto::randomBytes(crypto::kAesKeySize);
    ~Key() { crypto::wipe(bytes); }
};

VaultSealer::VaultSealer() : m_key(std::make_unique<Key>()) {}

VaultSealer::~VaultSealer() = default;

QByteArray VaultSealer::seal(QByteArrayView plaintext) const
{
    return aesGcmSeal(plaintext, m_key->bytes);
}

std::optional<QByteArray> VaultSealer::open(QByteArrayView sealed) const
{
    auto plain = decryptConfigBlob(sealed, m_key->bytes);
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

} // namespace bw::bench
