/*
 * Wraps libcrypto for random bytes, digests, HMAC and AES-GCM. The public encrypt functions differ
 * only in the key lengths they take and in how they lay out the result; all of them end in
 * encryptInto(). Decryption runs through aesGcmDecrypt(), which gives out plaintext only after the
 * tag has matched. Bad sizes and cipher failures come back as error values, whereas a failing
 * random source or digest stops the process.
 */
#include "platform/crypto.h"

#include "platform/secret_bytes.h"

#include <QtGlobal>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace bw::crypto {

namespace {

// Frees the context on every return path; EVP_CIPHER_CTX_free also clears the key material held in
// it.
struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// OpenSSL takes int lengths; larger buffers go through in slices of this size.
constexpr qsizetype kSlice = qsizetype(1) << 30;

// EVP calls reject a null pointer even for zero bytes on some paths.
const unsigned char *bytesOf(QByteArrayView data)
{
    static const unsigned char empty = 0;
    return data.isEmpty() ? &empty : reinterpret_cast<const unsigned char *>(data.data());
}

QString lastOpenSslError()
{
    // Takes the oldest error of this thread's queue and drops the rest, so that they do not turn
    // up in the message of a later failure. Call it right after the call that failed, and once
    // only: a second call finds the queue empty.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("unknown libcrypto error");
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

// A digest that cannot be computed means libcrypto itself is broken; an empty
// or stale value would be worse than stopping.
[[noreturn]] void libcryptoBroken(const char *what)
{
    qFatal("libcrypto failed in %s: %s", what, qPrintable(lastOpenSslError()));
}

// The buffer gets the algorithm's full digest size before the call, since EVP_Digest writes
// through a raw pointer and checks no length. The what text only names the algorithm in the fatal
// message.
QByteArray digest(QByteArrayView data, const EVP_MD *md, const char *what)
{
    QByteArray out(EVP_MD_get_size(md), Qt::Uninitialized);
    unsigned int len = 0;
    if (EVP_Digest(bytesOf(data), size_t(data.size()), reinterpret_cast<unsigned char *>(out.data()), &len, md,
                   nullptr) != 1)
        libcryptoBroken(what);
    out.resize(len);
    return out;
}

// The cipher for every key length AES accepts.
const EVP_CIPHER *gcmCipherFor(qsizetype keySize)
{
    switch (keySize) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    default:
        // No AES key has this length; callers must test for null before they use the cipher.
        return nullptr;
    }
}

// Answers the error text for the first size that is wrong, the key before the nonce, or an empty
// string when both fit.
QString checkSizes(QByteArrayView key, QByteArrayView nonce)
{
    if (key.size() != kAesKeySize)
        return QStringLiteral("AES-256-GCM key must be %1 bytes, got %2").arg(kAesKeySize).arg(key.size());
    if (nonce.size() != kGcmNonceSize)
        return QStringLiteral("AES-256-GCM nonce must be %1 bytes, got %2").arg(kGcmNonceSize).arg(nonce.size());
    return {};
}

} // namespace

QByteArray randomBytes(qsizetype count)
{
    // A negative count gives an empty array too, so a caller that needs a key must ask for a
    // positive length.
    if (count <= 0)
        return {};
    QByteArray out(count, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(out.data());
    for (qsizetype done = 0; done < count;) {
        // RAND_bytes takes an int length. A request of 2.5 GiB is filled in three calls: 1 GiB, 1
        // GiB and 0.5 GiB.
        const int n = int(qMin(count - done, kSlice));
        // Returning predictable bytes as keys or nonces would be silent and
        // unrecoverable, so a failing random source stops the process.
        if (RAND_bytes(p + done, n) != 1)
            qFatal("RAND_bytes failed: %s", qPrintable(lastOpenSslError()));
        done += n;
    }
    return out;
}

QString randomHex(qsizetype digits)
{
    if (digits <= 0)
        return {};
    // Each byte gives two digits, so an odd count is rounded up and the spare digit cut off: 5
    // digits take (5 + 1) / 2 = 3 bytes, which make 6 digits, cut to 5. For 8 digits 4 bytes fit
    // exactly.
    QString hex = toHex(randomBytes((digits + 1) / 2));
    hex.truncate(digits);
    return hex;
}

QByteArray sha256(QByteArrayView data)
{
    return digest(data, EVP_sha256(), "SHA-256");
}

QByteArray md5(QByteArrayView data)
{
    return digest(data, EVP_md5(), "MD5");
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    // Declared outside the block because key becomes a view into it and is read by the HMAC call
    // below.
    QByteArray hashedKey;
    if (key.size() > INT_MAX) {
        // RFC 2104 hashes keys longer than a block anyway; OpenSSL takes an int length.
        hashedKey = sha256(key);
        key = hashedKey;
    }
    // Room for the longest digest libcrypto has; the resize below cuts it to the length HMAC
    // reports, 32 bytes for SHA-256.
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), bytesOf(key), int(key.size()), bytesOf(data), size_t(data.size()),
              reinterpret_cast<unsigned char *>(out.data()), &len))
        libcryptoBroken("HMAC-SHA-256");
    out.resize(len);
    return out;
}

