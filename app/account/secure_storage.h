#pragma once

// The account session's credentials and the account-scoped client state:
// the two tokens (in the credential store), the cached user record, the
// register links, and the wipe sign-out runs. The writes that must not
// interleave go through the one serialized preference-write queue.

#include "api/api_catalogs.h"
#include "platform/io_result.h"
#include "platform/json.h"
#include "platform/serialized_prefs_write.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr auto kUserInfoKey = "client_user_info";
inline constexpr auto kRegisterUrlsKey = "client_register_urls";
inline constexpr auto kLanPinnedIpsKeyPrefix = "client_lan_pinned_ips_v1_";
// Set when a teardown showed the signed-out state without a verified token
// clear: until a clear is verified or a new sign-in saves its tokens, stored
// tokens must not open a session again. The account wipe leaves it alone.
inline constexpr auto kCredentialWipePendingKey = "client_credential_wipe_pending_v1";

bool credentialWipePending();
// False when the store did not keep the marker.
bool markCredentialWipePending();
void clearCredentialWipePending();

// The preferences the account wipe removes, in its order.
QStringList accountStateKeys();

class SecureStorage
{
public:
    // Queued. Both tokens go to the credential store; auth.bin is rewritten
    // with the fingerprint and install epoch only.
    static QCoro::Task<> saveTokens(QString accessToken, QString refreshToken, PrefsWriteContext context = {});
    // Queued. True only when both token entries are verified gone and
    // auth.bin is gone or verified tokenless; a verified clear also drops the
    // pending-wipe marker.
    static QCoro::Task<bool> clearTokens(PrefsWriteContext context = {});
    // Queued. Removes the account's credentials and account-scoped
    // preferences; with purgeRuntimeLog also the runtime log files.
    static QCoro::Task<> clearAccountState(bool purgeRuntimeLog, PrefsWriteContext context = {});
    static QCoro::Task<> clearAll(PrefsWriteContext context = {}) { return clearAccountState(true, context); }

    static std::optional<Json> getUserInfo();
    // Fails with "saveUserInfo failed: prefs flush returned false" when the
    // store does not keep the record.
    static IoResult saveUserInfo(const Json &user);
    static IoResult saveRegisterUrls(const QList<RegisterUrl> &links);
};

// The stored register links: an empty, non-JSON or non-list value reads as no
// links; a list with an entry that is not an object reads as none at all
// (with the reason in error). A missing or non-text "label" or "url" is "".
std::optional<QList<RegisterUrl>> registerUrlsFromText(const QString &text, QString *error = nullptr);
// The form saveRegisterUrls stores.
QString registerUrlsText(const QList<RegisterUrl> &links);

} // namespace bw
