#pragma once

// The two session tokens live in the platform's credential store, never in
// the preferences or a file. Tokens an older release left in the preferences
// are moved into the store once and removed there. Without a credential store
// they live in memory for this run only, with one warning: the user signs in
// again next time, but nothing on disk holds a token.

#include "platform/replaceable.h"

#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr auto kAccessTokenKey = "client_access_token";
inline constexpr auto kRefreshTokenKey = "client_refresh_token";
inline constexpr auto kFingerprintKey = "client_fingerprint";
inline constexpr auto kInstallEpochKey = "client_install_epoch";
// The credential store service, the one the installation id uses.
inline constexpr auto kSessionTokenService = "Brindlewave";

class SessionTokenStore
{
public:
    // A non-empty token, or nothing.
    std::optional<QString> read(const QString &key);
    // True when the token was kept (in the store, or in memory without one).
    bool write(const QString &key, const QString &value);
    // True when the store confirmed the removal and a read-back finds nothing.
    bool removeVerified(const QString &key);

private:
    bool storeAvailable();
    void migrateOnce();

    bool m_migrated = false;
    bool m_warnedUnavailable = false;
    bool m_warnedMigration = false;
    QHash<QString, QString> m_memory;
};

SessionTokenStore &sessionTokenStore();
inline Replaceable<SessionTokenStore *> &installedSessionTokenStore() { return processWideSlot<SessionTokenStore *>(); }

// Where the tokens in use came from ("none", "prefs", "blob", "blob-rejected"),
// and whether this process may still restore them from the credential blob.
struct SessionTokenRestoreState
{
    bool blobRestoreAttempted = false;
    std::optional<QString> tokenSource;
};

SessionTokenRestoreState &sessionTokenRestoreState();
inline Replaceable<SessionTokenRestoreState *> &installedSessionTokenRestoreState()
{
    return processWideSlot<SessionTokenRestoreState *>();
}

// The one-time restore of the tokens from the credential blob. The default
// has no blob to restore from and only marks the attempt.
class SessionTokenRestore
{
public:
    virtual ~SessionTokenRestore() = default;
    virtual QCoro::Task<> restoreOnce();
};

SessionTokenRestore &sessionTokenRestore();
inline Replaceable<SessionTokenRestore *> &installedSessionTokenRestore()
{
    return processWideSlot<SessionTokenRestore *>();
}

// The access token, after the one-time restore when none is stored.
QCoro::Task<std::optional<QString>> getAccessToken();

} // namespace bw
