/*
 * Keeps one sealed JSON file on disk, under a key recomputed from the machine identifier for each
 * read and write. Reading takes the file bytes to decodeAuthBlob(), first with the current key and
 * then with the fallback key; writing seals the record into a temporary file and renames it into
 * place. deleteVerified() builds on both: when the file will not go away, it writes a tokenless
 * blob over it and reads that back. A missing, unreadable or undecodable file looks the same to
 * the caller of readAuthBlob(): no record.
 */
#include "account/secure_blob_store.h"

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/json.h"
#include "platform/machine_identifier.h"
#include "platform/paths.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/storage_key.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace bw {

namespace {

// Written into each blob and compared on read, so a changed value makes decodeAuthBlob() refuse
// the blobs already on disk.
constexpr auto kSite = "brindlewave";

void warnBlobStore(const QString &text) { appLog(QStringLiteral("[SecureBlobStore] ") + text, LogLevel::warning); }

std::optional<QString> nonEmpty(const std::optional<QString> &value)
{
    if (value && !value->isEmpty())
        return value;
    return std::nullopt;
}

// Absent, non-text and empty values all come back as nothing. The type is tested first because
// get<std::string>() throws on any other type.
std::optional<QString> textField(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return nonEmpty(QString::fromStdString(it->get<std::string>()));
}

} // namespace

// Two chained HMAC-SHA-256 steps: the first combines the input with the storage salt, the second
// combines that result with the label and a 0x01 byte. Equal input and salt give an equal key, so
// it can be recomputed instead of stored; a change to any ingredient loses the existing blobs.
SecretBytes deriveAuthBlobKey(const QString &input)
{
    QByteArray ikm = input.toUtf8();
    QByteArray intermediate = crypto::hmacSha256(ikm, storageSalt().toUtf8());
    QByteArray info(kAuthBlobLabel);
    info.append(char(0x01));
    SecretBytes key = SecretBytes::takeFrom(crypto::hmacSha256(intermediate, info));
    zeroBytes(ikm);
    zeroBytes(intermediate);
    return key;
}

std::optional<AuthBlobRecord> decodeAuthBlob(const QByteArray &bytes, QByteArrayView key)
{
    try {
        // The size test has to come first: it keeps bytes[0] and the sliced(2) below in range,
        // even for an empty file.
        if (bytes.size() < kAuthBlobMinBytes || bytes.size() > kAuthBlobMaxBytes || bytes[0] != kAuthBlobFormat)
            return std::nullopt;
        Expected<QByteArray, QString> opened = decryptConfigBlob(QByteArrayView(bytes).sliced(2), key);
        if (!opened)
            return std::nullopt;
        QByteArray plain = *opened;
        // Stateless makes a UTF-8 sequence cut off at the end count as an error instead of being
        // held back for a next call. The conversion to QString runs the decoder, so hasError() is
        // meaningful only after it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(plain);
        const bool malformed = decoder.hasError();
        // QByteArray copies share a buffer until one is written to, so wiping plain alone could
        // leave the same bytes in opened.
        zeroBytes(plain);
        zeroBytes(*opened);
        if (malformed)
            return std::nullopt;
        // With exceptions turned off, a parse error yields a discarded value, which is_object()
        // then refuses.
        const Json object = Json::parse(text.toStdString(), nullptr, false);
        if (!object.is_object())
            return std::nullopt;
        // Only the integer 1 passes; 1.0 parses as a floating-point number and is refused.
        const auto version = object.find("v");
        if (version == object.end() || !version->is_number_integer() || version->get<qint64>() != 1)
            return std::nullopt;
        const auto site = object.find("site");
        if (site == object.end() || !site->is_string() || site->get<std::string>() != kSite)
            return std::nullopt;
        // A returned record means that the checks passed, not that it holds anything: each of the
        // four fields may still be empty.
        return AuthBlobRecord{textField(object, "access_token"), textField(object, "refresh_token"),
                              textField(object, "fingerprint"), textField(object, "install_epoch")};
    } catch (...) {
        return std::nullopt;
    }
}

QString SecureBlobStore::authBlobPath()
{
    return QDir(Paths::appSupportDir()).filePath(QString::fromLatin1(kAuthBlobFileName));
}

QCoro::Task<SecretBytes> SecureBlobStore::currentKey()
{
    const std::optional<QString> machine = co_await machineIdentifier().resolve();
    // An empty identifier counts as none, so both cases use the same fallback input.
    co_return deriveAuthBlobKey(machine && !machine->isEmpty() ? *machine
                                                               : QString::fromLatin1(kAuthBlobFallbackInput));
}

