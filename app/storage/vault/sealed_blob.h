#pragma once

// The sealed-blob format of every file the app encrypts itself: a fresh
// 12-byte nonce, the AES-GCM ciphertext and the 16-byte tag, in this order,
// without associated data. Any key length AES takes (16, 24, 32 bytes) works;
// the app's own keys are 32 bytes.

#include "platform/expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace bw {

// Why a blob did not open, for callers that treat a wrong key or damaged
// data apart from every other failure.
struct SealedBlobError
{
    enum class Kind {
        tooShort,       // below 28 bytes: "Encrypted data too short"
        authentication, // the tag did not verify
        argument,       // a key of a length AES does not take
        cipher,         // the cipher library itself failed
    };
    Kind kind = Kind::cipher;
    QString message;
};

Expected<QByteArray, SealedBlobError> openSealedBlob(QByteArrayView sealed, QByteArrayView key);
// Fails with the argument kind for a key of a length AES does not take.
Expected<QByteArray, SealedBlobError> sealBlob(QByteArrayView plaintext, QByteArrayView key);

// Throws StorageError (argument) for a key of a length AES does not take,
// (format) when the cipher fails otherwise.
QByteArray aesGcmSeal(QByteArrayView plaintext, QByteArrayView key);
// The same under a given nonce, for pinning the layout in known-answer tests;
// a nonce must never repeat under one key.
QByteArray aesGcmSeal(QByteArrayView plaintext, QByteArrayView key, QByteArrayView nonce);

// openSealedBlob with the message alone.
Expected<QByteArray, QString> decryptConfigBlob(QByteArrayView sealed, QByteArrayView key);

} // namespace bw
