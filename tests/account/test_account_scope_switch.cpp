/*
 * Checks that user rules, the proxy chain node and intranet ranges are put aside under the leaving
 * account's id and come back when that account signs in again. The fixture runs the three services
 * over in-memory preferences and credentials and a temporary app root, so a switch can be followed
 * in stored keys and files as well as in service state. Tests prepare the live data, run the
 * switch through signIn with the new and the previous address, then read the services back. Some
 * also prepare storage by hand, such as a pending marker or a foreign owner.
 */
#include "account/account_scope_switch.h"

#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "rules/chain_exit_file.h"
#include "rules/internal_network_service.h"
#include "rules/proxy_chain_service.h"
#include "rules/service_load.h"
#include "rules/user_rule_service.h"
#include "storage/vault/storage_key.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace bw;

namespace {

const QString kA = QStringLiteral("alice@example.com");
const QString kB = QStringLiteral("bob@example.com");

UserRule rule(qint64 id, const QString &pattern)
{
    return UserRule{id, pattern, UserRuleMatch::suffix, UserRuleTarget::direct, true, id, std::nullopt, 1};
}

class AccountScopeSwitchTest : public ::testing::Test
{
protected:
    // The stores are installed before the services and before the storage key is reset, so
    // whatever runs afterwards finds the in-memory versions.
    void SetUp() override
    {
        usePrefs.emplace(installedPreferences(), &prefs);
        useCredentials.emplace(installedCredentialStore(), &credentials);
        useRules.emplace(installedUserRuleService(), &rules);
        useChain.emplace(installedProxyChainService(), &chain);
        useIntranet.emplace(installedInternalNetworkService(), &intranet);
        resetStorageKeyForTesting();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. The key is reset while the in-memory stores are still
        // installed, and the stores are released last.
        resetStorageKeyForTesting();
        useIntranet.reset();
        useChain.reset();
        useRules.reset();
        useCredentials.reset();
        usePrefs.reset();
    }

    // Account A's data: two rules, paused, one intranet range, an enabled node.
    void fillAccountData()
    {
        // Rules and the pause flag go straight into the preferences, so the rules service has not
        // seen them yet. The intranet range and the node are saved through their own services.
        ASSERT_TRUE(prefs.setString(kUserRulesKey, encodeUserRules({rule(1, "a.example"), rule(2, "b.example")})));
        ASSERT_TRUE(prefs.setBool(kUserRulesPausedKey, true));
        ASSERT_TRUE(test::runTask(intranet.addInternalCidr("10.0.0.0/8")));
        Json raw{{"type", "socks5"}, {"udp", true}, {"password", "pw"}};
        ASSERT_TRUE(test::runTask(chain.saveChainExitNode(false, "home", 1080, raw, "exit.example", "socks5")));
        ASSERT_TRUE(test::runTask(chain.setChainEnabled(true)));
    }
    // The new address comes first, then the one signed in before; nullopt stands for no known
    // previous account.
    void signIn(const QString &email, const std::optional<QString> &previous)
    {
        test::runTask(replayAccountScopeSwitch(email, previous));
    }
    ChainExitNode chainNode()
    {
        // A switch can leave the chain unloaded, so it is loaded before its state is read. The
        // lambda object lives until runTask returns, which keeps the captured this valid for the
        // coroutine.
        test::runTask([this]() -> QCoro::Task<> { co_await chain.ensureChainExitLoaded(); }());
        return chain.state();
    }
    void expectAccountData()
    {
        test::runTask([this]() -> QCoro::Task<> {
            co_await ensureUserRulesLoaded(rules);
            co_await ensureInternalNetworkLoaded(intranet);
        }());
        // Leaves this helper if a rule is missing, because the next line reads index 1.
        ASSERT_EQ(rules.rules().size(), 2);
        EXPECT_EQ(rules.rules()[1].pattern, "b.example");
        EXPECT_TRUE(rules.isPaused());
        EXPECT_EQ(intranet.settings().cidrs, QList<QString>{"10.0.0.0/8"});
        const ChainExitNode node = chainNode();
        EXPECT_TRUE(node.enabled);
        EXPECT_EQ(node.displayName, "home");
    }
    // Reads rules and intranet without loading them, so the switch itself must have left both
    // services empty in memory. The chain is loaded first and must still find no node.
    void expectEmpty()
    {
        EXPECT_TRUE(rules.rules().isEmpty());
        EXPECT_FALSE(rules.isPaused());
        EXPECT_EQ(intranet.settings(), InternalNetworkSettings{});
        EXPECT_EQ(chainNode(), notConfiguredChainExit());
    }

