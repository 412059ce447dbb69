#include "shop/startup_intent_check.h"

#include <gtest/gtest.h>

#include <vector>

using namespace bw;

namespace {

struct Row
{
    const char *name;
    AuthState atStart;
    std::vector<AuthState> then;
    int checks;
};

// The start-up's intent check against the auth state the start gate moves:
// it runs once, and only for a start that ends signed in.
TEST(StartupIntentCheck, RunsOnceForAStartThatEndsSignedIn)
{
    const Row rows[] = {
        {"signed in already", AuthState::authenticated, {AuthState::unauthenticated, AuthState::authenticated}, 1},
        {"signed out already", AuthState::unauthenticated, {AuthState::authenticated}, 0},
        {"the kept session comes back later", AuthState::unknown,
         {AuthState::authenticated, AuthState::unauthenticated, AuthState::authenticated}, 1},
        {"the start ends signed out; a later sign-in is not the start", AuthState::unknown,
         {AuthState::unauthenticated, AuthState::authenticated}, 0},
        {"still restoring", AuthState::unknown, {}, 0},
    };
    for (const Row &row : rows) {
        ValueNotifier<AuthState> state(row.atStart);
        int checks = 0;
        checkOnceStartIsSignedIn(state, [&checks] { ++checks; });
        for (const AuthState next : row.then)
            state.set(next);
        EXPECT_EQ(checks, row.checks) << row.name;
    }
}

} // namespace
