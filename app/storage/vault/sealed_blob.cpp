#include "storage/vault/sealed_blob.h"

#include "platform/crypto.h"
#include "platform/secret_bytes.h"
#include "storage/files/storage_error.h"

namespace bw {

QByteArray aesGcmSeal(QByteArrayView plaintext, QByteArrayView key)
{
    return aesGcmSeal(plaintext, key, crypto::randomBytes(crypto::kGcmNonceSize));
}

QByteArray aesGcmSeal(QByteArrayView plaintext, QByteArrayView key, QByteArrayView nonce)
{
    auto sealed = crypto::aes256GcmSealJoined(key, nonce, plaintext);
    if (!sealed)
        throw StorageError(StorageError::Kind::format, sealed.error());
    return std::move(*sealed);
}

Expected<QByteArray, QString> decryptConfigBlob(QByteArrayView sealed, QByteArrayView key)
{
    constexpr qsizetype overhead = crypto::kGcmNonceSize + crypto::kGcmTagSize;
    if (sealed.size() < overhead)
        return unexpected(QStringLiteral("Encrypted data too short"));
    return crypto::aes256GcmDecrypt(key, sealed.first(crypto::kGcmNonceSize),
                                    sealed.sliced(crypto::kGcmNonceSize, sealed.size() - overhead),
                                    sealed.last(crypto::kGcmTagSize));
}

} // namespace bw
