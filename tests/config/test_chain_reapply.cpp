// The chain proxy's part in building a configuration: the injection over the
// stand-in service's subscription document, and the local re-apply from the
// cached raw subscription against a core played by the in-process test peer.

#include "config/chain_reapply.h"

#include "subscription_document.h"

#include "config/subscription_service.h"
#include "config/subscription_transform.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "platform/yaml.h"
#include "rules/chain_exit_file.h"
#include "rules/chain_injection.h"
#include "rules/proxy_chain_service.h"
#include "storage/files/storage_paths.h"
#include "storage/files/vault_file_ops.h"
#include "storage/vault/handoff_store.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/secure_profile_store.h"
#include "storage/vault/storage_key.h"
#include "storage/storage_test_support.h"
#include "support/core_test_peer.h"
#include "support/peer_core.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/memory_profile_store.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace bw {
namespace {

using test::CoreTestPeer;
using test::runTask;
using test::waitUntil;

constexpr qint64 kId = 31;
const QString kMainGroup = QString::fromUtf8("🚀 节点选择");
const QByteArray kNoMainGroup = "proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, "
                                "password: p}\nproxy-groups:\n  - {name: Auto, type: url-test, proxies: [a]}\n";

QByteArray standInDocument()
{
    return QByteArray::fromStdString(
        service::subscriptionYaml(Json{{"id", 7}, {"transfer_total", 1LL << 34}}, QStringLiteral("http://127.0.0.1:9/p")));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The real file system, with a hook after each write.
class HookedFileOps final : public VaultFileOps
{
public:
    QCoro::Task<IoResult> write(QString path, QByteArray bytes, FileWriteMode mode, bool createParents) override
    {
        IoResult r = co_await m_real.write(path, bytes, mode, createParents);
        if (afterWrite)
            afterWrite(path);
        co_return r;
    }
    QCoro::Task<FileRemoveResult> remove(QString path) override { co_return co_await m_real.remove(path); }
    std::function<void(const QString &)> afterWrite;

private:
    PosixVaultFileOps m_real;
};

class ChainReapply : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetStorageKeyForTesting();
        ASSERT_TRUE(core.connect(root.path()));
        core.peer.setHandler(ActionMethod::validateConfig, [this](const CoreTestPeer::Request &, CoreTestPeer &) {
            ++validations;
            return std::optional<Json>(Json(""));
        });
        subscription = std::make_unique<SubscriptionService>(container, store);
        subscription->adoptProfileId(kId);
        useChain.emplace(installedProxyChainService(), &chain);
    }

    void TearDown() override
    {
        useChain.reset();
        subscription.reset();
        core.close();
        resetStorageKeyForTesting();
    }

    void chainOn()
    {
        ChainExitNode node;
        node.type = QStringLiteral("socks5");
        node.server = QStringLiteral("exit.example");
        node.port = 1080;
        node.rawProxyFields = Json{{"type", "socks5"}, {"server", "exit.example"}, {"port", 1080}, {"udp", true}};
        ASSERT_TRUE(runTask(writeChainExitFile(node)));
        ASSERT_TRUE(prefs.setBool(kChainEnabledKey, true));
    }

    void storeRaw(const QByteArray &raw) { runTask(saveRawProfile(kId, raw)); }
    void storeProfile(const QByteArray &doc)
    {
        runTask(saveProfileEncrypted(kId, doc, QStringLiteral("c0"), {}, false,
                                     SaveValidationFallbackPolicy::compatibilityForCreateOrRepair));
    }
    QByteArray storedProfile()
    {
        const QByteArray key = runTask(configEncryptionKey()).toByteArray();
        auto opened = decryptConfigBlob(readFile(profileBinPath(kId)), key);
        return opened ? *opened : QByteArray("<none>");
    }