QString toHex(QByteArrayView data)
{
    // Two lower-case digits per byte with no separator: the bytes 10 and 255 give "0aff".
    return QString::fromLatin1(data.toByteArray().toHex());
}

namespace {

// Which key lengths an encryption takes: AES-256 only, or any AES key.
enum class KeySizes { aes256, anyAes };

// Encrypts into out (plaintext.size() bytes) and tag (16 bytes); the error
// text, or empty on success.
QString encryptInto(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext, unsigned char *out,
                    char *tag, KeySizes sizes)
{
    // With aes256 a 16 or 24 byte key is refused here, before the key length could pick a smaller
    // cipher below.
    if (sizes == KeySizes::aes256) {
        if (QString bad = checkSizes(key, nonce); !bad.isEmpty())
            return bad;
    }
    const EVP_CIPHER *cipher = gcmCipherFor(key.size());
    if (!cipher)
        return QStringLiteral("AES-GCM key must be 16, 24 or 32 bytes, got %1").arg(key.size());
    if (nonce.size() != kGcmNonceSize)
        return QStringLiteral("AES-GCM nonce must be %1 bytes, got %2").arg(kGcmNonceSize).arg(nonce.size());
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // The order matters: the cipher must be set before the nonce length can be, and the nonce
    // length before the nonce itself is read. That is why the key and nonce come in a second init
    // call.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kGcmNonceSize), nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1)
        return QStringLiteral("AES-256-GCM setup failed: ") + lastOpenSslError();

    qsizetype written = 0;
    // Input and output advance together, as GCM gives one byte out for each byte in. Empty
    // plaintext skips the loop and still gets a tag, which then vouches for the key and nonce
    // alone.
    for (qsizetype done = 0; done < plaintext.size();) {
        const int n = int(qMin(plaintext.size() - done, kSlice));
        int len = 0;
        if (EVP_EncryptUpdate(ctx.get(), out + written, &len, bytesOf(plaintext) + done, n) != 1)
            return QStringLiteral("AES-256-GCM encryption failed: ") + lastOpenSslError();
        done += n;
        written += len;
    }
    int len = 0;
    // The final call wants somewhere to write, so it gets one AES block of its own rather than a
    // pointer past the end of out.
    unsigned char tail[16];
    if (EVP_EncryptFinal_ex(ctx.get(), tail, &len) != 1)
        return QStringLiteral("AES-256-GCM encryption failed: ") + lastOpenSslError();
    // GCM is a stream mode: everything came out of the updates.
    Q_ASSERT(len == 0 && written == plaintext.size());
    // The tag covers the whole ciphertext and can be fetched only after the final call.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kGcmTagSize), tag) != 1)
        return QStringLiteral("AES-256-GCM tag failed: ") + lastOpenSslError();
    return {};
}

} // namespace

namespace {

// Keeps ciphertext and tag in separate arrays. Both get their full size first, because
// encryptInto() writes through raw pointers and cannot grow them. On an error they are dropped and
// only the text is returned.
Expected<GcmSealed, QString> encryptApart(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                                          KeySizes sizes)
{
    GcmSealed sealed;
    sealed.ciphertext = QByteArray(plaintext.size(), Qt::Uninitialized);
    sealed.tag = QByteArray(kGcmTagSize, Qt::Uninitialized);
    const QString error = encryptInto(key, nonce, plaintext,
                                      reinterpret_cast<unsigned char *>(sealed.ciphertext.data()), sealed.tag.data(),
                                      sizes);
    if (!error.isEmpty())
        return unexpected(error);
    return sealed;
}

// Builds one array of nonce, ciphertext and tag, in that order, and encrypts straight into its
// middle. With 100 bytes of plaintext the ciphertext starts at nonce.size(), the tag at
// nonce.size() + 100, and the whole is 16 bytes longer than that. A reader has to split it at the
// same places.
Expected<QByteArray, QString> encryptJoined(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                                            KeySizes sizes)
{
    QByteArray out(nonce.size() + plaintext.size() + kGcmTagSize, Qt::Uninitialized);
    auto *bytes = reinterpret_cast<unsigned char *>(out.data());
    const QString error = encryptInto(key, nonce, plaintext, bytes + nonce.size(),
                                      out.data() + nonce.size() + plaintext.size(), sizes);
    if (!error.isEmpty())
        return unexpected(error);
    // The sizes have been checked by now, so the nonce in front has the fixed length that a reader
    // counts on.
    std::copy(nonce.begin(), nonce.end(), out.begin());
    return out;
}

} // namespace

