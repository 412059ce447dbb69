#pragma once

// "auth.bin": a small sealed file bound to this machine by a key derived from
// the machine identifier. Anyone on the machine can derive that key, so it
// holds no secret any more: new writes carry the fingerprint and the install
// epoch only. Blobs written by older releases may still hold the two tokens;
// they are read so the one-time restore can move them into the credential
// store, and the next write leaves them out.

#include "api/device_fingerprint.h"
#include "platform/secret_bytes.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr auto kAuthBlobFileName = "auth.bin";
inline constexpr char kAuthBlobFormat = 0x01;
inline constexpr qsizetype kAuthBlobMinBytes = 31;
inline constexpr qsizetype kAuthBlobMaxBytes = 65536;
// Fixed for good: another label makes every existing blob unreadable.
inline constexpr auto kAuthBlobLabel = "brindlewave-auth-v01";
// The key input of a machine without an identifier, and of the legacy key.
inline constexpr auto kAuthBlobFallbackInput = "mq4-hollow-pine-rivet-92-kettle-x7";

struct AuthBlobRecord
{
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> fingerprint;
    std::optional<QString> installEpoch;

    bool isEmpty() const { return !accessToken && !refreshToken && !fingerprint; }
};

// The blob key from a key input text (the machine identifier or the fallback).
SecretBytes deriveAuthBlobKey(const QString &input);
// The record in bytes sealed under key, or nothing when any check fails.
std::optional<AuthBlobRecord> decodeAuthBlob(const QByteArray &bytes, QByteArrayView key);

class SecureBlobStore : public CredentialBlobRewriter
{
public:
    static QString authBlobPath();

    QCoro::Task<std::optional<AuthBlobRecord>> readAuthBlob();
    // Writes "v", "ts", "site" and the two given values; false (and nothing
    // written) without a fingerprint.
    QCoro::Task<bool> writeAuthBlob(std::optional<QString> fingerprint, std::optional<QString> installEpoch);
    // True when no file with tokens is left: the file is gone, or, when it
    // cannot be deleted and a fingerprint is given, it was replaced by a
    // tokenless blob that reads back so.
    QCoro::Task<bool> deleteVerified(std::optional<QString> fingerprint, std::optional<QString> installEpoch);

    QCoro::Task<bool> rewriteWithFingerprint(QString fingerprint, std::optional<QString> installEpoch) override;

protected:
    // The file operations a test makes refuse.
    virtual bool removeFile(const QString &path);

private:
    static QCoro::Task<SecretBytes> currentKey();
};

SecureBlobStore &secureBlobStore();
inline Replaceable<SecureBlobStore *> &installedSecureBlobStore() { return processWideSlot<SecureBlobStore *>(); }

} // namespace bw
