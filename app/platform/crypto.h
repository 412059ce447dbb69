#pragma once

#include "platform/expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace bw::crypto {

// Cryptographically secure random bytes (OpenSSL RAND_bytes).
QByteArray randomBytes(qsizetype count);
// count lower-case hex digits from the secure source.
QString randomHex(qsizetype digits);

QByteArray sha256(QByteArrayView data);
QByteArray md5(QByteArrayView data);
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);
// Lower-case hex of the bytes.
QString toHex(QByteArrayView data);

constexpr qsizetype kAesKeySize = 32;
constexpr qsizetype kGcmNonceSize = 12;
constexpr qsizetype kGcmTagSize = 16;

struct GcmSealed
{
    QByteArray ciphertext;
    QByteArray tag; // 16 bytes
};

// AES-256-GCM with a 12-byte nonce and no associated data.
Expected<GcmSealed, QString> aes256GcmEncrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext);
// The same cipher, laid out as nonce, ciphertext and tag in one buffer that the
// cipher writes into directly, so a large document is not copied once more
// after sealing.
Expected<QByteArray, QString> aes256GcmSealJoined(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext);
// Fails (never returns partial plaintext) when the tag does not verify.
Expected<QByteArray, QString> aes256GcmDecrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext,
                                               QByteArrayView tag);

// The same for every key length AES accepts (16, 24 or 32 bytes).
Expected<GcmSealed, QString> aesGcmEncrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext);
// The same in the sealed-blob layout (nonce, ciphertext, tag) in one buffer.
Expected<QByteArray, QString> aesGcmSealJoined(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext);

struct GcmOpenError
{
    // argument: a key, nonce or tag of a length the cipher does not take;
    // authentication: the tag did not verify; cipher: the library failed.
    enum class Kind { argument, authentication, cipher };
    Kind kind = Kind::cipher;
    QString message;
};
Expected<QByteArray, GcmOpenError> aesGcmDecrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext,
                                                 QByteArrayView tag);

} // namespace bw::crypto
