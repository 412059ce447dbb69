// Saving a profile through validation by a core played by the in-process test
// peer: the vault leg, the plaintext leg with its retries, the content gate,
// the last-good policy, owner checkpoints and the fetch commit.

#include "core/core_client_validator.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_socket_path.h"
#include "models/state/shared_helpers.h"
#include "platform/credential_store.h"
#include "platform/crypto.h"
#include "platform/gzip.h"
#include "platform/preferences.h"
#include "storage/vault/core_validation.h"
#include "storage/vault/handoff_pack.h"
#include "storage/files/managed_temp.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/sealed_blob.h"
#include "config/fetch_commit.h"
#include "storage/vault/secure_profile_store.h"
#include "storage/files/storage_error.h"
#include "storage/vault/storage_key.h"
#include "storage/vault/vault_sidecar.h"
#include "storage/storage_test_support.h"
#include "storage/vault_test_support.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {
namespace {

using test::CoreTestPeer;
using test::runTaskWithFakeClock;
using test::waitUntil;

// This document and the next each hold one proxy of a remote type, so both pass the content gate
// and can be told apart once stored.
const QByteArray kDoc = "proxies:\n  - name: a\n    type: ss\n    server: 127.0.0.1\n    port: 1\n";
const QByteArray kOtherDoc = "proxies:\n  - name: b\n    type: trojan\n    server: 127.0.0.1\n    port: 2\n";
// Both types are built in and lead to no remote server. The spaces around REJECT check that
// padding does not make it look like a remote type.
const QByteArray kBuiltInOnly = "proxies:\n  - {name: d, type: DIRECT}\n  - {name: r, type: ' REJECT '}\n";
constexpr qint64 kId = 7;

// A missing file reads as empty bytes, so a test that expects a file must check more than equality
// with an earlier read.
QByteArray readSavedFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Failure becomes a marker text instead of an exception, so that a failed comparison shows which
// stage broke.
QByteArray unpacked(const QByteArray &compressed)
{
    auto plain = gzipDecompress(compressed);
    return plain ? *plain : QByteArray("gunzip failed");
}

QByteArray opened(const QByteArray &sealed, const QByteArray &key)
{
    auto plain = decryptConfigBlob(sealed, key);
    return plain ? *plain : QByteArray("open failed");
}

// The real file system, remembering every path written.
class RecordingFileOps final : public VaultFileOps
{
public:
    // The path is noted before the real write runs, so a write that fails is listed as well.
    QCoro::Task<IoResult> write(QString path, QByteArray bytes, FileWriteMode mode, bool createParents) override
    {
        written.append(path);
        co_return co_await m_real.write(path, bytes, mode, createParents);
    }
    QCoro::Task<FileRemoveResult> remove(QString path) override { co_return co_await m_real.remove(path); }
    QStringList written;

private:
    PosixVaultFileOps m_real;
    // Declared last, so it is installed once the members above exist and undone before they are
    // destroyed.
    ScopedOverride<VaultFileOps *> m_install{installedVaultFileOps(), this};
};

// What the fetch commit reads from and writes to the subscription service.
class FakeHost final : public FetchCommitHost
{
public:
    // A test makes a running commit stale by changing generation after the commit was given the
    // old value.
    bool isStaleGeneration(qint64 g) const override { return g != generation; }
    std::optional<qint64> managedProfileId() const override { return kId; }
    std::optional<Profile> readCurrentProfile() const override { return current; }
    // Works on a copy. Anything but a JSON object leaves the subscription info as it was, and a
    // missing field counts as 0.
    Profile applySubscriptionInfoHeader(const Profile &profile, const Json &info) const override
    {
        Profile p = profile;
        if (info.is_object())
            p.subscriptionInfo = SubscriptionInfo{info.value("upload", 0), info.value("download", 0),
                                                  info.value("total", 0), info.value("expire", 0)};
        return p;
    }
    // Appends without replacing an entry of the same id, so the size of the list counts the calls.
    void upsertProfileAndSelect(const Profile &profile) override { stored.append(profile); }

