// Sign-out from the account page against the stand-in service and a
// temporary app root: what the confirmation offers, what the chain wipe
// removes (and keeps), and that the overlay never outlives the run.

#include "account/account_scope_switch.h"
#include "account/account_sign_out.h"
#include "rules/chain_exit_file.h"
#include "stand_in_session_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;
using bw::test::runTask;

const QString kDemo = QStringLiteral("demo@brindlewave.test");
const QString kOther = QStringLiteral("other@brindlewave.test");

// Plays the page for the sign-out run: gives the prepared answer and records what it was asked.
// The overlay flag is the current state, while overlayShows still tells after removal that the
// overlay was up.
class FakeSignOutPage final : public AccountSignOutSurface
{
public:
    QCoro::Task<SignOutAnswer> confirmSignOut(bool offerChainWipe) override
    {
        offered = offerChainWipe;
        co_return answer;
    }
    bool isMounted() const override { return mounted; }
    void showBlockingOverlay() override
    {
        overlay = true;
        ++overlayShows;
    }
    void removeBlockingOverlay() override { overlay = false; }

    // The first field confirms the sign-out, the second is the ticked wipe box.
    SignOutAnswer answer;
    bool mounted = true;
    // Stays empty when the dialog was not opened, which differs from an opened dialog without the
    // box (false).
    std::optional<bool> offered;
    bool overlay = false;
    int overlayShows = 0;
};

class AccountSignOutTest : public test::StandInSessionTest<test::SignInSession>
{
protected:
    void SetUp() override
    {
        // The base fixture has to be set up before the login can use its session. The wipe test
        // also needs a stored last login email, which no test here writes itself.
        StandInSessionTest::SetUp();
        const ApiEnvelope<Json> reply =
            runTask(auth().login(kDemo, QStringLiteral("demo-pass-2026"), nullptr, QString()));
        ASSERT_EQ(reply.code, 0) << reply.message.toStdString();
    }

    // Creates a live enabled node plus an archive for each of two accounts, so a test can tell a
    // wipe of one archive from a wipe of both.
    void setUpChain()
    {
        const Json raw{{"type", "socks5"}, {"udp", true}, {"password", "pw"}};
        ASSERT_TRUE(runTask(session->chain.saveChainExitNode(false, "home", 1080, raw, "exit.example", "socks5")));
        const ChainWriteResult enabled = runTask(session->chain.setChainEnabled(true));
        ASSERT_TRUE(enabled) << enabled.error().toString().toStdString();
        ASSERT_TRUE(QFile::exists(chainExitFilePath()));
        for (const QString &email : {kDemo, kOther}) {
            const QString scope = accountScopedId(email);
            QFile archive(chainExitArchivePath(scope));
            ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
            // Placeholder content: the tests look at whether the archive exists and don't read it.
            archive.write("sealed");
            archive.close();
            ASSERT_TRUE(prefs.setBool(kChainEnabledKey + u'.' + scope, true));
        }
    }

    // An archive is a file plus a scoped enabled flag, and both must be there. A false result may
    // mean that just one is gone, so a test for a full wipe checks the two separately.
    bool archiveKept(const QString &email) const
    {
        const QString scope = accountScopedId(email);
        return QFile::exists(chainExitArchivePath(scope)) && prefs.contains(kChainEnabledKey + u'.' + scope);
    }
    bool liveChainKept() const { return QFile::exists(chainExitFilePath()) && prefs.contains(kChainEnabledKey); }
    bool signedIn() { return auth().currentUser().value().has_value(); }

    // Without a logout argument an empty function is passed on and the run signs out by its own
    // means. Whatever the outcome, the overlay must be down when the run returns.
    void run(FakeSignOutPage &page, std::function<QCoro::Task<>()> logout = {})
    {
        runTask(runAccountSignOut(page, std::move(logout)));
        EXPECT_FALSE(page.overlay);
    }

    FakeSignOutPage page;
};

TEST_F(AccountSignOutTest, WithoutAChainTheDialogHasNoBoxAndTheUserIsSignedOut)
{
    page.answer = {true, true};
    run(page);
    // An empty optional does not equal false, so this also proves that the dialog was opened. The
    // ticked answer must have no effect when no box was offered.
    EXPECT_EQ(page.offered, false);
    EXPECT_EQ(page.overlayShows, 1);
    EXPECT_FALSE(signedIn());
    EXPECT_FALSE(logged(QStringLiteral("登出清除未完全成功")));
}

