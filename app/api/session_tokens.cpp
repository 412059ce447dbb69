#include "api/session_tokens.h"

#include "models/records/app_log.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"

namespace bw {

namespace {

QString service() { return QString::fromLatin1(kSessionTokenService); }

} // namespace

bool SessionTokenStore::storeAvailable()
{
    if (credentialStore().isAvailable())
        return true;
    if (!m_warnedUnavailable) {
        m_warnedUnavailable = true;
        appLog(QStringLiteral("[secure-storage] no credential store answers; session tokens are kept in memory for "
                              "this run only"),
               LogLevel::warning);
    }
    return false;
}

void SessionTokenStore::migrateOnce()
{
    if (m_migrated)
        return;
    m_migrated = true;
    for (const char *name : {kAccessTokenKey, kRefreshTokenKey}) {
        const QString key = QString::fromLatin1(name);
        const std::optional<QString> old = preferences().getString(key);
        if (!preferences().contains(key))
            continue;
        bool kept = true;
        if (old && !old->isEmpty()) {
            if (storeAvailable()) {
                // A token already in the store is newer than the one left behind.
                const std::optional<QString> current = credentialStore().read(service(), key);
                if (!current || current->isEmpty())
                    kept = credentialStore().save(service(), key, *old);
            } else if (!m_memory.contains(key)) {
                m_memory.insert(key, *old);
            }
        }
        if (!kept) {
            // Tried again on the next use; said once.
            if (!m_warnedMigration)
                appLog(QStringLiteral("[secure-storage] could not move ") + key
                           + QStringLiteral(" into the credential store; it stays in the preferences for now"),
                       LogLevel::warning);
            m_warnedMigration = true;
            m_migrated = false;
            continue;
        }
        if (!preferences().remove(key))
            appLog(QStringLiteral("[secure-storage] could not remove ") + key + QStringLiteral(" from the preferences"),
                   LogLevel::warning);
    }
}

std::optional<QString> SessionTokenStore::read(const QString &key)
{
    migrateOnce();
    std::optional<QString> value = storeAvailable() ? credentialStore().read(service(), key) : m_memory.value(key);
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

bool SessionTokenStore::write(const QString &key, const QString &value)
{
    migrateOnce();
    if (!storeAvailable()) {
        m_memory.insert(key, value);
        return true;
    }
    if (credentialStore().save(service(), key, value))
        return true;
    appLog(QStringLiteral("[secure-storage] the credential store refused ") + key, LogLevel::warning);
    return false;
}

bool SessionTokenStore::removeVerified(const QString &key)
{
    migrateOnce();
    if (!storeAvailable()) {
        m_memory.remove(key);
        return true;
    }
    const bool confirmed = credentialStore().remove(service(), key);
    const std::optional<QString> left = credentialStore().read(service(), key);
    return confirmed && (!left || left->isEmpty());
}

SessionTokenStore &sessionTokenStore()
{
    static SessionTokenStore store;
    return installedSessionTokenStore().currentOr(store);
}

SessionTokenRestoreState &sessionTokenRestoreState()
{
    static SessionTokenRestoreState state;
    return installedSessionTokenRestoreState().currentOr(state);
}

QCoro::Task<> SessionTokenRestore::restoreOnce()
{
    sessionTokenRestoreState().blobRestoreAttempted = true;
    co_return;
}

SessionTokenRestore &sessionTokenRestore()
{
    static SessionTokenRestore restore;
    return installedSessionTokenRestore().currentOr(restore);
}

QCoro::Task<std::optional<QString>> getAccessToken()
{
    const QString key = QString::fromLatin1(kAccessTokenKey);
    if (std::optional<QString> token = sessionTokenStore().read(key)) {
        if (!sessionTokenRestoreState().blobRestoreAttempted)
            sessionTokenRestoreState().tokenSource = QStringLiteral("prefs");
        co_return token;
    }
    if (!sessionTokenRestoreState().blobRestoreAttempted)
        co_await sessionTokenRestore().restoreOnce();
    co_return sessionTokenStore().read(key);
}

} // namespace bw