    std::optional<QString> reapply()
    {
        const qint64 generation = subscription->sessionGeneration();
        return runTask(runInProfileOwnerQueue(QStringLiteral("reapply#31"),
                                              [this, generation](ProfileOwnerContext hold) {
                                                  return reapplyFromRawCache(*subscription, QStringLiteral("R-0000001F"),
                                                                             generation, kId, hold);
                                              }),
                       20000);
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScopedOverride<CredentialStore *> useCredentials{installedCredentialStore(), &credentials};
    test::LogCapture log;
    test::PeerCore core;
    int validations = 0;
    ProviderContainer container;
    test::MemoryProfileStore store;
    std::unique_ptr<SubscriptionService> subscription;
    ProxyChainService chain;
    std::optional<ScopedOverride<ProxyChainService *>> useChain;
};

TEST_F(ChainReapply, TheStandInDocumentGetsTheChainAndItsGroupsInMemory)
{
    chainOn();
    TransformResult transform = transformSubscriptionSafely(standInDocument(), std::nullopt);
    ASSERT_FALSE(transform.degraded);
    ASSERT_EQ(transform.mainSelectGroup, kMainGroup);
    int asked = 0;
    const ChainInjectionOutcome out =
        runTask(injectChainProxyGroups(QString::fromUtf8(transform.yaml), transform, [&asked]() -> QCoro::Task<bool> {
            ++asked;
            co_return true;
        }));
    EXPECT_FALSE(out.message);
    EXPECT_EQ(asked, 0);
    const QString entry = QString::fromUtf8(kChainEntryGroupName);
    const QString exit = QString::fromUtf8(kChainExitGroupName);
    EXPECT_EQ(transform.groupMembers.value(kMainGroup).last(), exit);
    EXPECT_EQ(transform.groupMembers.value(exit), QStringList({kChainExitProxyName}));
    QStringList entryMembers = transform.groupMembers.value(kMainGroup);
    entryMembers.removeLast();
    EXPECT_EQ(transform.groupMembers.value(entry), entryMembers);

    // Everything the transformation wrote stays as it was.
    const auto before = yaml::parse(transform.yaml);
    const auto after = yaml::parse(out.config.toUtf8());
    ASSERT_TRUE(before.hasValue() && after.hasValue());
    Json a = after.value();
    Json b = before.value();
    EXPECT_EQ(a["rules"], b["rules"]);
    EXPECT_EQ(a["proxies"].size(), b["proxies"].size() + 1);
    EXPECT_EQ(a["proxy-groups"].size(), b["proxy-groups"].size() + 2);
}

TEST_F(ChainReapply, WithoutARawCopyThereIsNothingToReapply)
{
    EXPECT_EQ(reapply(), QStringLiteral("__NO_RAW_CACHE__"));
    EXPECT_EQ(validations, 0);
}

TEST_F(ChainReapply, ARawCopyIsRebuiltWithTheChainAndTheBaselineWritten)
{
    chainOn();
    storeRaw(standInDocument());
    ASSERT_TRUE(prefs.setStringList(QStringLiteral("client_entry_server_ips_applied"), {QStringLiteral("9.9.9.9")}));
    EXPECT_EQ(reapply(), std::nullopt);
    const QString stored = QString::fromUtf8(storedProfile());
    EXPECT_TRUE(stored.contains(kChainExitProxyName)) << stored.left(300).toStdString();
    EXPECT_TRUE(stored.contains(QString::fromUtf8(kChainEntryGroupName)));
    // No entry-server pool: the baseline is the empty list, not the stale one.
    EXPECT_EQ(prefs.getStringList(QStringLiteral("client_entry_server_ips_applied")), QStringList());
    EXPECT_EQ(log.count(QStringLiteral("[entry-wrapper] fallback groups=0 entry_ips=0 (entry=reapply cid=R-0000001F)")), 1);
}

TEST_F(ChainReapply, AChainThatCannotGoInKeepsTheStoredConfiguration)
{
    chainOn();
    storeProfile(standInDocument());
    const QByteArray before = readFile(profileBinPath(kId));
    storeRaw(kNoMainGroup);
    const int validatedBefore = validations;
    const std::optional<QString> result = reapply();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->contains(QStringLiteral("已保留上一份配置"))) << result->toStdString();
    EXPECT_EQ(readFile(profileBinPath(kId)), before);
    EXPECT_EQ(validations, validatedBefore);
}

TEST_F(ChainReapply, AnAccountSwitchDuringTheSaveSchedulesTheOrphansDeletion)
{
    storeRaw(standInDocument());
    HookedFileOps files;
    const ScopedOverride useFiles(installedVaultFileOps(), static_cast<VaultFileOps *>(&files));
    // The sealed file is in place and its validated companion is being
    // written when the account changes.
    files.afterWrite = [this](const QString &) {
        if (QFileInfo::exists(profileBinPath(kId)) && subscription->profileId() == kId) {
            subscription->invalidateSession();
            subscription->adoptProfileId(kId + 1);
        }
    };
    EXPECT_EQ(reapply(), QStringLiteral("会话已切换"));
    EXPECT_TRUE(waitUntil([] {
        return !QFileInfo::exists(profileBinPath(kId)) && !QFileInfo::exists(profileRawBinPath(kId));
    }));
}

TEST_F(ChainReapply, ARawCopyThatDoesNotOpenIsDeleted)
{
    ASSERT_TRUE(QDir().mkpath(profilesDirPath()));
    QFile broken(profileRawBinPath(kId));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(64, 'x'));
    broken.close();
    EXPECT_EQ(runTask(readRawCache(kId)), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(profileRawBinPath(kId)));
}

} // namespace
} // namespace bw
