#include "account/blob_token_restore.h"

#include "account/secure_blob_store.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"

#include <exception>

namespace bw {

namespace {

std::optional<QString> nonEmptyToken(std::optional<QString> value)
{
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

QString length(const std::optional<QString> &value)
{
    return QString::number(value ? value->size() : 0);
}

// Nothing when the epochs allow the restore, else the refusal's reason.
std::optional<QString> refusal(const std::optional<QString> &prefEpoch, const std::optional<QString> &blobEpoch)
{
    if (prefEpoch.has_value() == blobEpoch.has_value())
        return prefEpoch == blobEpoch ? std::nullopt : std::optional(QStringLiteral("epoch_mismatch"));
    return prefEpoch ? QStringLiteral("legacy_blob_in_v0_6_state") : QStringLiteral("missing_pref_epoch_with_v0_6_blob");
}

} // namespace

QCoro::Task<> BlobTokenRestore::restoreOnce()
{
    SessionTokenRestoreState &state = sessionTokenRestoreState();
    if (state.blobRestoreAttempted)
        co_return;
    state.blobRestoreAttempted = true;
    try {
        std::optional<AuthBlobRecord> blob = co_await secureBlobStore().readAuthBlob();
        if (blob) {
            blob->accessToken = nonEmptyToken(blob->accessToken);
            blob->refreshToken = nonEmptyToken(blob->refreshToken);
            blob->fingerprint = nonEmptyToken(blob->fingerprint);
            blob->installEpoch = nonEmptyToken(blob->installEpoch);
        }
        if (!blob || blob->isEmpty()) {
            state.tokenSource = QStringLiteral("none");
            co_return;
        }
        const std::optional<QString> prefEpoch =
            nonEmptyToken(preferences().getString(QString::fromLatin1(kInstallEpochKey)));
        if (const std::optional<QString> reason = refusal(prefEpoch, blob->installEpoch)) {
            state.tokenSource = QStringLiteral("blob-rejected");
            appLog(QStringLiteral("[SecureStorage] _restoreFromBlobOnce refused (reason=") + *reason
                       + QStringLiteral(", blob_epoch_len=") + length(blob->installEpoch)
                       + QStringLiteral(", pref_epoch_len=") + length(prefEpoch) + u')',
                   LogLevel::warning);
            co_return;
        }
        // The tokens move into the credential store, never the preferences.
        if (blob->accessToken)
            (void)sessionTokenStore().write(QString::fromLatin1(kAccessTokenKey), *blob->accessToken);
        if (blob->refreshToken)
            (void)sessionTokenStore().write(QString::fromLatin1(kRefreshTokenKey), *blob->refreshToken);
        if (blob->fingerprint)
            (void)preferences().setString(QString::fromLatin1(kFingerprintKey), *blob->fingerprint);
        state.tokenSource = QStringLiteral("blob");
        appLog(QStringLiteral("[SecureStorage] restored from auth.bin (access_len=") + length(blob->accessToken)
                   + QStringLiteral(", refresh_len=") + length(blob->refreshToken) + QStringLiteral(", fp_len=")
                   + length(blob->fingerprint) + u')',
               LogLevel::info);
    } catch (const std::exception &e) {
        state.tokenSource = QStringLiteral("none");
        appLog(QStringLiteral("[SecureStorage] _restoreFromBlobOnce failed: ") + QString::fromUtf8(e.what()),
               LogLevel::warning);
    }
}

} // namespace bw