// The caller supplies the nonce and must never use one twice with the same key: GCM loses both
// secrecy and authenticity when a pair repeats. This holds for all four encrypt functions.
Expected<GcmSealed, QString> aes256GcmEncrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext)
{
    return encryptApart(key, nonce, plaintext, KeySizes::aes256);
}

Expected<QByteArray, QString> aes256GcmSealJoined(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext)
{
    return encryptJoined(key, nonce, plaintext, KeySizes::aes256);
}

// The key's length picks AES-128, AES-192 or AES-256; nothing in the result tells which, so the
// reader needs the same key and no other hint.
Expected<GcmSealed, QString> aesGcmEncrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext)
{
    return encryptApart(key, nonce, plaintext, KeySizes::anyAes);
}

Expected<QByteArray, QString> aesGcmSealJoined(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext)
{
    return encryptJoined(key, nonce, plaintext, KeySizes::anyAes);
}

Expected<QByteArray, QString> aes256GcmDecrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext,
                                               QByteArrayView tag)
{
    // aesGcmDecrypt() would take shorter AES keys as well, so the AES-256 limit has to be enforced
    // before the call.
    if (QString bad = checkSizes(key, nonce); !bad.isEmpty())
        return unexpected(bad);
    auto opened = aesGcmDecrypt(key, nonce, ciphertext, tag);
    // Only the message is passed on. A caller that must tell a wrong key from a bad argument needs
    // aesGcmDecrypt() and its error kind.
    if (!opened)
        return unexpected(opened.error().message);
    return std::move(opened).value();
}

// The error kind tells three cases apart: argument for a wrong size, found before libcrypto is
// used; cipher for a libcrypto call that failed; authentication for a tag that does not match.
Expected<QByteArray, GcmOpenError> aesGcmDecrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext,
                                                 QByteArrayView tag)
{
    auto fail = [](GcmOpenError::Kind kind, const QString &message) { return unexpected(GcmOpenError{kind, message}); };
    const EVP_CIPHER *cipher = gcmCipherFor(key.size());
    if (!cipher)
        return fail(GcmOpenError::Kind::argument,
                    QStringLiteral("AES-GCM key must be 16, 24 or 32 bytes, got %1").arg(key.size()));
    if (nonce.size() != kGcmNonceSize)
        return fail(GcmOpenError::Kind::argument,
                    QStringLiteral("AES-GCM nonce must be %1 bytes, got %2").arg(kGcmNonceSize).arg(nonce.size()));
    // A shorter tag would be accepted by OpenSSL and weaken the check.
    if (tag.size() != kGcmTagSize)
        return fail(GcmOpenError::Kind::argument,
                    QStringLiteral("AES-256-GCM tag must be %1 bytes, got %2").arg(kGcmTagSize).arg(tag.size()));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kGcmNonceSize), nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1)
        return fail(GcmOpenError::Kind::cipher, QStringLiteral("AES-256-GCM setup failed: ") + lastOpenSslError());

    QByteArray plain(ciphertext.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    // The updates write plaintext before the tag has been checked. Every failure from here on must
    // therefore leave through refuse, which wipes the buffer first, and not through fail.
    auto refuse = [&](const QString &message, GcmOpenError::Kind kind = GcmOpenError::Kind::cipher) {
        zeroBytes(plain);
        return unexpected(GcmOpenError{kind, message});
    };
    qsizetype written = 0;
    // Slices as in encryption. Empty ciphertext skips the loop, but its tag is still checked
    // below.
    for (qsizetype done = 0; done < ciphertext.size();) {
        const int n = int(qMin(ciphertext.size() - done, kSlice));
        int len = 0;
        if (EVP_DecryptUpdate(ctx.get(), out + written, &len, bytesOf(ciphertext) + done, n) != 1)
            return refuse(QStringLiteral("AES-256-GCM decryption failed: ") + lastOpenSslError());
        done += n;
        written += len;
    }
    // The control call takes a pointer to mutable data, which a view does not offer.
    QByteArray tagCopy = tag.toByteArray();
    // The expected tag has to be in place before the final call, which does the comparison.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kGcmTagSize), tagCopy.data()) != 1)
        return refuse(QStringLiteral("AES-256-GCM tag failed: ") + lastOpenSslError());
    int len = 0;
    unsigned char tail[16];
    if (EVP_DecryptFinal_ex(ctx.get(), tail, &len) != 1) {
        // This path does not read the error queue through lastOpenSslError(), so it empties the
        // queue itself; otherwise a leftover entry could be reported for a later, unrelated
        // failure.
        ERR_clear_error();
        return refuse(QStringLiteral("AES-256-GCM authentication failed: wrong key or damaged data"),
                      GcmOpenError::Kind::authentication);
    }
    // Reached only when the tag matched, so the plaintext is exactly what was sealed with this key
    // and nonce.
    return plain;
}

} // namespace bw::crypto
