/*
 * Adapts the auth service to the account session interface: reads go straight to the service's
 * notifiers, and a notification from either one raises changed().
 */
#include "account/auth_account_session.h"

#include "account/auth_service.h"
#include "account/user_info.h"
#include "models/records/app_exception.h"

namespace bw {

AuthAccountSession::AuthAccountSession(AuthService &auth) : m_auth(auth)
{
    m_stateListener = m_auth.authState().listen([this](const AuthState &) { emit changed(); });
    m_userListener = m_auth.currentUser().listen([this](const std::optional<UserInfo> &) { emit changed(); });
}

// Both listeners capture this, so they must be removed here, and the service has to outlive this
// object.
AuthAccountSession::~AuthAccountSession()
{
    m_auth.authState().unlisten(m_stateListener);
    m_auth.currentUser().unlisten(m_userListener);
}

AuthState AuthAccountSession::authState() const
{
    return m_auth.authState().value();
}

std::optional<UserInfo> AuthAccountSession::currentUser() const
{
    return m_auth.currentUser().value();
}

PlanSummary AuthAccountSession::planSummaryOf(const std::optional<UserInfo> &user) const
{
    if (!user) {
        PlanSummary none;
        none.lineLabel = QStringLiteral("个人线路");
        return none;
    }
    return bw::planSummaryOf(*user);
}

// Failures come back as text instead of being thrown; none means the logout completed.
QCoro::Task<std::optional<QString>> AuthAccountSession::logout()
{
    try {
        co_await m_auth.logout();
    } catch (...) {
        co_return exceptionText(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace bw
