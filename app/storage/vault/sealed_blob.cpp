#include "storage/vault/sealed_blob.h"

#include "platform/crypto.h"
#include "platform/secret_bytes.h"
#include "storage/files/storage_error.h"

namespace bw {

namespace {

bool isAesKeyLength(qsizetype size)
{
    return size == 16 || size == 24 || size == 32;
}

SealedBlobError badKey(QByteArrayView key)
{
    return {SealedBlobError::Kind::argument,
            QStringLiteral("AES-GCM key must be 16, 24 or 32 bytes, got %1").arg(key.size())};
}

Expected<QByteArray, SealedBlobError> sealUnder(QByteArrayView plaintext, QByteArrayView key, QByteArrayView nonce)
{
    if (!isAesKeyLength(key.size()))
        return unexpected(badKey(key));
    // Sealed in place in the final buffer: no copy of the ciphertext to wipe.
    auto sealed = crypto::aesGcmSealJoined(key, nonce, plaintext);
    if (!sealed)
        return unexpected(SealedBlobError{SealedBlobError::Kind::cipher, sealed.error()});
    return std::move(sealed).value();
}

} // namespace

Expected<QByteArray, SealedBlobError> sealBlob(QByteArrayView plaintext, QByteArrayView key)
{
    if (!isAesKeyLength(key.size()))
        return unexpected(badKey(key));
    return sealUnder(plaintext, key, crypto::randomBytes(crypto::kGcmNonceSize));
}

QByteArray aesGcmSeal(QByteArrayView plaintext, QByteArrayView key)
{
    return aesGcmSeal(plaintext, key, crypto::randomBytes(crypto::kGcmNonceSize));
}

QByteArray aesGcmSeal(QByteArrayView plaintext, QByteArrayView key, QByteArrayView nonce)
{
    auto sealed = sealUnder(plaintext, key, nonce);
    if (!sealed) {
        const auto kind = sealed.error().kind == SealedBlobError::Kind::argument ? StorageError::Kind::argument
                                                                                 : StorageError::Kind::format;
        throw StorageError(kind, sealed.error().message);
    }
    return std::move(sealed).value();
}

Expected<QByteArray, SealedBlobError> openSealedBlob(QByteArrayView sealed, QByteArrayView key)
{
    constexpr qsizetype overhead = crypto::kGcmNonceSize + crypto::kGcmTagSize;
    if (sealed.size() < overhead)
        return unexpected(SealedBlobError{SealedBlobError::Kind::tooShort, QStringLiteral("Encrypted data too short")});
    if (!isAesKeyLength(key.size()))
        return unexpected(badKey(key));
    auto opened = crypto::aesGcmDecrypt(key, sealed.first(crypto::kGcmNonceSize),
                                        sealed.sliced(crypto::kGcmNonceSize, sealed.size() - overhead),
                                        sealed.last(crypto::kGcmTagSize));
    if (opened)
        return std::move(opened).value();
    switch (opened.error().kind) {
    case crypto::GcmOpenError::Kind::authentication:
        return unexpected(SealedBlobError{SealedBlobError::Kind::authentication, opened.error().message});
    case crypto::GcmOpenError::Kind::argument:
        return unexpected(SealedBlobError{SealedBlobError::Kind::argument, opened.error().message});
    case crypto::GcmOpenError::Kind::cipher:
        break;
    }
    return unexpected(SealedBlobError{SealedBlobError::Kind::cipher, opened.error().message});
}

Expected<QByteArray, QString> decryptConfigBlob(QByteArrayView sealed, QByteArrayView key)
{
    auto opened = openSealedBlob(sealed, key);
    if (!opened)
        return unexpected(opened.error().message);
    return std::move(opened).value();
}

} // namespace bw