    // Stores come before services and services before overrides. Destruction runs the other way,
    // so nothing is destroyed while a later member still points at it.
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    UserRuleService rules;
    ProxyChainService chain;
    InternalNetworkService intranet;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<CredentialStore *>> useCredentials;
    std::optional<ScopedOverride<UserRuleService *>> useRules;
    std::optional<ScopedOverride<ProxyChainService *>> useChain;
    std::optional<ScopedOverride<InternalNetworkService *>> useIntranet;
};

TEST(AccountScopedIdTest, TrimsAndLowersTheAddress)
{
    // 32 hex digits are 16 bytes, half of a SHA-256 digest.
    EXPECT_EQ(accountScopedId(kA).size(), 32);
    EXPECT_EQ(accountScopedId(" Alice@Example.COM  "), accountScopedId(kA));
    EXPECT_NE(accountScopedId(kA), accountScopedId(kB));
    // SHA-256("brindlewave|alice@example.com"), cut to 32 hex digits.
    EXPECT_EQ(accountScopedId(kA), "154afef966686d8bd4e200435c48d72b");
}

TEST_F(AccountScopeSwitchTest, EachAccountFindsItsOwnDataAgain)
{
    fillAccountData();
    signIn(kB, kA);
    expectEmpty();
    EXPECT_FALSE(QFile::exists(chainExitFilePath()));
    // The marker must be gone once a switch has finished, or the next sign-in would replay it.
    EXPECT_FALSE(prefs.contains(kScopeSwitchPendingKey));
    EXPECT_EQ(prefs.getString(kUserRulesOwnerKey), accountScopedId(kB));

    signIn(kA, kB);
    expectAccountData();
    EXPECT_EQ(prefs.getString(kChainOwnerKey), accountScopedId(kA));
}

TEST_F(AccountScopeSwitchTest, ALoadOvertakenByASwitchShowsNothingOfThePreviousAccount)
{
    fillAccountData();
    // This service has loaded nothing, while the node saved through chain is already on disk. It
    // takes the place of chain for the length of this test.
    ProxyChainService fresh;
    const ScopedOverride useFresh(installedProxyChainService(), &fresh);
    QList<ChainExitNode> published;
    QObject::connect(&fresh, &ProxyChainService::stateChanged, [&] { published.append(fresh.state()); });
    const OneShot<bool> loading = fresh.ensureChainExitLoaded();
    // Without a load still in progress the test would only cover a switch after loading, not one
    // that overtakes it.
    ASSERT_FALSE(loading.isSettled()) << "the load is still reading the file";
    signIn(kB, kA);
    // An overtaken load still settles, so code waiting on it is released instead of hanging.
    EXPECT_TRUE(loading.isSettled());
    // An empty list passes too: publishing nothing is as good as publishing states without a
    // complete node.
    for (const ChainExitNode &node : published)
        EXPECT_FALSE(isChainExitComplete(node)) << "the previous account's node was published";
    EXPECT_FALSE(fresh.isLoaded()) << "the next reader loads the restored data";
}

TEST_F(AccountScopeSwitchTest, ANodeLeftOnlyAsItsBackupIsArchived)
{
    fillAccountData();
    // Leaves the node on disk under the backup name alone. The switch must take it from there and
    // remove it, or account A's node would stay behind for B.
    ASSERT_TRUE(QFile::rename(chainExitFilePath(), chainExitFilePath() + ".bak"));
    signIn(kB, kA);
    EXPECT_FALSE(QFile::exists(chainExitFilePath() + ".bak"));
    signIn(kA, kB);
    expectAccountData();
}

TEST_F(AccountScopeSwitchTest, TheSameAddressInOtherCaseSwitchesNothing)
{
    fillAccountData();
    // Trimmed and lower-cased, this is the same scope as kA. The second sign-in has no previous
    // account and must not switch either. The missing owner key shows that neither call ran a
    // switch, since a switch records the owner.
    signIn(" Alice@EXAMPLE.com ", kA);
    signIn(kA, std::nullopt);
    expectAccountData();
    EXPECT_FALSE(prefs.contains(kScopeSwitchPendingKey));
    EXPECT_FALSE(prefs.contains(kUserRulesOwnerKey));
}

TEST_F(AccountScopeSwitchTest, AnInterruptedSwitchIsReplayedAtTheNextSignIn)
{
    fillAccountData();
    // The switch to B stopped right after its marker was written.
    const QString from = accountScopedId(kA);
    const QString to = accountScopedId(kB);
    ASSERT_TRUE(prefs.setString(kScopeSwitchPendingKey, from + ">" + to));
    // Previous and new account are the same here, so the marker is the one thing that can start
    // the switch. The live data is still A's and has to be archived under the id left of the ">".
    signIn(kB, kB);
    EXPECT_FALSE(prefs.contains(kScopeSwitchPendingKey));
    EXPECT_EQ(prefs.getString(kInternalNetworkOwnerKey), to);
    expectEmpty();
    signIn(kA, kB);
    expectAccountData();
}

TEST_F(AccountScopeSwitchTest, AThirdScopeOwnerSkipsTheArchiveButStillRestores)
{
    ASSERT_TRUE(prefs.setString(kUserRulesKey + "." + accountScopedId(kA), encodeUserRules({rule(7, "mine.example")})));
    // The live rules belong to a scope that is neither A nor B. Filing them under B would hand B
    // someone else's rules, so they are not archived there, and A's own archive (rule 7) replaces
    // rule 9 as the live data.
    ASSERT_TRUE(prefs.setString(kUserRulesKey, encodeUserRules({rule(9, "third.example")})));
    ASSERT_TRUE(prefs.setString(kUserRulesOwnerKey, "third-scope"));
    signIn(kA, kB);
    EXPECT_FALSE(prefs.contains(kUserRulesKey + "." + accountScopedId(kB))) << "not filed under the wrong account";
    ASSERT_EQ(rules.rules().size(), 1);
    EXPECT_EQ(rules.rules()[0].pattern, "mine.example");
    EXPECT_EQ(prefs.getString(kUserRulesOwnerKey), accountScopedId(kA));
}

TEST_F(AccountScopeSwitchTest, ARefusedOwnerWriteIsolatesOnlyThatService)
{
    fillAccountData();
    // The chain can't record B as its owner. It must then end up empty for B instead of showing
    // A's node, while rules and intranet complete their switch.
    prefs.refuseWritesTo({kChainOwnerKey});
    signIn(kB, kA);
    // Writes are allowed again before the checks, so the loads and the switch back run under
    // normal conditions.
    prefs.refuseWritesTo({});
    expectEmpty();
    EXPECT_FALSE(QFile::exists(chainExitFilePath())) << "the isolated service cleared its live file";
    EXPECT_TRUE(prefs.contains(kUserRulesKey + "." + accountScopedId(kA)));
    EXPECT_TRUE(prefs.contains(kInternalNetworkKey + "." + accountScopedId(kA)));
    EXPECT_EQ(prefs.getString(kInternalNetworkOwnerKey), accountScopedId(kB));

    signIn(kA, kB);
    // The node returns as well, so the refused owner write did not cost account A its data.
    expectAccountData();
}

} // namespace
