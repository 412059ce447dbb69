#pragma once

// The sealed-blob format of every file the app encrypts itself: a fresh
// 12-byte nonce, the AES-256-GCM ciphertext and the 16-byte tag, in this
// order, without associated data.

#include "platform/expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace bw {

// Throws StorageError (format) when the cipher refuses the key.
QByteArray aesGcmSeal(QByteArrayView plaintext, QByteArrayView key);
// The same under a given nonce, for pinning the layout in known-answer tests;
// a nonce must never repeat under one key.
QByteArray aesGcmSeal(QByteArrayView plaintext, QByteArrayView key, QByteArrayView nonce);

// Fails with "Encrypted data too short" below 28 bytes, and with the cipher's
// authentication error when the tag does not verify.
Expected<QByteArray, QString> decryptConfigBlob(QByteArrayView sealed, QByteArrayView key);

} // namespace bw
