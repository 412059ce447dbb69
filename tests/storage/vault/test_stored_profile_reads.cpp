/*
 * Exercises how stored profiles are read, probed and cleaned up, using real files under a
 * temporary root. Tests put sealed, broken, legacy or plaintext files in place, run one coroutine
 * to its end, and then compare its result, the files left on disk and the log lines. The reads
 * share process-wide state: a registry of plaintext sources in use, a list of deletes to retry and
 * the legacy reader leases. The fixture resets the stored-read state before and after each test,
 * so entries must be set up within the test that needs them.
 */
#include "storage/vault/stored_profile_reads.h"

#include "storage/vault/handoff_store.h"
#include "storage/files/legacy_plaintext_io.h"
#include "storage/files/managed_temp.h"
#include "storage/vault/profile_files.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/storage_key.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "storage/storage_test_support.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace bw;

namespace {

// Creates missing parent folders and replaces old content. A failed ASSERT leaves only this
// helper, so the calling test goes on with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class StoredProfileReadsTest : public ::testing::Test
{
protected:
    StoredProfileReadsTest() { resetStoredProfileReadsForTesting(); }
    ~StoredProfileReadsTest() override { resetStoredProfileReadsForTesting(); }

    test::TempAppRoot root;
    test::LogCapture log;
};

} // namespace

// Between the failed opening and the delete, a save may have put a good document at the same path.
// The file is therefore read again and goes only if it still holds the bytes that failed.
TEST_F(StoredProfileReadsTest, ACorruptBinIsDeletedOnlyWhenTheReReadIsByteEqual)
{
    const QByteArray failed("sealed bytes that failed to open");
    enum class OnDisk { same, rewritten, sameLengthOtherBytes, gone };
    struct Case
    {
        const char *name;
        OnDisk disk;
        // What the failed opening had read, to be compared with what is on disk now.
        QByteArray bytesRead;
        priv::CorruptProbeVerdict verdict;
    };
    const Case cases[] = {
        {"unchanged", OnDisk::same, failed, priv::CorruptProbeVerdict::deleted},
        {"rewritten by a save", OnDisk::rewritten, failed, priv::CorruptProbeVerdict::replacedOrGone},
        {"same length, other bytes", OnDisk::sameLengthOtherBytes, failed, priv::CorruptProbeVerdict::replacedOrGone},
        {"gone", OnDisk::gone, failed, priv::CorruptProbeVerdict::replacedOrGone},
        {"nothing was read", OnDisk::same, QByteArray(), priv::CorruptProbeVerdict::probeFailed},
    };
    const QString bin = profileBinPath(42);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file; the case named gone relies on this, as it writes
        // nothing.
        QFile::remove(bin);
        if (c.disk == OnDisk::same)
            writeFile(bin, failed);
        else if (c.disk == OnDisk::rewritten)
            writeFile(bin, QByteArray("a new, longer document written by a save"));
        else if (c.disk == OnDisk::sameLengthOtherBytes)
            writeFile(bin, QByteArray(failed.size(), 'z'));

        const auto verdict = test::runTask(deleteCorruptProfileBin(bin, c.bytesRead, QStringLiteral("profile 42"), 42));

        EXPECT_EQ(verdict, c.verdict);
        // The file must survive every outcome except a deletion, including the case where nothing
        // was read to compare with.
        EXPECT_EQ(QFile::exists(bin), c.disk != OnDisk::gone && verdict != priv::CorruptProbeVerdict::deleted);
        // Whatever the verdict, the profile must not stay marked as being changed.
        EXPECT_FALSE(handoffStore().isMutating(42));
    }
    EXPECT_EQ(log.count(QStringLiteral("[secure-store] 已删除损坏文件 profile 42")), 1);
    // Four cases end without a delete but only two of these lines are expected, so not every
    // refusal logs one.
    EXPECT_EQ(log.count(QStringLiteral("[secure-store] 放弃删除 profile 42")), 2);
}

