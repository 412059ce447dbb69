#pragma once

// What a sign-out reaches, replaced for a window test: private folders and
// preferences, a credential store, the session fence, auth service and
// tokens, and teardown steps that touch no service. The last step waits until
// the test releases it, so a test can look at the screen while the sign-out
// runs.

#include "account/auth_service.h"
#include "account/logout_teardown.h"
#include "api/session_fence.h"
#include "api/session_tokens.h"
#include "platform/credential_store.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace {

class HeldSteps final : public bw::LogoutTeardownSteps
{
public:
    void invalidateStartupCoordinator(const QString &) override {}
    QCoro::Task<> clearSubscriptionState() override { co_return; }
    QCoro::Task<> cleanupPlaintextResidue() override { co_return; }
    QCoro::Task<> clearAll() override { co_return; }
    QCoro::Task<> stopTrafficRecorder() override
    {
        reached = true;
        co_await release;
    }
    bool reached = false;
    bw::OneShot<bool> release;
};

// A signed-in session's fence over the seams above.
class SignOutSeamsTest : public ::testing::Test
{
protected:
    void signIn()
    {
        fence.bumpAuthGeneration(QStringLiteral("login-success"));
        fence.setSessionPhase(bw::priv::AuthSessionPhase::active);
    }

    bw::test::TempAppRoot root;
    bw::test::MemoryPreferences prefs;
    bw::test::MemoryCredentialStore store;
    bw::SessionFence fence;
    bw::AuthService auth;
    bw::SessionTokenStore tokens;
    HeldSteps steps;
    bw::ScopedOverride<bw::Preferences *> usePrefs{bw::installedPreferences(), &prefs};
    bw::ScopedOverride<bw::CredentialStore *> useStore{bw::installedCredentialStore(), &store};
    bw::ScopedOverride<bw::SessionFence *> useFence{bw::installedSessionFence(), &fence};
    bw::ScopedOverride<bw::AuthService *> useAuth{bw::installedAuthService(), &auth};
    bw::ScopedOverride<bw::SessionTokenStore *> useTokens{bw::installedSessionTokenStore(), &tokens};
    bw::ScopedOverride<bw::LogoutTeardownSteps *> useSteps{bw::installedLogoutTeardownSteps(), &steps};
};

} // namespace