    qint64 generation = 1;
    std::optional<Profile> current;
    QList<Profile> stored;
};

// Runs real saves against a real IPC client whose other end is the test peer. The peer opens the
// file it is pointed to, as a core would, and records the document it found, so a test can see
// what reached validation by which leg. Preferences, credentials and clock are fakes; the files
// are real ones under a temporary root.
class ProfileSave : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The storage key and managed temp state outlive a single test, so they are cleared before
        // anything here can use them.
        resetStorageKeyForTesting();
        resetManagedTempForTesting();
        auto socket = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(socket.hasValue());
        client = std::make_unique<CoreIpcClient>(socket.value(), &health);
        // The client is installed first, then the validator built on it, and the peer connects
        // last.
        useClient.emplace(CoreIpcClient::installed(), client.get());
        coreClient = std::make_unique<CoreClient>(*client);
        validator = std::make_unique<CoreClientValidator>(*coreClient);
        useValidator.emplace(installedCoreValidator(), validator.get());
        ASSERT_TRUE(peer.connectTo(client->link().socketPath()));
        ASSERT_TRUE(waitUntil([&] { return client->link().isConnected(); }));
        HandoffStore &store = handoffStore();
        store.resetReadFuse();
        // Capabilities carry the serial of the connection they were announced on, so they can be
        // set only once the link is up and has a token.
        store.setCoreCapabilities(CoreCapabilities{qint64(client->link().connectionToken()->serial), {1}, {1}});
        // Tests that need something to happen during validation replace this handler and still
        // call answer() for the reply.
        peer.setHandler(ActionMethod::validateConfig, [this](const CoreTestPeer::Request &r, CoreTestPeer &) {
            return answer(r);
        });
    }

    void TearDown() override
    {
        // The hand-off store is shared by the whole process; capabilities left in it would carry
        // over into the next test.
        handoffStore().setCoreCapabilities(std::nullopt);
        handoffStore().resetReadFuse();
        // The overrides are undone before the client is destroyed, so the installed pointer does
        // not outlive the object.
        useValidator.reset();
        useClient.reset();
        peer.close();
        client.reset();
        resetStorageKeyForTesting();
    }

    // The core's side: a vault request names a hand-off file the core opens
    // with the key it was given; a plaintext request names a file to read.
    std::optional<Json> answer(const CoreTestPeer::Request &request)
    {
        // Both legs use the same action and the same string field: text that starts with a brace
        // is a vault request in JSON, anything else is the path of a plaintext file.
        const QString data = QString::fromStdString(request.data.get<std::string>());
        if (data.startsWith(QLatin1Char('{'))) {
            const Json vault = Json::parse(data.toStdString())["vault"];
            // The request carries a bare name, which is resolved against the app data directory.
            const QString file = QDir(appDataDirPath()).filePath(QString::fromStdString(vault["name"]));
            const QByteArray key = QByteArray::fromBase64(QByteArray::fromStdString(vault["key"]));
            // The hand-off file holds the document compressed first and sealed second, so it is
            // opened in the reverse order. The key is the one from the request, not the storage
            // key.
            auto compressed = decryptConfigBlob(readSavedFile(file), key);
            vaultDocuments.append(compressed ? unpacked(*compressed) : "open failed");
            if (!vaultReply)
                return std::nullopt;
            return Json(vaultReply->toStdString());
        }
        // Recorded once per request, so a retry shows up as a second entry.
        plaintextDocuments.append(readSavedFile(data));
        if (onPlaintext)
            onPlaintext();
        if (!plaintextReply)
            return std::nullopt;
        return Json(plaintextReply->toStdString());
    }

    // The failure text of a save, or "saved".
    QString failedSave(const QByteArray &doc,
                       SaveValidationFallbackPolicy policy = SaveValidationFallbackPolicy::compatibilityForCreateOrRepair,
                       OwnerCheck owner = {}, bool retireLegacy = false)
    {
        // An exception thrown by the save comes back as its text; no value means the save went
        // through.
        const std::optional<QString> failure = runTaskWithFakeClock(
            *clock, test::failureOf(saveProfileEncrypted(kId, doc, QStringLiteral("c1"), std::move(owner),
                                                         retireLegacy, policy)));
        return failure.value_or(QStringLiteral("saved"));
    }

    void save(const QByteArray &doc, SaveValidationFallbackPolicy policy = SaveValidationFallbackPolicy::compatibilityForCreateOrRepair)
    {
        // A non-fatal check: after a failed save the test goes on and its later checks fail as
        // well.
        EXPECT_EQ(failedSave(doc, policy), QStringLiteral("saved"));
    }

    QStringList profileNames() const
    {
        return QDir(profilesDirPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList sidecars() const { return profileNames().filter(QStringLiteral(".vault-")); }
    QByteArray storedDocument()
    {
        const QByteArray key = runTaskWithFakeClock(*clock, configEncryptionKey()).toByteArray();
        auto opened = decryptConfigBlob(readSavedFile(profileBinPath(kId)), key);
        return opened ? *opened : QByteArray("<none>");
    }
    bool handoffFilesLeft() const
    {
        return !QDir(appDataDirPath()).entryList({QStringLiteral(".handoff-*")}, QDir::Files | QDir::Hidden).isEmpty();
    }

    // The order of members matters from here on: the fakes come before the overrides that point to
    // them, so on destruction the overrides go first.
    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScopedOverride<CredentialStore *> useCredentials{installedCredentialStore(), &credentials};
    test::LogCapture log;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> client;
    // Optional because the client does not exist until SetUp, and because TearDown has to undo the
    // override at a set point.
    std::optional<ScopedOverride<CoreIpcClient *>> useClient;
    std::optional<ScopedOverride<CoreValidator *>> useValidator;
    std::unique_ptr<CoreClient> coreClient;
    std::unique_ptr<CoreClientValidator> validator;
    CoreTestPeer peer;

    // The reply decides what the core says: an empty string accepts the document, other text is an
    // error or a rejection, and no value keeps the peer silent, so that the request runs into its
    // timeout. The plaintext reply below works the same way.
    std::optional<QString> vaultReply = QString();
    std::optional<QString> plaintextReply = QString();
    // Runs after the peer has read the plaintext file and before it replies.
    std::function<void()> onPlaintext;
    QList<QByteArray> vaultDocuments;
    QList<QByteArray> plaintextDocuments;
};

TEST_F(ProfileSave, AnEmptyVaultReplySavesWithoutAnyPlaintextFile)
{
    // Put in place before the save, so that it sees the writes the save makes through the
    // installed file operations.
    RecordingFileOps ops;
    save(kDoc);

    EXPECT_EQ(vaultDocuments, QList<QByteArray>{kDoc});
    EXPECT_TRUE(plaintextDocuments.isEmpty());
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(ops.written.isEmpty());
    for (const QString &path : std::as_const(ops.written)) {
        EXPECT_FALSE(path.endsWith(QStringLiteral(".yaml"))) << path.toStdString();
        // The managed temp folder is where the plaintext leg puts its file for the core; the vault
        // leg must not write there.
        EXPECT_FALSE(path.startsWith(managedTempRoot())) << path.toStdString();
    }
    EXPECT_EQ(storedDocument(), kDoc);
    // The hand-off file may go shortly after the save has returned, hence the wait instead of a
    // direct check.
    ASSERT_TRUE(waitUntil([&] { return !handoffFilesLeft(); }));

    // The validated pack is kept beside the main file and opens to the document.
    const QStringList ready = sidecars();
    ASSERT_EQ(ready.size(), 1);
    EXPECT_TRUE(ready.first().contains(QStringLiteral("-ready-")));
    const QByteArray key = runTaskWithFakeClock(*clock, configEncryptionKey()).toByteArray();
    // The sidecar is decoded with the bytes of the main file, the storage key and the profile id.
    // What comes out is a second sealed blob together with its own key in base64.
    const VaultSidecarPayload payload = decodeVaultSidecar(
        readSavedFile(profileBinPath(kId)), key, kId, readSavedFile(QDir(profilesDirPath()).filePath(ready.first())));
    auto compressed = decryptConfigBlob(payload.cipher, QByteArray::fromBase64(payload.key.toLatin1()));
    ASSERT_TRUE(compressed);
    EXPECT_EQ(unpacked(*compressed), kDoc);
    EXPECT_EQ(log.count(QStringLiteral("[vault-persistent] ready sidecar committed profileId=7 cipher=")), 1);
}

// Each row sets the two replies and states how often each leg is asked, what the save returns and
// what is left on disk. A vault envelope of kind decrypt or read moves on to the plaintext leg; an
// empty envelope or any other text ends the save as a rejection, with no plaintext request.
TEST_F(ProfileSave, LegsAndAttempts)
{
    const struct
    {
        const char *name;
        bool capable;
        std::optional<QString> vault;
        std::optional<QString> plaintext;
        int vaultRequests;
        int plaintextRequests;
        VaultReadFuseState fuse;
        // "saved" or the start of the failure text.
        QString outcome;
        // A sidecar is expected only where the vault leg itself passed; a save that went through
        // the plaintext leg leaves none.
        bool sidecar;
    } cases[] = {
        {"vault passes", true, QString(), QString(), 1, 0, VaultReadFuseState::none, QStringLiteral("saved"), true},
        {"decrypt envelope, plaintext passes", true, QStringLiteral("@vault:v1:envelope:decrypt:bad key"), QString(),
         1, 1, VaultReadFuseState::none, QStringLiteral("saved"), false},
        {"decrypt envelope, plaintext silent", true, QStringLiteral("@vault:v1:envelope:decrypt:bad key"),
         std::nullopt, 1, 2, VaultReadFuseState::none, QStringLiteral("TimeoutError after 0:00:10.000000: validateConfig"),
         false},
        // A core too busy with this document to answer says nothing of the next: the vault leg stays on.
        {"silent after the send", true, std::nullopt, std::nullopt, 1, 1, VaultReadFuseState::none,
         QStringLiteral("TimeoutError after 0:00:10.000000: validateConfig"), false},
        {"core rejects", true, QStringLiteral("proxy a: unknown cipher"), QString(), 1, 0, VaultReadFuseState::none,
         QStringLiteral("proxy a: unknown cipher"), false},
        {"empty envelope is a rejection", true, QStringLiteral("@vault:v1:envelope:empty:nothing"), QString(), 1, 0,
         VaultReadFuseState::none, QStringLiteral("@vault:v1:envelope:empty:nothing"), false},
        {"plaintext rejects", true, QStringLiteral("@vault:v1:envelope:read:gone"), QStringLiteral("bad rule"), 1, 1,
         VaultReadFuseState::none, QStringLiteral("bad rule"), false},
        {"core without vault capability", false, QString(), QString(), 0, 1, VaultReadFuseState::none,
         QStringLiteral("saved"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts without a stored profile, so the check for the file below speaks of this
        // save alone.
        QFile::remove(profileBinPath(kId));
        for (const QString &name : sidecars())
            QFile::remove(QDir(profilesDirPath()).filePath(name));
        vaultDocuments.clear();
        plaintextDocuments.clear();
        handoffStore().resetReadFuse();
        // Changes a copy of the current capabilities, so the connection serial stays valid and
        // only the vault support differs.
        CoreCapabilities capabilities = *handoffStore().coreCapabilities();
        capabilities.vaultVersions = c.capable ? QSet<int>{1} : QSet<int>{};
        handoffStore().setCoreCapabilities(capabilities);
        vaultReply = c.vault;
        plaintextReply = c.plaintext;
        log.lines.clear();

        const QString outcome = failedSave(kDoc);
        // Compared by its start, because a timeout text goes on after the action name.
        EXPECT_TRUE(outcome.startsWith(c.outcome)) << outcome.toStdString();
        EXPECT_EQ(vaultDocuments.size(), c.vaultRequests);
        EXPECT_EQ(plaintextDocuments.size(), c.plaintextRequests);
        for (const QByteArray &seen : std::as_const(plaintextDocuments))
            EXPECT_EQ(seen, kDoc);
        EXPECT_EQ(handoffStore().readFuse(), c.fuse);
        EXPECT_EQ(QFile::exists(profileBinPath(kId)), c.outcome == QStringLiteral("saved"));
        EXPECT_EQ(sidecars().size(), c.sidecar ? 1 : 0);
        // An attempt line is written for an attempt that got no answer. The row with a decrypt
        // envelope and a silent plaintext leg makes two requests and logs two lines; the row
        // silent on both legs makes one and logs one.
        EXPECT_EQ(log.count(QStringLiteral("[validate-retry cid=c1] attempt ")),
                  c.plaintext ? 0 : c.plaintextRequests);
        // Managed temp files are removed whatever the outcome.
        EXPECT_TRUE(QDir(managedTempRoot()).entryList({QStringLiteral("clash_*.yaml")}, QDir::Files).isEmpty());
    }
}

TEST_F(ProfileSave, ADocumentOfBuiltInProxiesOnlyKeepsThePreviousProfile)
{
    save(kDoc);
    // The sealed bytes are compared, not the document: a new save would seal with a new nonce, so
    // equal bytes mean that the file was not rewritten.
    const QByteArray before = readSavedFile(profileBinPath(kId));
    vaultDocuments.clear();

    EXPECT_EQ(failedSave(kBuiltInOnly), QStringLiteral("订阅内容不含任何可用节点,已保留上一份可用配置"));
    EXPECT_EQ(readSavedFile(profileBinPath(kId)), before);
    // The content gate comes before validation, so the core was not asked.
    EXPECT_TRUE(vaultDocuments.isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("[secure-store] 托管订阅内容门拒绝落盘(证明不出任何远端线路) profileId=7 cid=c1 "
                                       "bytes=") +
                        QString::number(kBuiltInOnly.size()) + QStringLiteral(" detail=no-proxies")),
              1);
}

TEST_F(ProfileSave, TheContentGateTakesWhatTheCallerKnowsOnlyForTheVeryBytesItSaves)
{
    save(kDoc);
    const QByteArray before = readSavedFile(profileBinPath(kId));
    vaultDocuments.clear();
    // Calls the save directly, because failedSave() has no parameter for the known content.
    const auto saveKnowing = [this](const QByteArray &doc, KnownContent known) {
        const std::optional<QString> failure = runTaskWithFakeClock(
            *clock, test::failureOf(saveProfileEncrypted(kId, doc, QStringLiteral("c1"), {}, false,
                                                         SaveValidationFallbackPolicy::compatibilityForCreateOrRepair,
                                                         {}, std::move(known))));
        return failure.value_or(QStringLiteral("saved"));
    };

    // Equal bytes in another buffer, or no remote line known: the gate reads
    // the document itself and refuses it.
    const QByteArray equalCopy(kBuiltInOnly.constData(), kBuiltInOnly.size());
    // equalCopy was built from a pointer and a length, which copies the bytes into a buffer of its
    // own. Passing kBuiltInOnly itself shares its buffer, as Qt does for copies of a QByteArray,
    // and that identity is what the gate goes by.
    EXPECT_EQ(saveKnowing(kBuiltInOnly, KnownContent{equalCopy, true}), QString::fromUtf8(kNoRemoteNodesMessage));
    EXPECT_EQ(saveKnowing(kBuiltInOnly, KnownContent{kBuiltInOnly, false}), QString::fromUtf8(kNoRemoteNodesMessage));
    EXPECT_EQ(readSavedFile(profileBinPath(kId)), before);
    EXPECT_TRUE(vaultDocuments.isEmpty());

    // The very buffer: the gate does not read it again, and the core decides.
    EXPECT_EQ(saveKnowing(kBuiltInOnly, KnownContent{kBuiltInOnly, true}), QStringLiteral("saved"));
    // One request reached the core, and its empty reply let the document through although it has
    // no remote proxy.
    EXPECT_EQ(vaultDocuments.size(), 1);
    EXPECT_EQ(storedDocument(), kBuiltInOnly);
}

TEST_F(ProfileSave, ASecondSaveHasANewNonceAndLeavesNoCompanions)
{
    save(kDoc);
    const QByteArray first = readSavedFile(profileBinPath(kId));
    // value(0) gives an empty string when there is no sidecar, where first() would need a
    // non-empty list.
    const QString firstSidecar = sidecars().value(0);
    save(kOtherDoc);
    const QByteArray second = readSavedFile(profileBinPath(kId));

    // The first 12 bytes of a sealed file are its nonce.
    EXPECT_NE(first.left(12), second.left(12));
    EXPECT_EQ(storedDocument(), kOtherDoc);
    // The previous generation's sidecar is pruned after the new one is published.
    ASSERT_TRUE(waitUntil([&] { return sidecars().size() == 1 && sidecars().first() != firstSidecar; }));
    // The exact listing also rules out a leftover .tmp, .bak or raw file.
    EXPECT_EQ(profileNames(), (QStringList{QStringLiteral("7.bin"), sidecars().first()}));
    // The sidecar's name carries the nonce of the main file in hex, which ties it to that one
    // generation.
    EXPECT_TRUE(sidecars().first().contains(crypto::toHex(second.left(12))));
}

TEST_F(ProfileSave, KeepingAVerifiedLastGoodRefusesThePlaintextLeg)
{
    save(kDoc);
    const QByteArray before = readSavedFile(profileBinPath(kId));
    // Under the default policy this reply would send the save on to the plaintext leg; here the
    // policy has to stop it.
    vaultReply = QStringLiteral("@vault:v1:envelope:decrypt:bad key");
    plaintextDocuments.clear();

    EXPECT_EQ(failedSave(kOtherDoc, SaveValidationFallbackPolicy::preserveVerifiedEncryptedLastGood),
              QStringLiteral("SecureProfileValidationUnavailableException(profileId=7)"));
    EXPECT_TRUE(plaintextDocuments.isEmpty());
    EXPECT_EQ(readSavedFile(profileBinPath(kId)), before);

    // A backup that an interrupted older writer left in place of the main
    // file is a last-good too.
    ASSERT_TRUE(QFile::rename(profileBinPath(kId), profileBinPath(kId) + QStringLiteral(".bak")));
    // The refusal is the same as with the main file in place, so the policy must look at the
    // backup as well.
    EXPECT_EQ(failedSave(kOtherDoc, SaveValidationFallbackPolicy::preserveVerifiedEncryptedLastGood),
              QStringLiteral("SecureProfileValidationUnavailableException(profileId=7)"));
    EXPECT_TRUE(plaintextDocuments.isEmpty());
    QFile::remove(profileBinPath(kId) + QStringLiteral(".bak"));

    // Without a stored document that opens, the plaintext leg runs.
    const struct
    {
        const char *name;
        // Empty bytes stand for no file at all. "tiny" is shorter than a 12-byte nonce, and the 60
        // equal bytes are long enough but do not open with the key, so neither counts as a
        // last-good.
        QByteArray stored;
    } rows[] = {{"no .bin", QByteArray()}, {"short .bin", QByteArray("tiny")}, {"foreign .bin", QByteArray(60, 'x')}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Needed in each round, because the save of the round before left a document that opens.
        QFile::remove(profileBinPath(kId));
        if (!row.stored.isEmpty()) {
            QFile f(profileBinPath(kId));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.stored);
        }
        plaintextDocuments.clear();
        save(kOtherDoc, SaveValidationFallbackPolicy::preserveVerifiedEncryptedLastGood);
        // The vault reply is still the decrypt envelope, so each of these saves reaches the core's
        // plaintext leg exactly once.
        EXPECT_EQ(plaintextDocuments.size(), 1);
        EXPECT_EQ(storedDocument(), kOtherDoc);
    }
}

TEST_F(ProfileSave, OwnerCheckpoints)
{
    save(kDoc);
    const QByteArray before = readSavedFile(profileBinPath(kId));
    bool owner = true;
    // Captures the flag by reference, so a change made in the middle of a save is seen at the next
    // checkpoint.
    auto check = [&owner] { return owner; };

    // Lost while the core validates: nothing is written.
    peer.setHandler(ActionMethod::validateConfig, [&](const CoreTestPeer::Request &r, CoreTestPeer &) {
        // The request has already passed the send gate when the flag drops, so the loss is found
        // at the next checkpoint, the one before the commit.
        owner = false;
        return answer(r);
    });
    EXPECT_EQ(failedSave(kOtherDoc, SaveValidationFallbackPolicy::compatibilityForCreateOrRepair, check),
              QStringLiteral("ProfileWriteOwnerLostException(save.beforeCommit#7)"));
    EXPECT_EQ(readSavedFile(profileBinPath(kId)), before);

    // Lost before the vault request is sent: the send gate stops the save.
    owner = false;
    EXPECT_EQ(failedSave(kOtherDoc, SaveValidationFallbackPolicy::compatibilityForCreateOrRepair, check),
              QStringLiteral("ProfileWriteOwnerLostException(save.vaultSendGate#c1)"));

    // Lost while the plaintext file is written for the core.
    CoreCapabilities capabilities = *handoffStore().coreCapabilities();
    // With no vault version on offer the save goes straight to the plaintext leg, whose file write
    // is the one to interrupt.
    capabilities.vaultVersions = {};
    handoffStore().setCoreCapabilities(capabilities);
    owner = true;
    test::SlowFileOps slow;
    slow.writeDelayMs = 100;
    // The write takes 100 ms and ownership is lost after 50, so the check before the write still
    // passes and the one after it fails.
    auto drop = clock->singleShot(50, [&owner] { owner = false; });
    EXPECT_EQ(failedSave(kOtherDoc, SaveValidationFallbackPolicy::compatibilityForCreateOrRepair, check),
              QStringLiteral("ProfileWriteOwnerLostException(save.afterWrite#7)"));
    EXPECT_EQ(readSavedFile(profileBinPath(kId)), before);
    // The plaintext file had been written by then and must be removed although the save was given
    // up.
    EXPECT_TRUE(QDir(managedTempRoot()).entryList({QStringLiteral("clash_*.yaml")}, QDir::Files).isEmpty());
}

TEST_F(ProfileSave, RetriesAndCoreReadiness)
{
    EXPECT_EQ(runTaskWithFakeClock(
                  *clock, test::failureOf(validateConfigWithRetries(QStringLiteral("/x"), QStringLiteral("c"), 0))),
              QStringLiteral("unreachable"));

    bool ready = false;
    // The flag turns at 120 ms and the wait has to notice it by 150, so readiness may be seen at
    // most 30 ms late.
    auto flip = clock->singleShot(120, [&ready] { ready = true; });
    const qint64 start = clock->nowMs();
    // The deadline is a point in time on the clock, not a duration, so the current time has to be
    // added.
    EXPECT_TRUE(runTaskWithFakeClock(*clock, waitForCoreInit(start + 30000, [&ready] { return ready; })));
    EXPECT_LE(clock->nowMs() - start, 150);
    // A deadline that passes gives false and does not throw.
    EXPECT_FALSE(runTaskWithFakeClock(*clock, waitForCoreInit(clock->nowMs() + 1000, [] { return false; })));
}

TEST_F(ProfileSave, AFetchCommitReplacesTheRawCopyOrDropsTheOldOne)
{
    // The installation id was made in an earlier run, so a commit retires the
    // legacy plaintext file.
    runTaskWithFakeClock(*clock, getOrCreateInstallationId());
    // Drops what this process remembers, while the fake preferences and credentials keep their
    // contents, as after a restart.
    resetStorageKeyForTesting();
    ASSERT_TRUE(QDir().mkpath(profilesDirPath()));
    QFile legacy(profileYamlPath(kId));
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    legacy.write(kDoc);
    legacy.close();

    FakeHost host;
    Profile current;
    current.id = kId;
    current.label = QStringLiteral("managed");
    host.current = current;
    // An older raw copy, so that the first commit has something to replace.
    runTaskWithFakeClock(*clock, saveRawProfile(kId, "old raw"));

    const Json info = {{"upload", 1}, {"download", 2}, {"total", 3}, {"expire", 4}};
    // Inside the fetch's own hold, as the subscription service runs it; the
    // failure text or "committed".
    qint64 committed = 0;
    auto commit = [&](const QByteArray &doc, const QByteArray &raw) {
        // The hold's context is passed on to the commit, so the saves inside it run within this
        // hold. Without it they would queue behind the very task that waits for them.
        auto inHold = [&](ProfileOwnerContext hold) -> QCoro::Task<qint64> {
            return commitFetchedProfile(host, doc, info, TransformResult{}, QStringLiteral("f1"), host.generation, kId,
                                        raw, hold);
        };
        auto run = [&]() -> QCoro::Task<void> {
            // Assigned only on success; after a failed commit it keeps the id of the one before.
            committed = co_await runInProfileOwnerQueue(QStringLiteral("fetch-commit#update"), inHold);
        };
        return runTaskWithFakeClock(*clock, test::failureOf(run())).value_or(QStringLiteral("committed"));
    };

    EXPECT_EQ(commit(kDoc, "new raw"), QStringLiteral("committed"));
    EXPECT_EQ(committed, kId);
    const QByteArray key = runTaskWithFakeClock(*clock, configEncryptionKey()).toByteArray();
    // The raw copy is sealed with the same storage key as the main file.
    EXPECT_EQ(opened(readSavedFile(profileRawBinPath(kId)), key), QByteArray("new raw"));
    EXPECT_FALSE(QFile::exists(profileYamlPath(kId)));
    ASSERT_EQ(host.stored.size(), 1);
    // An exact comparison is possible because the fake clock moves only when a task is run on it.
    EXPECT_EQ(host.stored.first().lastUpdateDate, QDateTime::fromMSecsSinceEpoch(clock->nowMs()));
    EXPECT_EQ(host.stored.first().subscriptionInfo, (SubscriptionInfo{1, 2, 3, 4}));

    // The raw write fails: no older raw copy survives for a reapply to use.
    {
        // Stops writes to the raw path alone, so the main document of the same commit is still
        // saved.
        const ScopedOverride failRaw(profileWriteCrashHook(), [](ProfileWriteStep, const QString &path) {
            return !path.endsWith(QStringLiteral(".raw.bin"));
        });
        // A failed raw write does not fail the commit; it is logged, and the old raw copy is
        // dropped because it no longer matches the new document.
        EXPECT_EQ(commit(kOtherDoc, "newer raw"), QStringLiteral("committed"));
        EXPECT_EQ(storedDocument(), kOtherDoc);
        EXPECT_FALSE(QFile::exists(profileRawBinPath(kId)));
        EXPECT_FALSE(QFile::exists(profileRawBinPath(kId) + QStringLiteral(".tmp")));
        EXPECT_EQ(log.count(QStringLiteral("[fetch cid=f1] saveRaw failed id=7")), 1);
    }

    // A fetch that became stale meanwhile leaves the profile list alone.
    host.stored.clear();
    plaintextReply = QString();
    onPlaintext = nullptr;
    peer.setHandler(ActionMethod::validateConfig, [&](const CoreTestPeer::Request &r, CoreTestPeer &) {
        auto reply = answer(r);
        // The commit was called with generation 1, and the host moves to 2 once the core has read
        // the document. The ownership check before the commit then finds the mismatch.
        host.generation = 2;
        return reply;
    });
    EXPECT_EQ(commit(kDoc, "raw"), QStringLiteral("ProfileWriteOwnerLostException(save.beforeCommit#7)"));
    EXPECT_TRUE(host.stored.isEmpty());
    // The document of the commit before is still the stored one.
    EXPECT_EQ(storedDocument(), kOtherDoc);
}

TEST_F(ProfileSave, ClearingTheAppliedEntryServersNeedsAKeptWrite)
{
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kAppliedEntryServerIpsKey), QStringLiteral("1.2.3.4")));
    clearAppliedEntryServerIps();
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kAppliedEntryServerIpsKey)));
    // The key is already gone at this point, yet clearing it again still has to report that the
    // flush was refused.
    prefs.refuseWrites(true);
    try {
        clearAppliedEntryServerIps();
        // Reached only if the call returned without throwing.
        ADD_FAILURE() << "no failure";
    } catch (const StorageError &e) {
        EXPECT_EQ(e.message, QStringLiteral("clearAppliedEntryServerIps failed: prefs flush returned false"));
    }
    prefs.refuseWrites(false);
}

} // namespace
} // namespace bw