// A sidecar belongs to the current .bin through the nonce in its name. The number of attempts is
// capped, so a pile of broken sidecars cannot make a read try them all.
TEST_F(StoredProfileReadsTest, OnlyTheFirstEightCurrentGenerationSidecarsAreTried)
{
    constexpr qint64 id = 77;
    const QByteArray storageKey(32, 'k');
    const QByteArray bin = aesGcmSeal("document", storageKey);
    const QString binPath = profileBinPath(id);
    writeFile(binPath, bin);
    const QString nonce = mainCipherNonceHex(bin);
    // Builds names such as 77.vault-, the nonce in hex, -ready- and 32 equal digits. The fill
    // digit also sets the sort order, which decides who is tried first.
    auto sidecarPath = [&](char fill, qint64 profile = id, const QString &ofNonce = {}) {
        return QDir(profilesDirPath())
            .filePath(QString::number(profile) + QStringLiteral(".vault-") + (ofNonce.isEmpty() ? nonce : ofNonce) +
                      QStringLiteral("-ready-") + QString(32, QLatin1Char(fill)));
    };
    const QByteArray payload(64, 'p');
    const QString payloadKey = QString::fromLatin1(QByteArray(32, 'c').toBase64());
    const QByteArray good = encodeVaultSidecar(bin, storageKey, payload, payloadKey, id);
    // Eight broken ones sort before the one good sidecar.
    const char broken[] = {'0', '1', '2', '3', '4', '5', '6', '7'};
    // The file for 0 is empty and fails on its size; the other seven have content and fail later,
    // so both kinds of failure use up attempts.
    for (const char fill : broken)
        writeFile(sidecarPath(fill), fill == '0' ? QByteArray() : QByteArray("not a sidecar"));
    writeFile(sidecarPath('f'), good);

    // Each call starts its own budget of 1500 ms, so the second read is not short of time because
    // of the first.
    auto read = [&] {
        return test::runTask(
            readCurrentGenerationSidecar(id, binPath, bin, SecretBytes::copyOf(storageKey), startTimeBudgetMs(1500)));
    };
    // Nine names match and eight are tried. The good one, ending in f, sorts ninth and is never
    // opened, so the result is empty although a usable sidecar exists.
    EXPECT_FALSE(read().has_value());
    EXPECT_EQ(log.count(QStringLiteral("attempt limit reached profileId=77")), 1);
    EXPECT_EQ(log.count(QStringLiteral("found=9 limit=8")), 1);
    EXPECT_EQ(log.count(QStringLiteral("current-generation sidecar attempt ignored profileId=77")), 8);
    EXPECT_EQ(log.count(QStringLiteral("sidecar size out of range: 0")), 1);

    // Without the clutter the good one is found; names of another
    // generation, of 31 digits or in capitals are never considered.
    for (const char fill : broken)
        QFile::remove(sidecarPath(fill));
    // These three decoys hold valid sidecar bytes, so only their names can rule them out.
    writeFile(sidecarPath('a', id, QString(24, QLatin1Char('9'))), good);
    writeFile(sidecarPath('f').chopped(1), good);
    writeFile(sidecarPath('A'), good);
    // Drops the eight lines of the first read, so that the zero below speaks for the second alone.
    log.lines.clear();
    const std::optional<SealedPayload> found = read();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->cipher, payload);
    EXPECT_EQ(found->key, payloadKey);
    EXPECT_EQ(log.count(QStringLiteral("attempt ignored")), 0);
}

