#include "account/blob_seed.h"

#include "account/secure_blob_store.h"
#include "api/session_tokens.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "platform/serialized_prefs_write.h"

#include <exception>
#include <stdexcept>

namespace bw {

namespace {

std::optional<QString> nonEmpty(std::optional<QString> value)
{
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

QCoro::Task<> seedInQueue()
{
    try {
        const QString accessKey = QString::fromLatin1(kAccessTokenKey);
        // A blob an older release wrote may still carry the tokens. The
        // rewrite below leaves them out, so they move to the credential store
        // first, as a token reader would move them.
        if (!sessionTokenRestoreState().blobRestoreAttempted && !sessionTokenStore().read(accessKey))
            co_await sessionTokenRestore().restoreOnce();

        const std::optional<AuthBlobRecord> blob = co_await secureBlobStore().readAuthBlob();
        if (blob && nonEmpty(blob->installEpoch))
            co_return;
        const std::optional<QString> access = sessionTokenStore().read(accessKey);
        const std::optional<QString> refresh = sessionTokenStore().read(QString::fromLatin1(kRefreshTokenKey));
        const std::optional<QString> fingerprint =
            nonEmpty(preferences().getString(QString::fromLatin1(kFingerprintKey)));
        const std::optional<QString> epoch = nonEmpty(preferences().getString(QString::fromLatin1(kInstallEpochKey)));
        if (!access && !refresh && !fingerprint)
            co_return;
        if (!co_await secureBlobStore().writeAuthBlob(fingerprint, epoch))
            throw std::runtime_error("auth.bin was not written");
        appLog(QStringLiteral("[SecureStorage] ") + (blob ? QStringLiteral("upgraded-legacy") : QStringLiteral("seeded"))
                   + QStringLiteral(" auth.bin from prefs (install_epoch_len=")
                   + QString::number(epoch ? epoch->size() : 0) + u')',
               LogLevel::info);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[SecureStorage] seedBlobFromPrefsIfAbsent failed: ") + QString::fromUtf8(e.what()),
               LogLevel::warning);
    }
}

} // namespace

QCoro::Task<> BlobSeedFromPrefs::seedBlobFromPrefsIfAbsent()
{
    co_await runSerializedPrefsWrite<void>([](PrefsWriteContext) { return seedInQueue(); });
}

} // namespace bw
