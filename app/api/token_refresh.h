#pragma once

// Renewing the access token with the refresh token: one flight at a time per
// auth generation, and nothing a refresh begun for one session learns may
// write or clear the tokens of the next.

#include "api/api_hooks.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class ApiClient;

// Where a refresh keeps what it learned. The account side installs the
// storage that also keeps the credential blob in step; the default keeps the
// tokens in the session token store, in the serialized write queue.
class TokenRefreshStorage
{
public:
    virtual ~TokenRefreshStorage() = default;
    virtual QCoro::Task<std::optional<QString>> getRefreshToken();
    virtual QCoro::Task<> saveTokens(QString accessToken, QString refreshToken);
    virtual QCoro::Task<> clearTokens();
};

TokenRefreshStorage &tokenRefreshStorage();
inline Replaceable<TokenRefreshStorage *> &installedTokenRefreshStorage()
{
    return processWideSlot<TokenRefreshStorage *>();
}

class TokenRefresher final
{
public:
    // Never throws.
    QCoro::Task<TokenRefreshOutcome> refreshTokens(ApiClient &client, qint64 generation);

    bool inFlight() const { return m_inFlight; }

private:
    QCoro::Task<TokenRefreshOutcome> fly(ApiClient &client, qint64 generation);
    TokenRefreshOutcome finish(TokenRefreshOutcome outcome);

    bool m_inFlight = false;
    std::optional<qint64> m_generation;
    std::optional<OneShot<TokenRefreshOutcome>> m_completer;
};

} // namespace bw
