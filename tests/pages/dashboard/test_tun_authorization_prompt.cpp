// The TUN authorisation prompt on the dashboard: when it shows, and what each
// wizard outcome leaves in the administrator state.

#include "models/state/install_gate.h"
#include "models/state/macos_admin_state_provider.h"
#include "pages/dashboard/tun_authorization_prompt.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::test;

namespace {

// The two wizard hooks read m_result and m_throw when they run, so a test can set them after the
// model is built. m_calls keeps the order in which the model used its hooks.
class TunPromptTest : public ::testing::Test
{
protected:
    TunPromptTest()
    {
        // This body runs after m_prompt is constructed, so the model meets these values as later
        // changes. The result is a state in which the prompt shows: a known refusal, not put off,
        // at a location known to be good.
        m_gate.setBadLocation(false);
        m_container.set(macosAdminStateProvider, MacosAdminState{false, false, false, std::nullopt});
    }

    TunPromptHooks hooks()
    {
        TunPromptHooks h;
        h.wizard = [this](bool forced) -> QCoro::Task<PermissionWizardResult> {
            m_calls.append(forced ? QStringLiteral("wizard:forced") : QStringLiteral("wizard"));
            // The co_return below makes this lambda a coroutine, so the exception is kept in the
            // task and comes out where the task is awaited, not at the call.
            if (m_throw)
                throw std::runtime_error("wizard broke");
            co_return m_result;
        };
        h.refreshIsAdmin = [this](bool force) -> QCoro::Task<void> {
            m_calls.append(force ? QStringLiteral("refresh:forced") : QStringLiteral("refresh"));
            co_return;
        };
        return h;
    }

    ProviderContainer m_container;
    InstallGate m_gate;
    PermissionWizardResult m_result = PermissionWizardResult::authorized;
    bool m_throw = false;
    QStringList m_calls;
    // Declared last because its initialiser uses the container and the gate, and its hooks capture
    // the members above. All of those must exist before it and outlive it.
    TunAuthorizationPromptModel m_prompt{m_container, m_gate, hooks()};
};

} // namespace

TEST_F(TunPromptTest, ShowsOnlyForAKnownRefusalAtAKnownGoodLocation)
{
    struct Row
    {
        const char *name;
        std::optional<bool> isAdmin;
        bool dismissed;
        std::optional<bool> badLocation;
        bool shown;
    };
    // The first row is the one case that shows. Each later row changes a single field of it, so a
    // failure points at one condition; std::nullopt means not known and must hide the prompt just
    // as a contrary answer does.
    const Row rows[] = {
        {"not authorised", false, false, false, true},
        {"authorised", true, false, false, false},
        {"not known yet", std::nullopt, false, false, false},
        {"put off", false, true, false, false},
        {"location unresolved", false, false, std::nullopt, false},
        {"bad location", false, false, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_container.set(macosAdminStateProvider, MacosAdminState{row.isAdmin, false, row.dismissed, std::nullopt});
        m_gate.setBadLocation(row.badLocation);
        EXPECT_EQ(m_prompt.shown(), row.shown);
    }
}

TEST_F(TunPromptTest, EachWizardOutcomeEndsAsItShould)
{
    struct Row
    {
        PermissionWizardResult result;
        QStringList calls;
        bool dismissed;
    };
    // Only the two authorised outcomes refresh the admin state, and only skipped puts the prompt
    // off. The other three leave the state as it was, so the prompt can be offered again.
    const Row rows[] = {
        {PermissionWizardResult::authorized, {"wizard:forced", "refresh:forced"}, false},
        {PermissionWizardResult::alreadyAuthorized, {"wizard:forced", "refresh:forced"}, false},
        {PermissionWizardResult::skipped, {"wizard:forced"}, true},
        {PermissionWizardResult::cancelled, {"wizard:forced"}, false},
        {PermissionWizardResult::blocked, {"wizard:forced"}, false},
        {PermissionWizardResult::suppressedByGuard, {"wizard:forced"}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.result));
        m_calls.clear();
        // One model serves all rows, and the skipped row leaves promptDismissed true. Without this
        // reset the cancelled row after it would fail.
        m_container.set(macosAdminStateProvider, MacosAdminState{false, false, false, std::nullopt});
        m_result = row.result;
        runTask(m_prompt.authorizeTunFromPrompt());
        EXPECT_EQ(m_calls, row.calls);
        EXPECT_EQ(m_container.read(macosAdminStateProvider).promptDismissed, row.dismissed);
        EXPECT_FALSE(m_prompt.busy());
    }
}

TEST_F(TunPromptTest, AWizardThatThrowsStillEndsBusy)
{
    m_throw = true;
    // The wrapper turns the exception into a value, so the test can go on to look at busy().
    const auto caught = runTask(caughtFailureOf(m_prompt.authorizeTunFromPrompt()));
    EXPECT_TRUE(caught.error != nullptr);
    EXPECT_FALSE(m_prompt.busy());
}

TEST_F(TunPromptTest, NotNowPutsThePromptOffOnce)
{
    int changes = 0;
    QObject::connect(&m_prompt, &TunAuthorizationPromptModel::changed, [&] { ++changes; });
    m_prompt.dismiss();
    EXPECT_TRUE(m_container.read(macosAdminStateProvider).promptDismissed);
    EXPECT_FALSE(m_prompt.shown());
    // The first dismissal may signal more than once, so the second is held against this count and
    // not against a fixed number.
    const int afterFirst = changes;
    m_prompt.dismiss();
    EXPECT_EQ(changes, afterFirst);
}
