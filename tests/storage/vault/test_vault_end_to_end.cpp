// A save validated by the stand-in core program through the vault leg, read
// back from disk, and its kept pack read by the core again.

#include "core/core_client_validator.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_socket_path.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/credential_store.h"
#include "platform/yaml.h"
#include "storage/vault/handoff_pack.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/secure_profile_store.h"
#include "storage/vault/storage_key.h"
#include "storage/vault/vault_sidecar.h"
#include "storage/storage_test_support.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "storage/vault_test_support.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

// Serves as the text to save, the expected decryption and, once parsed, the source of the expected
// reply. The non-ASCII proxy name takes UTF-8 through each of those comparisons as well.
const QByteArray kDoc = "mixed-port: 7890\n"
                        "proxies:\n"
                        "  - name: 香港 01\n"
                        "    type: ss\n"
                        "    server: 127.0.0.1\n"
                        "    port: 8388\n"
                        "    cipher: aes-128-gcm\n"
                        "    password: pw\n"
                        "rules:\n"
                        "  - MATCH,DIRECT\n";

// A file that can't be opened gives an empty array, the same as an empty file, so callers must
// notice the difference through what they do with the bytes.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class VaultEndToEnd : public ::testing::Test
{
protected:
    // A fatal assertion here skips the test body, but TearDown still runs, so TearDown has to cope
    // with a core that never started and overrides that were never set.
    void SetUp() override
    {
        resetStorageKeyForTesting();
        auto socket = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(socket.hasValue());
        // The client is created and installed before the core is launched, because the core gets
        // the same socket path as its only argument and the wait below needs both ends.
        client = std::make_unique<CoreIpcClient>(socket.value(), &health);
        useClient.emplace(CoreIpcClient::installed(), client.get());
        coreClient = std::make_unique<CoreClient>(*client);
        validator = std::make_unique<CoreClientValidator>(*coreClient);
        useValidator.emplace(installedCoreValidator(), validator.get());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The core's home is the app's data folder. The test later passes a pack by bare file
        // name, which the core can find only if both sides mean the same folder.
        env.insert(QStringLiteral("BRINDLEWAVE_CORE_HOME"), appDataDirPath());
        // Removed so that a value inherited from the shell running the tests doesn't reach the
        // core.
        env.remove(QStringLiteral("BRINDLEWAVE_CORE_FAULTS"));
        core.setProcessEnvironment(env);
        core.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        core.start(bw::test::coreProgram(), {socket.value()});
        ASSERT_TRUE(core.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return client->link().isConnected(); }, 10000));
        // What the start-up reads from the core's declared capabilities.
        handoffStore().resetReadFuse();
        // The capabilities carry the serial of the present connection, so this must come after the
        // wait for the link; before that there is no connection to take a token from.
        handoffStore().setCoreCapabilities(CoreCapabilities{qint64(client->link().connectionToken()->serial), {1}, {1}});
    }

    void TearDown() override
    {
        handoffStore().setCoreCapabilities(std::nullopt);
        // The overrides go first, while the validator and client they point to still exist. The
        // client is released only after the core process has ended or the wait for it has run out.
        useValidator.reset();
        useClient.reset();
        core.kill();
        core.waitForFinished(5000);
        client.reset();
        resetStorageKeyForTesting();
    }

    test::TempAppRoot root;
    // Members are destroyed in reverse order of declaration, so the stores must stay above the
    // overrides that hold their addresses.
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScopedOverride<CredentialStore *> useCredentials{installedCredentialStore(), &credentials};
    test::LogCapture log;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> client;
    // Optional because the pointer to install exists only once SetUp has built the client; the
    // validator's override is the same.
    std::optional<ScopedOverride<CoreIpcClient *>> useClient;
    std::optional<ScopedOverride<CoreValidator *>> useValidator;
    std::unique_ptr<CoreClient> coreClient;
    std::unique_ptr<CoreClientValidator> validator;
    QProcess core;
};

TEST_F(VaultEndToEnd, ASavedProfileReadsBackAndItsKeptPackOpensInTheCore)
{
    // The failure is taken as text so that the assertion below can print it, instead of the
    // exception ending the test inside runTask.
    const std::optional<QString> failure = runTask(test::failureOf(saveProfileEncrypted(
        11, kDoc, QStringLiteral("e2e"), {}, false, SaveValidationFallbackPolicy::compatibilityForCreateOrRepair)));
    ASSERT_FALSE(failure) << failure->toStdString();
    // The vault leg passed: no plaintext validation was tried.
    EXPECT_EQ(log.count(QStringLiteral("退明文腿")), 0);
    EXPECT_EQ(log.count(QStringLiteral("[validate-retry")), 0);

    const QByteArray key = runTask(configEncryptionKey()).toByteArray();
    // Reads the stored cipher back from the file of profile 11, so the decryption below tests what
    // was written to disk and not a value kept from the save.
    const auto stored = runTask(readStoredProfileCipher(profileBinPath(11), SecretBytes::copyOf(key)));
    ASSERT_TRUE(stored);
    auto document = decryptConfigBlob(stored->cipher, key);
    ASSERT_TRUE(document);
    EXPECT_EQ(*document, kDoc);

    // The sidecar holds the pack the core accepted; handed over again it reads
    // as the same document.
    const QStringList sidecars =
        QDir(profilesDirPath()).entryList({QStringLiteral("11.vault-*-ready-*")}, QDir::Files);
    // The wildcards cover the part taken from the main cipher and the random ending. One save must
    // leave exactly one ready sidecar, with no second generation beside it.
    ASSERT_EQ(sidecars.size(), 1);
    // Decoding checks the sidecar against this cipher and this profile id, so a sidecar from
    // another save or another profile would throw here.
    const VaultSidecarPayload payload =
        decodeVaultSidecar(stored->cipher, key, 11, readFile(QDir(profilesDirPath()).filePath(sidecars.first())));
    const QString name = newHandoffFileName();
    // The payload is written as it came out of the sidecar, without sealing it again, so the core
    // can open it only if the key kept beside it is the right one.
    ASSERT_TRUE(writeNewPrivateFile(QDir(appDataDirPath()).filePath(name), payload.cipher));
    VaultDescriptor descriptor;
    descriptor.name = name;
    descriptor.key = payload.key;
    InvokeOptions options;
    options.timeoutMs = 5000;
    const auto reply = runTask(client->invokeCoreForResult(
        ActionMethod::getConfig, toStd(QString::fromStdString(vaultDescriptorToJson(descriptor).dump())), options));
    ASSERT_TRUE(reply);
    ASSERT_TRUE(reply->isSuccess()) << reply->message.toStdString();
    ASSERT_TRUE(reply->data);
    // The core reports the rule list under "rule".
    Json expected = *yaml::parse(kDoc);
    // The reply is compared as a whole, so the expected document has to be given the core's
    // spelling: the list moves to the new name and the old name is dropped.
    expected["rule"] = expected["rules"];
    expected.erase("rules");
    EXPECT_EQ(*reply->data, expected);
}

} // namespace
} // namespace bw
