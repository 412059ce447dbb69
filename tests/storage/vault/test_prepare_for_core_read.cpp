/*
 * Runs prepareForCoreRead against real files, with preferences, credentials and time replaced by
 * fakes. The cases cover its sources: a published sealed pack, the profile's .bin staged into a
 * new pack, the decrypted document in a managed file, and the legacy YAML file. A successful read
 * is entered in the core read registry, and cleanupTransientFiles later ends it. Store, registry
 * and storage key are process-wide, so the fixture resets them before and after each case.
 */
#include "storage/vault/prepare_for_core_read.h"

#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "storage/files/managed_temp.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/ready_pack_producers.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/storage_key.h"
#include "storage/handoff_store_test_access.h"
#include "storage/storage_test_support.h"
#include "storage/vault/stored_profile_reads.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace bw;

namespace {

// The expected site and log texts contain "#12" literally, so they have to change along with this
// value.
constexpr qint64 kProfile = 12;
constexpr qint64 kAuth = 3;
constexpr qint64 kConnection = 7;
const QByteArray kDocument("proxies: []\nrules: []\n");

void writeReadFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion in a helper returns from the helper alone; the calling test is marked
    // failed but runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing file and an empty one both give empty bytes, so compare the result with non-empty
    // content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList managedFiles()
{
    // Matches the plaintext copies and not the .handoff- packs, so an empty list means that no
    // decrypted document was left in the managed directory.
    return QDir(managedTempRoot()).entryList({QStringLiteral("clash_*.yaml")}, QDir::Files);
}

class PrepareForCoreReadTest : public ::testing::Test
{
protected:
    PrepareForCoreReadTest()
    {
        // Keeps the managed temp directory inside this test's root.
        qunsetenv("XDG_RUNTIME_DIR");
        resetStoredProfileReadsForTesting();
        resetStore();
        // The fakes go in before the key is reset and requested, so the key lookup cannot reach
        // the installed preferences or credential store.
        usePrefs.emplace(installedPreferences(), &prefs);
        useCredentials.emplace(installedCredentialStore(), &credentials);
        resetStorageKeyForTesting();
        storageKey = test::runTaskWithFakeClock(*clock, configEncryptionKey()).toByteArray();
    }
    // The process-wide state is reset while the fakes are still installed, and the overrides are
    // then undone in reverse order.
    ~PrepareForCoreReadTest() override
    {
        for (const QString &name : managedFiles())
            QFile::remove(QDir(managedTempRoot()).filePath(name));
        resetStore();
        resetStoredProfileReadsForTesting();
        resetStorageKeyForTesting();
        useCredentials.reset();
        usePrefs.reset();
    }

    static void resetStore()
    {
        HandoffStore &store = handoffStore();
        HandoffStoreTestAccess::reset(store);
    }

    static void declareVaultCapableCore()
    {
        // Declared for kConnection, which is also the default in prepare(). Passing no connection
        // there keeps a case off the sealed route.
        handoffStore().setCoreCapabilities(CoreCapabilities{kConnection, {1}, {1}});
    }

    std::optional<CoreReadSource> prepare(OwnerCheck ownerCheck = {},
                                          std::optional<qint64> connection = kConnection)
    {
        return test::runTaskWithFakeClock(*clock, prepareForCoreRead(kProfile, kAuth, std::move(ownerCheck), true,
                                                                     connection));
    }

    test::TempAppRoot root;
    test::LogCapture log;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    // Optional, so that the constructor and destructor bodies choose when each override begins and
    // ends.
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    std::optional<ScopedOverride<CredentialStore *>> useCredentials;
    // A .bin sealed with this key opens; one sealed with other bytes fails to decrypt.
    QByteArray storageKey;
};

} // namespace

