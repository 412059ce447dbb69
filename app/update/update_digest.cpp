/*
 * Computes SHA-256 digests of files and byte arrays and compares a file's digest with an expected
 * one. verifySha256 runs sha256FileHex on a background worker and turns an exception from it into
 * a logged false, so its caller cannot tell a read error from a mismatch. The observer is shared
 * between threads and is touched only under g_observerLock.
 */
#include "update/update_digest.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/background.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QThread>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace bw {

namespace {

constexpr qint64 kChunkBytes = 1 << 20;

QMutex g_observerLock;
std::function<void(QThread *)> g_observer;

void noteDigestThread()
{
    // The lock stays held while the observer runs, so an observer must not call
    // setDigestThreadObserver: QMutex is not recursive and the call would deadlock.
    QMutexLocker lock(&g_observerLock);
    if (g_observer)
        g_observer(QThread::currentThread());
}

} // namespace

QString sha256FileHex(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot open " + file + ": " + in.errorString()).toStdString());
    // OpenSSL's digest: the hardware SHA instructions where the processor has them.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable");
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    for (;;) {
        // A read may return less than a full chunk. Only those n bytes are hashed, since the rest
        // of the buffer is uninitialised or left over from the chunk before.
        const qint64 n = in.read(chunk.data(), kChunkBytes);
        if (n < 0)
            throw std::runtime_error(("cannot read " + file + ": " + in.errorString()).toStdString());
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), chunk.constData(), std::size_t(n)) != 1)
            throw std::runtime_error("SHA-256 update failed");
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        throw std::runtime_error("SHA-256 final failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QCoro::Task<bool> verifySha256(QString file, QString expected)
{
    // Lower-casing comes first so that the tag is found in either case: "SHA256:AB12" becomes
    // "ab12", the form sha256FileHex returns.
    QString want = expected.toLower();
    if (const qsizetype at = want.indexOf(QLatin1String("sha256:")); at >= 0)
        want.remove(at, 7);
    try {
        auto job = [file] {
            noteDigestThread();
            return sha256FileHex(file);
        };
        const QString actual = co_await runInBackground(std::move(job));
        co_return actual == want;
    } catch (...) {
        appLog(QStringLiteral("[UpdateService] SHA256 verification error: ") + exceptionText(std::current_exception()));
        co_return false;
    }
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString sha256Tagged(const QByteArray &bytes)
{
    return QStringLiteral("sha256:") + sha256Hex(bytes);
}

void setDigestThreadObserver(std::function<void(QThread *)> observer)
{
    QMutexLocker lock(&g_observerLock);
    g_observer = std::move(observer);
}

} // namespace bw