// Cleanup treats two sources differently: a managed plaintext copy is deleted, while a legacy
// profile file is the stored profile itself and only loses its lease.
TEST_F(StoredProfileReadsTest, CleanupRemovesOnlyTransientSourcesAndEndsLegacyLeases)
{
    constexpr qint64 legacyId = 5;
    constexpr qint64 managedId = 6;
    const QString legacyPath = profileYamlPath(legacyId);
    writeFile(legacyPath, "proxies: []\n");
    const std::optional<CoreReadSource> legacy = test::runTask(readLegacyProfileYaml(legacyId));
    ASSERT_TRUE(legacy.has_value());
    EXPECT_EQ(legacy->plaintext()->path, legacyPath);
    // The lease keeps the file from being retired or written meanwhile.
    EXPECT_FALSE(legacyPlaintextIo().acquireReader(legacyId));
    // Registered by hand under the profile id, which is the key cleanup uses to find the source.
    storedProfileReads().coreReadRegistry.emplace(legacyId, *legacy);

    const QString managed = QDir(root.path()).filePath(QStringLiteral("clash_") + QString(64, QLatin1Char('e')) +
                                                       QStringLiteral(".yaml"));
    writeFile(managed, "plain");
    storedProfileReads().coreReadRegistry.emplace(managedId, CoreReadSource(PlaintextCoreRead{managed}));
    HandoffStore store;
    // Lets this local store see the registered reads; the managed file counts as in use until
    // cleanup drops its entry.
    installCoreReadUses(store);
    EXPECT_TRUE(store.isActiveHandoffSource(managed));
    const QString pending = QDir(root.path()).filePath(QStringLiteral("clash_") + QString(64, QLatin1Char('d')) +
                                                       QStringLiteral(".yaml"));
    writeFile(pending, "plain");
    storedProfileReads().pendingPlaintextDeletes.insert(pending);

    // Without a profile only the remembered failures go.
    test::runTask(cleanupTransientFiles(std::nullopt));
    EXPECT_FALSE(QFile::exists(pending));
    EXPECT_TRUE(QFile::exists(managed));
    EXPECT_TRUE(storedProfileReads().pendingPlaintextDeletes.isEmpty());

    test::runTask(cleanupTransientFiles(managedId));
    EXPECT_FALSE(QFile::exists(managed));
    EXPECT_FALSE(store.isActiveHandoffSource(managed));

    test::runTask(cleanupTransientFiles(legacyId));
    EXPECT_TRUE(QFile::exists(legacyPath));
    EXPECT_TRUE(storedProfileReads().coreReadRegistry.empty());
    EXPECT_TRUE(storedProfileReads().legacyCoreReads.isEmpty());
    // Getting the lease now proves that cleanup gave it back. It is released again at once so that
    // no lease outlives the test.
    EXPECT_TRUE(legacyPlaintextIo().acquireReader(legacyId));
    legacyPlaintextIo().releaseReader(legacyId);
}

TEST_F(StoredProfileReadsTest, AFailedTransientDeleteIsRememberedOnlyWhileFewerThanFourWait)
{
    // A directory cannot be removed as a file, so each delete fails.
    QStringList names;
    for (const char fill : {'1', '2', '3', '4', '5'}) {
        const QString path = QDir(root.path()).filePath(QStringLiteral("clash_") + QString(64, QLatin1Char(fill)) +
                                                        QStringLiteral(".yaml"));
        // Creates a folder at the path of the file, with another inside it, so the name looks
        // managed but the delete fails.
        QDir().mkpath(QDir(path).filePath(QStringLiteral("keep")));
        test::runTask(deleteTransientPlaintext(path));
        names.append(path);
    }
    // The name lacks the managed pattern, so the file is neither deleted nor put on the retry
    // list.
    const QString foreign = QDir(root.path()).filePath(QStringLiteral("notes.yaml"));
    writeFile(foreign, "mine");
    test::runTask(deleteTransientPlaintext(foreign));

    // Failures 1 to 4 are remembered; the fifth finds four waiting and is dropped, so the list
    // cannot grow without bound.
    EXPECT_EQ(storedProfileReads().pendingPlaintextDeletes.size(), 4);
    EXPECT_FALSE(storedProfileReads().pendingPlaintextDeletes.contains(names.last()));
    EXPECT_TRUE(QFile::exists(foreign));
}

