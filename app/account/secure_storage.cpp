/*
 * Stores and wipes the session tokens together with the preferences that belong to the account.
 * Saving and both kinds of clearing run as blocks handed to runSerializedPrefsWrite(), and each
 * one treats the token store, the sealed blob and the preferences in a fixed order. clearTokens()
 * reports whether the removal was verified and then drops the pending-wipe marker, while
 * clearAccountState() goes through all its steps without reporting single failures. The user
 * record and the register links are JSON text in the preferences, read and written directly
 * without that queue.
 */
#include "account/secure_storage.h"

#include "account/secure_blob_store.h"
#include "api/session_tokens.h"
#include "models/records/app_log.h"
#include "models/records/runtime_log_file.h"
#include "platform/preferences.h"

#include <exception>

namespace bw {

namespace {

QString key(const char *name) { return QString::fromLatin1(name); }

void warnSecureStorage(const QString &text) { appLog(QStringLiteral("[secure-storage] ") + text, LogLevel::warning); }

const char *flag(bool value) { return value ? "true" : "false"; }

// One verified removal per token entry. The second attempt always reports:
// once the first failed, the clear stays unverified whatever it finds.
bool removeTokenAttempt(int attempt)
{
    // Both removals run before either result is tested, so a failure on the access token does not
    // skip the refresh token.
    const bool access = sessionTokenStore().removeVerified(key(kAccessTokenKey));
    const bool refresh = sessionTokenStore().removeVerified(key(kRefreshTokenKey));
    if (access && refresh && attempt == 1)
        return true;
    // A failed first attempt and any second attempt get here, so a second attempt that succeeds
    // still logs a warning, with both values true.
    warnSecureStorage(QStringLiteral("clearTokens prefs verification attempt %1 failed (removeAccess=%2,removeRefresh=%3,"
                        "forcedSnapshot=null)")
             .arg(attempt)
             .arg(QLatin1String(flag(access)), QLatin1String(flag(refresh))));
    return access && refresh;
}

} // namespace

// The register links, the per-user LAN pins and the pending-wipe marker are not in this list. The
// links and the marker therefore survive the account wipe, while clearAccountState() removes the
// pins itself because their key contains the user id.
QStringList accountStateKeys()
{
    return {QStringLiteral("client_access_token"),
            QStringLiteral("client_refresh_token"),
            QStringLiteral("client_user_info"),
            QStringLiteral("client_profile_id"),
            QStringLiteral("client_last_config_refresh"),
            QStringLiteral("client_default_region"),
            QStringLiteral("client_subscription_revision"),
            QStringLiteral("client_tun_auto_fallback"),
            QStringLiteral("client_pending_custom_purchase"),
            QStringLiteral("client_failover_policy_snapshot"),
            QStringLiteral("client_failover_policy_revision"),
            QStringLiteral("client_failover_policy_fetched_at"),
            QStringLiteral("client_failover_policy_scope"),
            QStringLiteral("client_line_tier_preference"),
            QStringLiteral("client_smart_selection_user_enabled"),
            QStringLiteral("client_smart_selection_state"),
            QStringLiteral("client_failover_sidecar_map"),
            QStringLiteral("client_failover_protocol_map"),
            QStringLiteral("client_line_recommendation_state"),
            // The transform's renames of the account's lines go with its maps.
            QStringLiteral("client_failover_rename_map")};
}

bool credentialWipePending()
{
    // A marker that was never set reads as not pending.
    return preferences().getBool(key(kCredentialWipePendingKey)).value_or(false);
}

bool markCredentialWipePending()
{
    return preferences().setBool(key(kCredentialWipePendingKey), true);
}

void clearCredentialWipePending()
{
    // Looking first avoids a removal, and a possible warning, when no marker is set. If the
    // removal fails, the marker simply stays pending.
    if (credentialWipePending() && !preferences().remove(key(kCredentialWipePendingKey)))
        warnSecureStorage(QStringLiteral("pending credential wipe marker could not be removed (the next start clears again)"));
}

QCoro::Task<> SecureStorage::saveTokens(QString accessToken, QString refreshToken, PrefsWriteContext context)
{
    co_await runSerializedPrefsWrite<void>(
        [accessToken, refreshToken](PrefsWriteContext) -> QCoro::Task<> {
            (void)sessionTokenStore().write(key(kAccessTokenKey), accessToken);
            (void)sessionTokenStore().write(key(kRefreshTokenKey), refreshToken);
            const std::optional<QString> fingerprint = preferences().getString(key(kFingerprintKey));
            const std::optional<QString> installEpoch = preferences().getString(key(kInstallEpochKey));
            // False covers a failed write as well as a missing fingerprint, so the check for old
            // tokens below runs in both cases.
            if (co_await secureBlobStore().writeAuthBlob(fingerprint, installEpoch))
                co_return;
            // Without a fingerprint nothing new is written; a blob an older
            // release left must not keep the previous session's tokens.
            const std::optional<AuthBlobRecord> old = co_await secureBlobStore().readAuthBlob();
            // An old blob without tokens is left alone. Passing no fingerprint means
            // deleteVerified() can only delete here; it will not try a replacement blob, which has
            // just failed to be written.
            if (old && (old->accessToken || old->refreshToken))
                (void)co_await secureBlobStore().deleteVerified(std::nullopt, std::nullopt);
        },
        context);
}

QCoro::Task<bool> SecureStorage::clearTokens(PrefsWriteContext context)
{
    co_return co_await runSerializedPrefsWrite<bool>(
        [](PrefsWriteContext) -> QCoro::Task<bool> {
            // Set before the first co_await, so code that runs while the deletion is suspended
            // already sees the restore as attempted and no token source.
            sessionTokenRestoreState().blobRestoreAttempted = true;
            sessionTokenRestoreState().tokenSource = QStringLiteral("none");
            const std::optional<QString> fingerprint = preferences().getString(key(kFingerprintKey));
            const std::optional<QString> installEpoch = preferences().getString(key(kInstallEpochKey));
            // The fingerprint allows the tokenless replacement when the file cannot be deleted.
            // The token entries below are removed whatever this returns.
            const bool blob = co_await secureBlobStore().deleteVerified(fingerprint, installEpoch);
            bool removed = removeTokenAttempt(1);
            // The retries are still worth running, but they leave removed false. If attempt 1
            // gives access=true and refresh=false and attempt 2 removes both, the caller still
            // gets false and the marker stays.
            if (!removed) {
                (void)removeTokenAttempt(2);
                // Once the first attempt failed the removal stays unverified.
                (void)sessionTokenStore().removeVerified(key(kAccessTokenKey));
                (void)sessionTokenStore().removeVerified(key(kRefreshTokenKey));
            }
            if (!blob || !removed)
                appLog(QStringLiteral("[secure-storage] durable token clear incomplete (blob=%1,prefs=%2); current "
                                      "auth generation remains invalidated and teardown will retry once after clearAll")
                           .arg(QLatin1String(flag(blob)), QLatin1String(flag(removed))),
                       LogLevel::error);
            // Both halves must be verified. With blob=true and removed=false the marker is kept,
            // so the sign-out still counts as incomplete later.
            if (blob && removed)
                clearCredentialWipePending();
            co_return blob && removed;
        },
        context);
}

QCoro::Task<> SecureStorage::clearAccountState(bool purgeRuntimeLog, PrefsWriteContext context)
{
    co_await runSerializedPrefsWrite<void>(
        [purgeRuntimeLog](PrefsWriteContext) -> QCoro::Task<> {
            // As in clearTokens(), this state changes before the first suspension.
            sessionTokenRestoreState().blobRestoreAttempted = true;
            sessionTokenRestoreState().tokenSource = QStringLiteral("none");
            (void)co_await secureBlobStore().deleteVerified(std::nullopt, std::nullopt);
            // The record has to be read before the loop below, which removes client_user_info and
            // with it the only source of the id used here.
            const std::optional<Json> user = getUserInfo();
            std::optional<qint64> id;
            // Only a positive integer is accepted; 0, a negative number or the text "42" leaves id
            // empty, and then no pin entry is removed.
            if (user && user->contains("id") && (*user)["id"].is_number_integer() && (*user)["id"].get<qint64>() > 0)
                id = (*user)["id"].get<qint64>();
            (void)sessionTokenStore().removeVerified(key(kAccessTokenKey));
            (void)sessionTokenStore().removeVerified(key(kRefreshTokenKey));
            for (const QString &name : accountStateKeys())
                (void)preferences().remove(name);
            // For id 42 the key is "client_lan_pinned_ips_v1_42". Pins stored under other ids
            // stay.
            if (id)
                (void)preferences().remove(key(kLanPinnedIpsKeyPrefix) + QString::number(*id));
            if (purgeRuntimeLog) {
                // The credentials and preferences are already dealt with at this point, so a
                // failing purge is logged and does not turn the wipe into an error.
                try {
                    runtimeLogFile().purge();
                } catch (const std::exception &error) {
                    appLog(QStringLiteral("[SecureStorage] clearAccountState runtime log purge failed: ")
                               + QString::fromUtf8(error.what())
                               + QStringLiteral(" (fail-open; purge() already swallows internally)"),
                           LogLevel::warning);
                }
            }
        },
        context);
}

// Missing, empty, malformed and non-object values, as well as exceptions, all read as no user. The
// stored text is left in place.
std::optional<Json> SecureStorage::getUserInfo()
{
    try {
        const std::optional<QString> text = preferences().getString(key(kUserInfoKey));
        if (!text || text->isEmpty())
            return std::nullopt;
        Json parsed = Json::parse(text->toStdString(), nullptr, false);
        if (!parsed.is_object())
            return std::nullopt;
        return parsed;
    } catch (...) {
        return std::nullopt;
    }
}

IoResult SecureStorage::saveUserInfo(const Json &user)
{
    // The record is stored as compact JSON, the form getUserInfo() parses.
    if (!preferences().setString(key(kUserInfoKey), QString::fromStdString(user.dump())))
        return IoResult::failure(QStringLiteral("saveUserInfo failed: prefs flush returned false"));
    return IoResult::success();
}

QString registerUrlsText(const QList<RegisterUrl> &links)
{
    // Starting from an explicit array makes an empty list come out as "[]"; a default Json value
    // would give "null".
    Json list = Json::array();
    for (const RegisterUrl &link : links)
        list.push_back(Json{{"label", link.label.toStdString()}, {"url", link.url.toStdString()}});
    return QString::fromStdString(list.dump());
}

std::optional<QList<RegisterUrl>> registerUrlsFromText(const QString &text, QString *error)
{
    // An empty list and nullopt mean different things here: the former stands for nothing usable
    // stored, the latter for a list with a bad entry. error is written only in the second case.
    if (text.isEmpty())
        return QList<RegisterUrl>{};
    const Json list = Json::parse(text.toStdString(), nullptr, false);
    if (!list.is_array())
        return QList<RegisterUrl>{};
    // Expects an object, which the loop checks before calling it.
    const auto textOf = [](const Json &entry, const char *name) {
        const auto it = entry.find(name);
        return it != entry.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    QList<RegisterUrl> links;
    for (const Json &entry : list) {
        if (!entry.is_object()) {
            // Each earlier entry was appended, so links.size() is the zero-based index of the bad
            // one: for [{}, 5] the message is "entry 1 is not an object". The links read so far
            // are dropped.
            if (error)
                *error = QStringLiteral("entry %1 is not an object").arg(links.size());
            return std::nullopt;
        }
        links.append(RegisterUrl{textOf(entry, "label"), textOf(entry, "url")});
    }
    return links;
}

IoResult SecureStorage::saveRegisterUrls(const QList<RegisterUrl> &links)
{
    if (!preferences().setString(key(kRegisterUrlsKey), registerUrlsText(links)))
        return IoResult::failure(QStringLiteral("saveRegisterUrls failed: prefs flush returned false"));
    return IoResult::success();
}

} // namespace bw
