#pragma once

// The session's account side: whether someone is signed in and who. Start-up
// restoring and the user fetch build on this state.

#include "account/user_info.h"
#include "api/value_notifier.h"
#include "models/records/enums_account.h"

#include <optional>

namespace bw {

class AuthService final
{
public:
    static constexpr qint64 kStatusRefreshGapMs = 60000;

    static AuthService &instance();

    ValueNotifier<AuthState> &authState() { return m_authState; }
    ValueNotifier<std::optional<UserInfo>> &currentUser() { return m_currentUser; }

    void setAuthState(AuthState state) { m_authState.set(state); }
    // Replaces the current user; a changed plan status of a signed-in account
    // refreshes the account (at most once a minute) and republishes the reason.
    void setCurrentUser(std::optional<UserInfo> user);
    // Forgets the status-refresh throttle (sign-out).
    void resetStatusRefresh() { m_lastStatusRefreshAt.reset(); }

private:
    AuthService();

    ValueNotifier<AuthState> m_authState{AuthState::unknown};
    ValueNotifier<std::optional<UserInfo>> m_currentUser;
    std::optional<qint64> m_lastStatusRefreshAt;
};

} // namespace bw
