/*
 * Covers how the proxy chain's exit node is saved, loaded, switched on, cleared and rid of its
 * archives. The node lives in a sealed file under a temporary app root, its switch in preferences,
 * and the sealing key depends on the credential store; the fixture replaces both stores with
 * in-memory ones. Tests that need a reload build a fresh ProxyChainService over the same file and
 * preferences. The storage key is reset before and after a test so that it does not carry over to
 * the next credential store.
 */
#include "rules/proxy_chain_service.h"

#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "rules/chain_exit_file.h"
#include "storage/vault/sealed_json_file.h"
#include "storage/vault/storage_key.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace bw;

namespace {

Json socksFields(bool udp)
{
    Json raw{{"name", "🏠 自定义出口节点"}, {"type", "socks5"}, {"server", "exit.example"}, {"port", 1080},
             {"password", "s3cret-pw"}};
    // The field is left out rather than set to false; a socks5 node without it cannot be injected,
    // which the switch tests rely on.
    if (udp)
        raw["udp"] = true;
    return raw;
}

class ProxyChainServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePrefs.emplace(installedPreferences(), &prefs);
        useCredentials.emplace(installedCredentialStore(), &credentials);
        // Reset after the credential store is swapped, so the next use of the key goes to the
        // in-memory store.
        resetStorageKeyForTesting();
    }
    void TearDown() override
    {
        resetStorageKeyForTesting();
        useCredentials.reset();
        usePrefs.reset();
    }

    // Writes the file and the switch directly, past the service, so a test can set up a state the
    // service refuses, such as a node without UDP that is switched on.
    void storeNode(bool udp, bool enabled)
    {
        ChainExitNode node{.type = "socks5", .server = "exit.example", .port = 1080, .rawProxyFields = socksFields(udp)};
        ASSERT_TRUE(test::runTask(writeChainExitFile(node)));
        ASSERT_TRUE(prefs.setBool(kChainEnabledKey, enabled));
    }
    ChainExitNode loaded(ProxyChainService &service)
    {
        // Wraps the awaited load in a task for runTask; the state is then returned by value, so it
        // outlives the service.
        EXPECT_TRUE(test::runTask([&]() -> QCoro::Task<bool> { co_return co_await service.ensureChainExitLoaded(); }()));
        return service.state();
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<CredentialStore *>> useCredentials;
    ProxyChainService service;
};

TEST_F(ProxyChainServiceTest, SavedNodeIsSealedAndLoadsAgain)
{
    const ChainWriteResult saved =
        test::runTask(service.saveChainExitNode(false, "home", 1080, socksFields(true), "exit.example", "socks5"));
    ASSERT_TRUE(saved) << saved.error().toString().toStdString();
    ASSERT_TRUE(test::runTask(service.setChainEnabled(true)));
    ASSERT_TRUE(test::runTask(service.recordChainTestSuccess(1700000000000)));

    QFile file(chainExitFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("s3cret")) << "the exit node's secrets never reach the disk in clear";

    ProxyChainService again;
    const ChainExitNode node = loaded(again);
    EXPECT_TRUE(node.enabled);
    EXPECT_EQ(node.displayName, "home");
    EXPECT_EQ(node.lastTestEpochMs, 1700000000000);
    EXPECT_EQ(node.rawProxyFields, socksFields(true));
}

TEST_F(ProxyChainServiceTest, AnEnabledSwitchWithoutAnInjectableNodeLoadsOff)
{
    struct Case
    {
        const char *name;
        bool file;
        bool configured;
    };
    for (const Case c : {Case{"a node without UDP", true, true}, Case{"no file at all", false, false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(chainExitFilePath());
        if (c.file)
            storeNode(false, true);
        // Set here as well because the case without a file skips storeNode, and the previous load
        // has turned the switch off.
        ASSERT_TRUE(prefs.setBool(kChainEnabledKey, true));
        ProxyChainService fresh;
        const ChainExitNode node = loaded(fresh);
        EXPECT_FALSE(node.enabled);
        EXPECT_EQ(isChainExitComplete(node), c.configured);
        // The load also writes the switch back as off, beyond changing the state in memory.
        EXPECT_EQ(prefs.getBool(kChainEnabledKey), false);
    }
}

TEST_F(ProxyChainServiceTest, AKeyThatCannotBeHadKeepsTheFileAndTheSwitch)
{
    storeNode(true, true);
    // Forgets the key that storeNode used; otherwise the unavailable credential store could go
    // unnoticed.
    resetStorageKeyForTesting();
    credentials.setAvailable(false);
    ProxyChainService locked;
    EXPECT_EQ(loaded(locked), notConfiguredChainExit());
    EXPECT_TRUE(QFile::exists(chainExitFilePath()));
    // A missing key says nothing about the node, so the load reports not configured without
    // touching stored data, and a later service still finds the node enabled.
    EXPECT_EQ(prefs.getBool(kChainEnabledKey), true);

    credentials.setAvailable(true);
    ProxyChainService later;
    EXPECT_TRUE(loaded(later).enabled);
}

TEST_F(ProxyChainServiceTest, SwitchingRefusesANodeThatCannotBeInjectedAndSkipsNoChange)
{
    storeNode(false, false);
    const ChainWriteResult on = test::runTask(service.setChainEnabled(true));
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().kind, ChainWriteError::Kind::notInjectable);
    EXPECT_TRUE(on.error().toString().startsWith("ProxyChainNotInjectableException: 这个出口（socks5）"));
    prefs.clearWriteLog();
    // The switch is already off, so the call succeeds without a write.
    EXPECT_EQ(test::runTask(service.setChainEnabled(false)).value(), false);
    EXPECT_EQ(prefs.writeCount(), 0);
}

TEST_F(ProxyChainServiceTest, ASaveQueuedBeforeAClearIsRefused)
{
    storeNode(true, true);
    // Created before the clear, which makes this save out of date; it is refused when awaited
    // rather than bringing the node back.
    auto save = service.saveChainExitNode(false, "late", 1080, socksFields(true), "exit.example", "socks5");
    auto clear = service.clearChainExit();
    EXPECT_TRUE(test::runTask(std::move(clear)));
    const ChainWriteResult saved = test::runTask(std::move(save));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().toString(), "account changed while the write was queued");
    EXPECT_FALSE(QFile::exists(chainExitFilePath())) << "the refused save wrote nothing";
    EXPECT_FALSE(prefs.contains(kChainEnabledKey));
    EXPECT_EQ(service.state(), notConfiguredChainExit());
    EXPECT_TRUE(service.isLoaded());
}

TEST_F(ProxyChainServiceTest, ArchiveDeletionKeepsTheLiveFile)
{
    storeNode(true, true);
    const QDir dir(QFileInfo(chainExitFilePath()).absolutePath());
    // The first two names put a tag between the live file's stem and .bin, which marks them as
    // archives; 1.bin is unrelated and has to survive along with the live file.
    for (const char *name : {"chain_exit_v1.0123abcd.bin", "chain_exit_v1.other.bin", "1.bin"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(prefs.setBool(kChainEnabledKey + ".0123abcd", true));
    ASSERT_TRUE(prefs.setString(kChainOwnerKey, "0123abcd"));
    test::runTask(service.deleteChainExitArchives());
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name), (QStringList{"1.bin", "chain_exit_v1.bin"}));
    EXPECT_TRUE(prefs.contains(kChainEnabledKey));
    EXPECT_FALSE(prefs.contains(kChainEnabledKey + ".0123abcd"));
    EXPECT_FALSE(prefs.contains(kChainOwnerKey));
}

} // namespace
