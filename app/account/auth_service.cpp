#include "account/auth_service.h"

#include "account/account_refresh.h"
#include "models/state/derived_providers.h"
#include "platform/clock.h"

namespace bw {

AuthService &AuthService::instance()
{
    static AuthService service;
    return service;
}

AuthService::AuthService()
{
    // The update parameters leave the controller address out while signed in.
    setAuthStateSource([] { return AuthService::instance().authState().value(); });
}

void AuthService::setCurrentUser(std::optional<UserInfo> user)
{
    const std::optional<UserInfo> previous = m_currentUser.value();
    m_currentUser.set(user);
    if (!user || !previous || m_authState.value() != AuthState::authenticated
        || !accountStatusChanged(*previous, *user))
        return;
    const qint64 now = clock().nowMs();
    if (m_lastStatusRefreshAt && now - *m_lastStatusRefreshAt < kStatusRefreshGapMs)
        return;
    m_lastStatusRefreshAt = now;
    (void)AccountRefresh::instance().refresh(AccountRefreshReason::purchaseSuccess, true, true);
}

} // namespace bw
