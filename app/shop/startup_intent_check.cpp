/*
 * Runs a callback at most once, depending on the sign-in state, through a listener that removes
 * itself at the first settled value.
 */
#include "shop/startup_intent_check.h"

#include <memory>

namespace bw {

void checkOnceStartIsSignedIn(ValueNotifier<AuthState> &authState, std::function<void()> check)
{
    if (authState.value() != AuthState::unknown) {
        if (authState.value() == AuthState::authenticated)
            check();
        return;
    }
    // Shared because the listener needs its own id, which exists only after listen() returns. A
    // value of -1 means not registered yet or already removed, and such calls are ignored.
    auto listener = std::make_shared<int>(-1);
    *listener = authState.listen([&authState, listener, check = std::move(check)](const AuthState &state) {
        if (state == AuthState::unknown || *listener < 0)
            return;
        authState.unlisten(*listener);
        *listener = -1;
        if (state == AuthState::authenticated)
            check();
    });
}

} // namespace bw