TEST_F(AccountSignOutTest, TickedWithAStoredEmailWipesTheLiveNodeAndOnlyThatAccountsArchive)
{
    setUpChain();
    page.answer = {true, true};
    run(page);
    EXPECT_EQ(page.offered, true);
    EXPECT_FALSE(liveChainKept());
    EXPECT_EQ(session->chain.state(), notConfiguredChainExit());
    EXPECT_FALSE(QFile::exists(chainExitArchivePath(accountScopedId(kDemo))));
    EXPECT_FALSE(prefs.contains(kChainEnabledKey + u'.' + accountScopedId(kDemo)));
    EXPECT_TRUE(archiveKept(kOther));
    EXPECT_FALSE(signedIn());
}

TEST_F(AccountSignOutTest, TickedWithoutAStoredEmailWipesOnlyTheLiveNode)
{
    setUpChain();
    // Without the address there is no scope id to find the archive by, so both archives must
    // survive even though the box is ticked.
    ASSERT_TRUE(prefs.remove(QString::fromLatin1(kLastLoginEmailKey)));
    page.answer = {true, true};
    run(page);
    EXPECT_FALSE(liveChainKept());
    EXPECT_TRUE(archiveKept(kDemo));
    EXPECT_TRUE(archiveKept(kOther));
    EXPECT_FALSE(signedIn());
}

TEST_F(AccountSignOutTest, UntickedSignsOutKeepingTheChain)
{
    setUpChain();
    page.answer = {true, false};
    run(page);
    EXPECT_TRUE(liveChainKept());
    EXPECT_TRUE(archiveKept(kDemo));
    EXPECT_FALSE(signedIn());
}

TEST_F(AccountSignOutTest, CancelOrAPageClosedDuringTheProbeChangesNothing)
{
    setUpChain();
    struct Case
    {
        const char *name;
        SignOutAnswer answer;
        bool mounted;
    };
    // In the first case the box is ticked but the sign-out declined, so the tick must not count.
    // In the second the page is gone before the dialog, so the confirming answer is not asked for.
    // Both share one chain, so the first must leave it intact for the second.
    for (const Case &c : {Case{"cancel", {false, true}, true}, Case{"closed", {true, true}, false}}) {
        FakeSignOutPage closing;
        closing.answer = c.answer;
        closing.mounted = c.mounted;
        run(closing);
        EXPECT_EQ(closing.offered.has_value(), c.mounted) << c.name;
        EXPECT_EQ(closing.overlayShows, 0) << c.name;
        EXPECT_TRUE(liveChainKept()) << c.name;
        EXPECT_TRUE(archiveKept(kDemo)) << c.name;
        EXPECT_TRUE(signedIn()) << c.name;
    }
}

TEST_F(AccountSignOutTest, AWipeFailingHalfWayStillSignsOut)
{
    setUpChain();
    // Refuses the live enabled flag alone. The wipe has to carry on past that failure, remove the
    // live file and the archive, log the incomplete result and leave the sign-out unaffected.
    prefs.refuseWritesTo({kChainEnabledKey});
    page.answer = {true, true};
    run(page);
    EXPECT_TRUE(logged(QStringLiteral("[ProxyChainService] 登出清除未完全成功")));
    EXPECT_FALSE(QFile::exists(chainExitFilePath()));
    EXPECT_FALSE(QFile::exists(chainExitArchivePath(accountScopedId(kDemo))));
    EXPECT_FALSE(signedIn());
}

TEST_F(AccountSignOutTest, TheOverlayComesDownWhenLogoutThrows)
{
    page.answer = {true, false};
    run(page, []() -> QCoro::Task<> {
        throw std::runtime_error("teardown broke");
        // Not reached, but it makes the lambda a coroutine: the exception is kept in the task and
        // surfaces when that is awaited, not at the call.
        co_return;
    });
    // Shown once here and found down by run(), so the overlay was removed on the exception path
    // too.
    EXPECT_EQ(page.overlayShows, 1);
    EXPECT_TRUE(logged(QStringLiteral("teardown broke")));
}

} // namespace