TEST_F(StoredProfileReadsTest, ReadabilityFallsBackToTheLegacyFileAndCountsDoubtAsReadable)
{
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    const ScopedOverride usePrefs(installedPreferences(), &prefs);
    const ScopedOverride useCredentials(installedCredentialStore(), &credentials);
    // Forgets a key cached by an earlier test, so that the one requested next belongs to the
    // in-memory stores installed above.
    resetStorageKeyForTesting();
    const QByteArray key = test::runTaskWithFakeClock(*clock, configEncryptionKey()).toByteArray();

    // What lies at the .bin path or its .bak. A .bin of 20 bytes is below the 28-byte minimum, and
    // unreadable is a folder in place of the file, which exists but cannot be read.
    enum class Bin { none, good, otherKey, tooShort, unreadable, goodBackupOnly, otherKeyBackupOnly };
    struct Case
    {
        const char *name;
        Bin bin;
        bool legacy;
        ProfileReadability readability;
    };
    const Case cases[] = {
        {"sealed under the storage key", Bin::good, false, ProfileReadability::usable},
        {"corrupt .bin, legacy kept", Bin::otherKey, true, ProfileReadability::usable},
        {"corrupt .bin, no legacy", Bin::otherKey, false, ProfileReadability::absentOrCorrupt},
        {"truncated .bin, no legacy", Bin::tooShort, false, ProfileReadability::absentOrCorrupt},
        {"legacy only", Bin::none, true, ProfileReadability::usable},
        {"nothing stored", Bin::none, false, ProfileReadability::absentOrCorrupt},
        {".bin that cannot be read", Bin::unreadable, false, ProfileReadability::indeterminate},
        // With no .bin the read path takes a ".bak" that opens, and only that.
        {"only a .bak that opens", Bin::goodBackupOnly, false, ProfileReadability::usable},
        {"only a .bak that does not open", Bin::otherKeyBackupOnly, false, ProfileReadability::absentOrCorrupt},
        {"only a .bak that does not open, legacy kept", Bin::otherKeyBackupOnly, true, ProfileReadability::usable},
    };
    constexpr qint64 id = 9;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(profileYamlPath(id));
        // The unreadable case leaves a folder that QFile::remove cannot delete, so both calls are
        // needed to clear the path for the next case.
        QDir(profileBinPath(id)).removeRecursively();
        QFile::remove(profileBinPath(id));
        QFile::remove(profileBinPath(id) + QStringLiteral(".bak"));
        if (c.bin == Bin::good)
            writeFile(profileBinPath(id), aesGcmSeal("proxies: []", key));
        else if (c.bin == Bin::otherKey)
            writeFile(profileBinPath(id), aesGcmSeal("proxies: []", QByteArray(32, 'o')));
        else if (c.bin == Bin::tooShort)
            writeFile(profileBinPath(id), QByteArray(20, 'x'));
        else if (c.bin == Bin::unreadable)
            QDir().mkpath(profileBinPath(id));
        else if (c.bin == Bin::goodBackupOnly)
            writeFile(profileBinPath(id) + QStringLiteral(".bak"), aesGcmSeal("proxies: []", key));
        else if (c.bin == Bin::otherKeyBackupOnly)
            writeFile(profileBinPath(id) + QStringLiteral(".bak"), aesGcmSeal("proxies: []", QByteArray(32, 'o')));
        if (c.legacy)
            writeFile(profileYamlPath(id), "proxies: []\n");

        EXPECT_EQ(test::runTaskWithFakeClock(*clock, probeProfileReadability(id)), c.readability);
        // Doubt counts as readable: a .bin that cannot be read now may still be good, and calling
        // it unreadable could have the profile treated as lost.
        EXPECT_EQ(test::runTaskWithFakeClock(*clock, isProfileReadable(id)),
                  c.readability != ProfileReadability::absentOrCorrupt);
    }
    EXPECT_FALSE(test::runTaskWithFakeClock(*clock, isProfileReadable(std::nullopt)));
    // Once for each of the two calls of the truncated case.
    EXPECT_EQ(log.count(QStringLiteral("的 .bin 格式损坏")), 2);

    // The cached key stems from stores that end with this test, so it must not reach the next one.
    resetStorageKeyForTesting();
}