QCoro::Task<std::optional<AuthBlobRecord>> SecureBlobStore::readAuthBlob()
{
    try {
        QFile file(authBlobPath());
        if (!file.exists())
            co_return std::nullopt;
        if (!file.open(QIODevice::ReadOnly)) {
            warnBlobStore(QStringLiteral("read failed: ") + file.errorString());
            co_return std::nullopt;
        }
        // One byte past the bound is enough to refuse an oversized file.
        const QByteArray bytes = file.read(kAuthBlobMaxBytes + 1);
        file.close();
        const SecretBytes key = co_await currentKey();
        if (std::optional<AuthBlobRecord> record = decodeAuthBlob(bytes, key))
            co_return record;
        // Any failed decode leads here, not just a wrong key. On a machine without an identifier
        // both keys are equal and this repeats the first result.
        const SecretBytes legacy = deriveAuthBlobKey(QString::fromLatin1(kAuthBlobFallbackInput));
        std::optional<AuthBlobRecord> record = decodeAuthBlob(bytes, legacy);
        if (record)
            appLog(QStringLiteral("[SecureBlobStore] decrypted with fallback salt (legacy blob); next write will "
                                  "re-encrypt with current salt"));
        co_return record;
    } catch (const std::exception &error) {
        warnBlobStore(QStringLiteral("read failed: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> SecureBlobStore::writeAuthBlob(std::optional<QString> fingerprint, std::optional<QString> installEpoch)
{
    fingerprint = nonEmpty(fingerprint);
    installEpoch = nonEmpty(installEpoch);
    if (!fingerprint)
        co_return false;
    try {
        Json object = Json::object();
        object["v"] = 1;
        // decodeAuthBlob() does not look at this value, so a blob does not expire by age.
        object["ts"] = clock().nowMs();
        object["site"] = kSite;
        object["fingerprint"] = fingerprint->toStdString();
        if (installEpoch)
            object["install_epoch"] = installEpoch->toStdString();
        const SecretBytes key = co_await currentKey();
        const QByteArray plain = QByteArray::fromStdString(object.dump());
        // The explicit length 2 is needed: built from the literal alone, the array would end
        // before the zero byte. The first byte must equal kAuthBlobFormat for the blob to be read
        // again.
        const QByteArray bytes = QByteArray("\x01\x00", 2) + aesGcmSeal(plain, key);

        const QString path = authBlobPath();
        // The blob is built beside its target, so a failure before the rename leaves the previous
        // file as it was.
        const QString temporary = path + QStringLiteral(".tmp");
        if (const IoResult made = ensurePrivateDir(QFileInfo(path).absolutePath()); !made)
            throw std::runtime_error(made.error.toStdString());
        QFile file(temporary);
        bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (written) {
            // Requested while the file is still empty, before any sealed bytes are in it.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            // write() may only fill a buffer, so an error such as a full disk can first show up in
            // flush(); both must succeed.
            written = file.write(bytes) == bytes.size() && file.flush();
        }
        // Taken before close(), which resets the error string.
        const QString writeError = file.errorString();
        file.close();
        if (!written)
            throw std::runtime_error(writeError.toStdString());
        // On POSIX systems std::rename replaces an existing target in one step, whereas
        // QFile::rename refuses when the target exists.
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
            throw std::runtime_error("cannot move " + temporary.toStdString() + " into place");
        co_return true;
    } catch (const std::exception &error) {
        warnBlobStore(QStringLiteral("write failed: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

bool SecureBlobStore::removeFile(const QString &path) { return QFile::remove(path); }

QCoro::Task<bool> SecureBlobStore::deleteVerified(std::optional<QString> fingerprint, std::optional<QString> installEpoch)
{
    const QString path = authBlobPath();
    if (QFile::exists(path) && !removeFile(path))
        warnBlobStore(QStringLiteral("checked credential delete failed: cannot remove ") + path);
    // The file's absence decides, not the result of the removal, so a file that never existed
    // counts as verified.
    bool verified = !QFile::exists(path);
    if (!verified && nonEmpty(fingerprint)) {
        if (co_await writeAuthBlob(fingerprint, installEpoch)) {
            const std::optional<AuthBlobRecord> back = co_await readAuthBlob();
            // The new blob must decode and hold neither token; a successful write alone is not
            // enough.
            verified = back && !back->accessToken && !back->refreshToken;
            if (verified)
                warnBlobStore(QStringLiteral("auth blob delete was blocked; replaced it with a verified tokenless blob"));
        }
    }
    // A write that stopped before its rename can leave this file behind. A failed cleanup is
    // logged and does not change the result.
    const QString temporary = path + QStringLiteral(".tmp");
    if (QFile::exists(temporary) && !QFile::remove(temporary))
        warnBlobStore(QStringLiteral("tmp cleanup after credential delete failed at \"") + temporary
             + QStringLiteral("\": cannot remove it"));
    if (!verified)
        appLog(QStringLiteral("[SecureBlobStore] durable credential clear could not be verified at \"") + path
                   + u'"',
               LogLevel::error);
    co_return verified;
}

QCoro::Task<bool> SecureBlobStore::rewriteWithFingerprint(QString fingerprint, std::optional<QString> installEpoch)
{
    co_return co_await writeAuthBlob(std::move(fingerprint), std::move(installEpoch));
}

SecureBlobStore &secureBlobStore()
{
    static SecureBlobStore store;
    return installedSecureBlobStore().currentOr(store);
}

} // namespace bw
