#pragma once

// The account session the pages and the app controller read, answered by
// the auth service: its state, its signed-in user with the plan summary, and
// the ordered sign-out. changed() follows both.

#include "models/state/account_session.h"

namespace bw {

class AuthService;

class AuthAccountSession final : public AccountSession
{
public:
    explicit AuthAccountSession(AuthService &auth);
    ~AuthAccountSession() override;

    AuthState authState() const override;
    std::optional<UserInfo> currentUser() const override;
    PlanSummary planSummaryOf(const std::optional<UserInfo> &user) const override;
    QCoro::Task<std::optional<QString>> logout() override;

private:
    AuthService &m_auth;
    int m_stateListener = -1;
    int m_userListener = -1;
};

} // namespace bw
