// The session and blocker seams the pages read: honest defaults while their
// owners are absent, and fakes that stand in for them.

#include "core/core_recovery_view.h"
#include "models/state/account_session.h"
#include "models/state/env_blockers.h"
#include "support/fake_page_neighbours.h"
#include "support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Reads the account session and the environment blockers through their global accessors, first
// with nothing installed and then with fakes in place. The defaults must give usable answers:
// nobody signed in, no blockers and a logout that succeeds. A fake takes over the accessor on
// construction, so it has to exist before a spy is attached or a value is read.
TEST(PageNeighbours, WithoutOwnersNobodyIsSignedInAndNothingBlocks)
{
    EXPECT_EQ(accountSession().authState(), AuthState::unauthenticated);
    EXPECT_EQ(accountSession().currentUser(), std::nullopt);
    // The plan type picks the label: CP gives the one for enterprise lines, P the one for personal
    // lines. Having no user at all also gives the personal label.
    EXPECT_EQ(accountSession().planSummaryOf(UserInfo{.id = 1, .planType = QStringLiteral("CP")}).lineLabel, QStringLiteral("企业线路"));
    EXPECT_EQ(accountSession().planSummaryOf(UserInfo{.id = 1, .planType = QStringLiteral("P")}).lineLabel, QStringLiteral("个人线路"));
    EXPECT_EQ(accountSession().planSummaryOf(std::nullopt).lineLabel, QStringLiteral("个人线路"));
    EXPECT_FALSE(accountSession().planSummaryOf(UserInfo{.id = 1, .planType = QStringLiteral("EF")}).trafficMetered);
    EXPECT_EQ(test::runTask(accountSession().logout()), std::nullopt);
    EXPECT_TRUE(envBlockers().blockers().isEmpty());
}

TEST(PageNeighbours, FakesStandInForTheSessionAndTheBlockerScan)
{
    test::FakeAccountSession session;
    test::FakeEnvBlockers blockers;
    // Made after the fake, so the spy listens to the object that the accessor now returns.
    QSignalSpy sessionChanges(&accountSession(), &AccountSession::changed);

    session.signIn(UserInfo{.id = 42, .planType = QStringLiteral("ES")});
    EXPECT_EQ(accountSession().authState(), AuthState::authenticated);
    EXPECT_EQ(accountSession().currentUser()->planType, QStringLiteral("ES"));
    session.logoutError = QStringLiteral("teardown step overran");
    // The logout reports its error text and still signs the user out; a failed teardown must not
    // leave someone signed in.
    EXPECT_EQ(test::runTask(accountSession().logout()), QStringLiteral("teardown step overran"));
    EXPECT_EQ(accountSession().currentUser(), std::nullopt);
    // One change comes from the sign-in and one from the logout, even though the logout returned
    // an error.
    EXPECT_EQ(sessionChanges.count(), 2);

    DiagnosticFinding a;
    a.id = QStringLiteral("bank-plugin");
    DiagnosticFinding b;
    b.id = QStringLiteral("port-7890");
    b.severity = BlockerSeverity::critical;
    blockers.publish({a, b});
    envBlockers().dismiss(QStringLiteral("bank-plugin"));
    // Stops the test here if the list is empty, since taking the first element below needs one.
    ASSERT_EQ(envBlockers().blockers().size(), 1);
    EXPECT_EQ(envBlockers().blockers().first().id, QStringLiteral("port-7890"));
    // A new scan finds the same two again. The dismissal is remembered by id, so only port-7890
    // comes back.
    blockers.publish({a, b});
    EXPECT_EQ(envBlockers().blockers().size(), 1) << "a dismissed blocker stays away";
}

} // namespace
} // namespace bw