TEST_F(PrepareForCoreReadTest, APublishedPackIsTakenWithoutTouchingTheBin)
{
    // Without a profile there is nothing to read, and the result is empty rather than an error.
    EXPECT_FALSE(test::runTaskWithFakeClock(*clock, prepareForCoreRead(std::nullopt, kAuth)).has_value());

    declareVaultCapableCore();
    // A .bin that cannot open: reading it would delete it.
    writeReadFile(profileBinPath(kProfile), QByteArray(40, 'x'));
    const QString handoff = QDir(appDataDirPath()).filePath(newHandoffFileName());
    writeReadFile(handoff, QByteArray(64, 's'));
    ReadyEntry entry;
    // Made from the same profile and auth generation that prepare() passes; any other key would
    // not match on the take.
    entry.key = handoffStore().readyKeyFor(kProfile, kAuth);
    entry.path = handoff;
    entry.descriptor.name = QFileInfo(handoff).fileName();
    entry.descriptor.key = QStringLiteral("a2V5");
    entry.cipher = QByteArray(64, 's');
    // Puts the entry straight into the slot, without a ticket or a producer.
    HandoffStoreTestAccess::plant(handoffStore(), entry);

    const std::optional<CoreReadSource> source = prepare();

    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE(source->isSealed());
    EXPECT_EQ(source->sealed()->handoffPath, handoff);
    EXPECT_EQ(source->sealed()->descriptor.name, entry.descriptor.name);
    EXPECT_EQ(source->sealed()->connectionGeneration, kConnection);
    const auto registered = storedProfileReads().coreReadRegistry.find(kProfile);
    ASSERT_NE(registered, storedProfileReads().coreReadRegistry.end());
    ASSERT_TRUE(registered->second.isSealed());
    EXPECT_EQ(registered->second.sealed()->handoffPath, handoff);
    // The file is still there, which shows that it was not tried: a .bin that fails to open gets
    // deleted.
    EXPECT_TRUE(QFile::exists(profileBinPath(kProfile)));
    EXPECT_TRUE(managedFiles().isEmpty());
}

TEST_F(PrepareForCoreReadTest, WithAllReadsFusedTheDocumentGoesToAManagedFileAndNoProducerStarts)
{
    declareVaultCapableCore();
    // The core is capable and the .bin is good, so the fuse alone is what forces the plaintext
    // route.
    HandoffStoreTestAccess::setReadFuse(handoffStore(), VaultReadFuseState::allReads);
    writeReadFile(profileBinPath(kProfile), aesGcmSeal(kDocument, storageKey));

    const std::optional<CoreReadSource> source = prepare();

    ASSERT_TRUE(source.has_value());
    ASSERT_FALSE(source->isSealed());
    const QString path = source->plaintext()->path;
    EXPECT_TRUE(isManagedTempName(path));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(managedTempRoot()).absoluteFilePath());
    EXPECT_EQ(readFile(path), kDocument);
    const auto registered = storedProfileReads().coreReadRegistry.find(kProfile);
    ASSERT_NE(registered, storedProfileReads().coreReadRegistry.end());
    ASSERT_NE(registered->second.plaintext(), nullptr);
    EXPECT_EQ(registered->second.plaintext()->path, path);

    // Let anything started in the background have its turn.
    test::runTaskWithFakeClock(*clock, bw::clock().sleep(5000));
    // The issued count also catches a producer that started and finished in the meantime, which
    // the in-flight check alone would miss.
    EXPECT_EQ(HandoffStoreTestAccess::ticketsIssued(handoffStore()), 0);
    EXPECT_FALSE(handoffStore().inFlightTicket().has_value());
    EXPECT_EQ(handoffStore().publishedEntry(), nullptr);
    EXPECT_FALSE(handoffStore().directStageRan());

    test::runTaskWithFakeClock(*clock, cleanupTransientFiles(kProfile));
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(PrepareForCoreReadTest, AnOwnerLostDuringTheWriteDeletesTheFileAndFails)
{
    writeReadFile(profileBinPath(kProfile), aesGcmSeal(kDocument, storageKey));
    int checks = 0;
    // Owned when the write begins, gone once it has finished.
    const OwnerCheck ownerCheck = [&checks] { return checks++ == 0; };

    auto attempt = [&]() -> QCoro::Task<QString> {
        try {
            co_await prepareForCoreRead(kProfile, kAuth, ownerCheck, true, std::nullopt);
        } catch (const HandoffOwnerLostException &lost) {
            // The exception is turned into its site inside the coroutine. An empty string would
            // mean that nothing was thrown.
            co_return lost.site;
        }
        co_return QString();
    };
    EXPECT_EQ(test::runTaskWithFakeClock(*clock, attempt()), QStringLiteral("prepareForCoreRead.afterWrite#12"));
    EXPECT_EQ(checks, 2);
    EXPECT_TRUE(managedFiles().isEmpty());
    // Failing after the write must not leave a registry entry that points to the deleted file.
    EXPECT_EQ(storedProfileReads().coreReadRegistry.count(kProfile), 0u);
}

