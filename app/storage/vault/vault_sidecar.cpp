#include "storage/vault/vault_sidecar.h"

#include "platform/crypto.h"
#include "platform/secret_bytes.h"
#include "platform/random_hex.h"
#include "storage/vault/sealed_blob.h"
#include "storage/files/storage_error.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <cstring>

namespace bw {

namespace {

constexpr qsizetype kNonceSize = 12;
constexpr qsizetype kKeySize = 32;
constexpr qsizetype kSealOverhead = 28;

[[noreturn]] void formatError(const QString &message)
{
    throw StorageError(StorageError::Kind::format, message);
}

void putU32(char *at, quint32 value)
{
    qToBigEndian(value, at);
}

void putU64(char *at, quint64 value)
{
    qToBigEndian(value, at);
}

quint32 getU32(const char *at)
{
    return qFromBigEndian<quint32>(at);
}

quint64 getU64(const char *at)
{
    return qFromBigEndian<quint64>(at);
}

// Over all bytes, so the time taken says nothing about where they differ.
bool sameBytes(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void checkMainCipher(QByteArrayView mainCipher)
{
    if (mainCipher.size() < kSealOverhead)
        formatError(QStringLiteral("main profile ciphertext too short"));
}

} // namespace

QByteArray encodeVaultSidecar(QByteArrayView mainCipher, QByteArrayView storageKey, QByteArrayView payloadCipher,
                              const QString &payloadKey, qint64 profileId)
{
    return encodeVaultSidecar(mainCipher, storageKey, payloadCipher, payloadKey, profileId,
                              crypto::randomBytes(crypto::kGcmNonceSize));
}

QByteArray encodeVaultSidecar(QByteArrayView mainCipher, QByteArrayView storageKey, QByteArrayView payloadCipher,
                              const QString &payloadKey, qint64 profileId, QByteArrayView wrapNonce)
{
    checkMainCipher(mainCipher);
    const QByteArrayView nonce = mainCipher.first(kNonceSize);
    const qsizetype payloadSize = payloadCipher.size();
    if (payloadSize < kVaultMinPayloadSize || payloadSize > kVaultMaxPayloadSize)
        formatError(QStringLiteral("persistent vault payload size out of range: ") + QString::number(payloadSize));

    QByteArray key = QByteArray::fromBase64(payloadKey.toLatin1());
    if (key.size() != kKeySize) {
        zeroBytes(key);
        formatError(QStringLiteral("persistent vault content key must be 32 bytes"));
    }

    QByteArray metadata(kVaultMetadataSize, '\0');
    try {
        char *m = metadata.data();
        m[0] = 1;
        m[1] = 1;
        putU64(m + 2, quint64(profileId));
        std::memcpy(m + 10, nonce.data(), kNonceSize);
        putU32(m + 22, quint32(payloadSize));
        std::memcpy(m + 26, key.constData(), kKeySize);

        const QByteArray wrapped = aesGcmSeal(metadata, storageKey, wrapNonce);
        QByteArray out(kVaultSidecarHeaderSize + wrapped.size() + payloadSize, Qt::Uninitialized);
        char *o = out.data();
        std::memcpy(o, kVaultSidecarMagic, 8);
        putU32(o + 8, quint32(wrapped.size()));
        putU32(o + 12, quint32(payloadSize));
        std::memcpy(o + kVaultSidecarHeaderSize, wrapped.constData(), size_t(wrapped.size()));
        std::memcpy(o + kVaultSidecarHeaderSize + wrapped.size(), payloadCipher.data(), size_t(payloadSize));
        zeroBytes(metadata);
        zeroBytes(key);
        return out;
    } catch (...) {
        zeroBytes(metadata);
        zeroBytes(key);
        throw;
    }
}

VaultSidecarPayload decodeVaultSidecar(QByteArrayView mainCipher, QByteArrayView storageKey, qint64 profileId,
                                       QByteArrayView sidecar)
{
    checkMainCipher(mainCipher);
    const qsizetype length = sidecar.size();
    if (length < kVaultSidecarHeaderSize || length > kVaultMaxSidecarSize)
        formatError(QStringLiteral("persistent vault sidecar size out of range: ") + QString::number(length));
    if (std::memcmp(sidecar.data(), kVaultSidecarMagic, 8) != 0)
        formatError(QStringLiteral("persistent vault sidecar magic mismatch"));
    const qint64 w = getU32(sidecar.data() + 8);
    const qint64 p = getU32(sidecar.data() + 12);
    if (w < kSealOverhead || w > kVaultWrappedMetadataSize || p < kVaultMinPayloadSize || p > kVaultMaxPayloadSize ||
        kVaultSidecarHeaderSize + w + p != length)
        formatError(QStringLiteral("persistent vault sidecar lengths are invalid"));

    auto opened = decryptConfigBlob(sidecar.sliced(kVaultSidecarHeaderSize, w), storageKey);
    if (!opened)
        formatError(opened.error());
    QByteArray metadata = std::move(*opened);
    QByteArray key;
    auto fail = [&](auto error) {
        zeroBytes(metadata);
        zeroBytes(key);
        throw error;
    };
    if (metadata.size() != kVaultMetadataSize)
        fail(StorageError(StorageError::Kind::format, QStringLiteral("persistent vault wrapped metadata size mismatch")));
    const char *m = metadata.constData();
    if (m[0] != 1 || m[1] != 1)
        fail(StorageError(StorageError::Kind::format, QStringLiteral("persistent vault schema or format unsupported")));
    if (getU64(m + 2) != quint64(profileId))
        fail(VaultBindingError(QStringLiteral("persistent vault profile binding mismatch")));
    if (!sameBytes(QByteArrayView(m + 10, kNonceSize), mainCipher.first(kNonceSize)))
        fail(VaultBindingError(QStringLiteral("persistent vault main-cipher binding mismatch")));
    if (qint64(getU32(m + 22)) != p)
        fail(StorageError(StorageError::Kind::format, QStringLiteral("persistent vault payload length binding mismatch")));

    key = QByteArray(m + 26, kKeySize);
    VaultSidecarPayload payload;
    payload.cipher = sidecar.sliced(kVaultSidecarHeaderSize + w, p).toByteArray();
    payload.key = QString::fromLatin1(key.toBase64());
    zeroBytes(metadata);
    zeroBytes(key);
    return payload;
}

QString mainCipherNonceHex(QByteArrayView mainCipher)
{
    checkMainCipher(mainCipher);
    QString hex;
    hex.reserve(2 * kNonceSize);
    for (qsizetype i = 0; i < kNonceSize; ++i)
        hex += hexByte(static_cast<unsigned char>(mainCipher[i]));
    return hex;
}

QString vaultReadyPathFor(const QString &mainPath, QByteArrayView mainCipher)
{
    const QFileInfo info(mainPath);
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
    return base + QStringLiteral(".vault-") + mainCipherNonceHex(mainCipher) + QStringLiteral("-ready-") +
           randomHex32();
}

QString vaultPendingPathFor(const QString &readyPath)
{
    static const QString ready = QStringLiteral("-ready-");
    const qsizetype at = readyPath.lastIndexOf(ready);
    if (at < 0)
        throw StorageError(StorageError::Kind::argument, QStringLiteral("persistent-ready final path must contain -ready-"),
                           readyPath, QStringLiteral("finalPath"));
    QString pending = readyPath;
    pending.replace(at, ready.size(), QStringLiteral("-pending-"));
    return pending;
}

bool isProfileSidecarName(const QString &fileName, qint64 profileId)
{
    static const QRegularExpression tail(
        QStringLiteral("\\A[0-9a-f]{24}-(?:pending|ready)-[0-9a-f]{32}\\z"));
    const QString head = QString::number(profileId) + QStringLiteral(".vault-");
    if (!fileName.startsWith(head))
        return false;
    return tail.match(QStringView(fileName).sliced(head.size())).hasMatch();
}

} // namespace bw