TEST_F(PrepareForCoreReadTest, ABinThatFailsToOpenIsDeletedAndTheLegacyFileServes)
{
    struct Case
    {
        const char *name;
        QByteArray bin;
        bool legacy;
    };
    // The first two rows are well-formed but fail authentication, because AES-GCM checks its tag
    // against the key. They differ only in whether a legacy file can step in.
    const Case cases[] = {
        {"sealed under another key, legacy kept", aesGcmSeal(kDocument, QByteArray(32, 'o')), true},
        {"sealed under another key, nothing else", aesGcmSeal(kDocument, QByteArray(32, 'o')), false},
        {"truncated", QByteArray(20, 'x'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first row leaves its legacy file behind, which would otherwise serve the second row
        // too.
        QFile::remove(profileYamlPath(kProfile));
        writeReadFile(profileBinPath(kProfile), c.bin);
        if (c.legacy)
            writeReadFile(profileYamlPath(kProfile), kDocument);

        const std::optional<CoreReadSource> source = prepare({}, std::nullopt);

        EXPECT_FALSE(QFile::exists(profileBinPath(kProfile)));
        EXPECT_EQ(source.has_value(), c.legacy);
        // The legacy file is handed over under its own name, and the check after this one confirms
        // that no managed copy was made.
        if (source && source->plaintext())
            EXPECT_EQ(QFileInfo(source->plaintext()->path).fileName(), QFileInfo(profileYamlPath(kProfile)).fileName());
        EXPECT_TRUE(managedFiles().isEmpty());
        // Ends the legacy file's read lease, as the apply's end would.
        test::runTaskWithFakeClock(*clock, cleanupTransientFiles(kProfile));
    }
}

// With nothing published, the document is sealed into a new pack on the spot, without a plaintext
// file on the way.
TEST_F(PrepareForCoreReadTest, OnAMissTheBinIsStagedIntoASealedPack)
{
    declareVaultCapableCore();
    writeReadFile(profileBinPath(kProfile), aesGcmSeal(kDocument, storageKey));

    const std::optional<CoreReadSource> source = prepare();

    ASSERT_TRUE(source.has_value());
    ASSERT_TRUE(source->isSealed());
    EXPECT_TRUE(QFile::exists(source->sealed()->handoffPath));
    EXPECT_EQ(source->sealed()->connectionGeneration, kConnection);
    EXPECT_TRUE(handoffStore().directStageRan());
    EXPECT_TRUE(managedFiles().isEmpty());

    test::runTaskWithFakeClock(*clock, cleanupTransientFiles(kProfile));
    // Cleanup deletes the staged pack as well, so the read does not leave its file behind.
    EXPECT_FALSE(QFile::exists(source->sealed()->handoffPath));
}

TEST_F(PrepareForCoreReadTest, ABinReplacedWhileItFailedIsReadOnceMore)
{
    declareVaultCapableCore();
    writeReadFile(profileBinPath(kProfile), aesGcmSeal(kDocument, QByteArray(32, 'o')));
    const QByteArray saved("proxies: []\nrules: [MATCH,DIRECT]\n");
    int checks = 0;
    // A save lands while the direct stage works on the old, damaged file.
    const OwnerCheck ownerCheck = [&] {
        // The second owner check is the moment of the swap: the old .bin has been picked up by
        // then, but its failure has not been dealt with yet.
        if (++checks == 2)
            writeReadFile(profileBinPath(kProfile), aesGcmSeal(saved, storageKey));
        return true;
    };

    const std::optional<CoreReadSource> source = prepare(ownerCheck);

    ASSERT_TRUE(source.has_value());
    ASSERT_NE(source->plaintext(), nullptr);
    EXPECT_EQ(readFile(source->plaintext()->path), saved);
    // Deleting a damaged .bin must not hit the newly saved one that has taken its path.
    EXPECT_TRUE(QFile::exists(profileBinPath(kProfile)));
    EXPECT_EQ(log.count(QStringLiteral("bin/decrypt#12 已被替换 —— 重读一次新内容")), 1);
    test::runTaskWithFakeClock(*clock, cleanupTransientFiles(kProfile));
}

TEST_F(PrepareForCoreReadTest, AFailedStageWorkerIsRecoveredInlineFromTheDecryptedDocument)
{
    declareVaultCapableCore();
    writeReadFile(profileBinPath(kProfile), aesGcmSeal(kDocument, storageKey));
    // The lambda limits the hook to this one call; the real worker is back before the cleanup
    // below.
    const std::optional<CoreReadSource> source = [&] {
        const ScopedOverride failWorker(directStageWorkerHook(), [](QByteArray, QByteArray) -> QCoro::Task<StagingResult> {
            // The unreachable co_return after this makes the lambda a coroutine, so the error
            // arrives when the task is awaited and not at the call itself.
            throw std::runtime_error("worker died");
            co_return StagingResult();
        });
        return prepare();
    }();

    ASSERT_TRUE(source.has_value());
    // The result is still sealed: losing the worker does not push the document out to a plaintext
    // file.
    ASSERT_TRUE(source->isSealed());
    EXPECT_TRUE(QFile::exists(source->sealed()->handoffPath));
    EXPECT_TRUE(managedFiles().isEmpty());
    test::runTaskWithFakeClock(*clock, cleanupTransientFiles(kProfile));
}
