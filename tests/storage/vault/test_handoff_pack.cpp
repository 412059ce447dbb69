/*
 * Checks the hand-off pack from its bytes up to its file. The first tests pack documents in
 * memory, open them again with the key the pack carries, and pin the size limits and the
 * descriptor texts. The HandoffWriteTest cases then write and stage packs through a HandoffStore,
 * with SlowFileOps delaying or refusing writes in virtual time, and follow what is left on disk
 * and in the store's read fuse. That fuse carries over from one staging to the next, so some steps
 * need a store of their own.
 */
#include "platform/crypto.h"
#include "platform/gzip.h"
#include "storage/vault/handoff_pack.h"
#include "storage/vault/sealed_blob.h"
#include "storage/handoff_store_test_access.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTaskWithFakeClock;

// A file that cannot be opened reads as empty, so compare the result only with content known to be
// non-empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Undoes the pack in reverse order: the key text is Base64, the cipher opens to gzip data, and
// that unpacks to the document. A failure comes back as text in place of the document, so the
// failed comparison prints its reason.
QByteArray openPack(const QByteArray &sealed, const QString &key)
{
    auto compressed = decryptConfigBlob(sealed, QByteArray::fromBase64(key.toLatin1()));
    if (!compressed)
        return "open failed: " + compressed.error().toUtf8();
    auto plain = gzipDecompress(*compressed);
    return plain ? *plain : QByteArray("gunzip failed");
}

TEST(HandoffPack, OpensWithItsKeyToTheInput)
{
    const QByteArray doc = "proxies:\n  - name: a\n    type: ss\n";
    const HandoffPack pack = packForHandoff(doc);
    ASSERT_TRUE(pack.payload);
    EXPECT_FALSE(pack.refusal);
    EXPECT_EQ(pack.rawSize, doc.size());
    EXPECT_GT(pack.compressedSize, 0);
    // AES-GCM adds a 12-byte nonce and a 16-byte tag to the compressed bytes: 12 + 16 = 28.
    EXPECT_EQ(pack.payload->sealed.size(), pack.compressedSize + 28);
    // Base64 turns a 32-byte key into 11 groups of four characters, 44 with the padding.
    EXPECT_EQ(pack.payload->key.size(), 44);
    EXPECT_EQ(openPack(pack.payload->sealed, pack.payload->key), doc);

    // The same input must get a new key and a new nonce, the first 12 bytes, on each pack; a GCM
    // nonce repeated under one key would reveal relations between documents.
    const HandoffPack again = packForHandoff(doc);
    EXPECT_NE(again.payload->key, pack.payload->key);
    EXPECT_NE(again.payload->sealed.left(12), pack.payload->sealed.left(12));
    EXPECT_NE(again.payload->sealed, pack.payload->sealed);

    const HandoffPack text = packTextForHandoff(QStringLiteral("名前: ü"));
    EXPECT_EQ(openPack(text.payload->sealed, text.payload->key), QStringLiteral("名前: ü").toUtf8());
}

TEST(HandoffPack, SizeGates)
{
    // The raw limit is inclusive: 16 * 1024 * 1024 bytes still pass. A run of one letter shrinks
    // far below the compressed limit, so only the raw gate is tried here.
    const QByteArray limit(16777216, 'a');
    const HandoffPack atLimit = packForHandoff(limit);
    ASSERT_TRUE(atLimit.payload) << atLimit.refusal.value_or(QString()).toStdString();
    EXPECT_EQ(openPack(atLimit.payload->sealed, atLimit.payload->key), limit);

    // One byte more is refused before compression, which is why the compressed size stays 0 while
    // the raw size is still reported.
    const HandoffPack over = packForHandoff(limit + 'a');
    EXPECT_FALSE(over.payload);
    EXPECT_EQ(over.refusal, QStringLiteral("raw 16777217B > 16777216 B"));
    EXPECT_EQ(over.rawSize, 16777217);
    EXPECT_EQ(over.compressedSize, 0);

    // Random bytes do not compress.
    const HandoffPack poor = packForHandoff(crypto::randomBytes(1100000));
    // 1100000 bytes pass the raw gate but stay above 1048576 after gzip, so the second gate
    // refuses them and the size it measured is kept.
    EXPECT_FALSE(poor.payload);
    EXPECT_GT(poor.compressedSize, 1048576);
    EXPECT_TRUE(poor.refusal->startsWith(QStringLiteral("compressed ") + QString::number(poor.compressedSize) +
                                         QStringLiteral("B > 1048576 B (")))
        << poor.refusal->toStdString();
}

TEST(HandoffPack, TheByteEntryLeavesACallersCopyAlone)
{
    // It wipes only a buffer it alone holds; zeroing through a shared one
    // would blank the caller's document.
    const QByteArray kept = "kept document";
    ASSERT_TRUE(packBytesForHandoff(kept).payload);
    // Compared with a new literal: a second QByteArray copied from kept would share its buffer and
    // be blanked along with it.
    EXPECT_EQ(kept, QByteArray("kept document"));
}

TEST(HandoffPack, DescriptorsKeepTheirKeyOrderAndHideTheKeyInLogs)
{
    HandoffDescriptor handoff;
    handoff.name = QStringLiteral(".handoff-0123456789abcdef01234567.bin");
    handoff.key = QString(44, QLatin1Char('k'));
    handoff.session = QStringLiteral("00112233445566778899aabb");
    handoff.gen = 3;
    // Comparing the dumped text pins the key order, which a comparison of parsed objects could
    // miss.
    EXPECT_EQ(handoffDescriptorToJson(handoff).dump(),
              R"({"v":1,"name":".handoff-0123456789abcdef01234567.bin","format":"gzip-aesgcm-v1","key":")" +
                  std::string(44, 'k') + R"(","session":"00112233445566778899aabb","gen":3})");

    VaultDescriptor vault;
    vault.name = handoff.name;
    vault.key = handoff.key;
    // The vault form nests under one key and carries neither session nor gen.
    EXPECT_EQ(vaultDescriptorToJson(vault).dump(),
              R"({"vault":{"v":1,"name":".handoff-0123456789abcdef01234567.bin","format":"gzip-aesgcm-v1","key":")" +
                  std::string(44, 'k') + R"("}})");
    EXPECT_EQ(describeVault(vault),
              QStringLiteral("vault(v=1 name=.handoff-0123456789abcdef01234567.bin format=gzip-aesgcm-v1 keyLen=44)"));
}

class HandoffWriteTest : public ::testing::Test
{
protected:
    // Members are destroyed bottom up, so the store goes while the file seam, the clock and the
    // temporary root still stand.
    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    test::SlowFileOps files;
    test::LogCapture log;
    HandoffStore store;
};

TEST_F(HandoffWriteTest, ALateWriteIsReportedAndItsFileDeletedWhenItEnds)
{
    const QString path = QDir(appDataDirPath()).filePath(newHandoffFileName());
    EXPECT_TRUE(runTaskWithFakeClock(*clock, writeHandoffFileBounded(store, path, "sealed", 1000)));
    EXPECT_EQ(readFile(path), QByteArray("sealed"));
    QFile::remove(path);

    // The write now needs 3000 ms against a budget of 1000: the call gives up first and hands the
    // unfinished write to the callback.
    files.writeDelayMs = 3000;
    std::optional<PendingIo> late;
    EXPECT_FALSE(runTaskWithFakeClock(
        *clock, writeHandoffFileBounded(store, path, "sealed", 1000, [&late](PendingIo p) { late = p; })));
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->isSettled());
    EXPECT_EQ(log.count(QStringLiteral("[handoff] write timed out path=") + path +
                        QStringLiteral(" budget=0:00:01.000000")),
              1);
    // The late write still succeeds and creates the file, so a removal has to follow it. The
    // QFile::remove above bypasses the seam, hence the expected count of 1.
    runTaskWithFakeClock(*clock, clock->sleep(3000));
    EXPECT_TRUE(test::waitUntil([&] { return files.removes == 1 && !QFile::exists(path); }));
    EXPECT_TRUE(late->isSettled());
}

TEST_F(HandoffWriteTest, StagesAValidationPayloadAndReleasesIt)
{
    const QByteArray doc = "mixed-port: 7890\n";
    auto staged = runTaskWithFakeClock(*clock, stageVaultValidationPayload(store, doc, 5));
    ASSERT_TRUE(staged);
    EXPECT_TRUE(isSafeHandoffFileName(staged->descriptor.name));
    EXPECT_EQ(QFileInfo(staged->path).fileName(), staged->descriptor.name);
    EXPECT_EQ(QFileInfo(staged->path).absolutePath(), QDir(appDataDirPath()).absolutePath());
    EXPECT_EQ(staged->connectionGeneration, 5);
    EXPECT_EQ(readFile(staged->path), staged->cipher);
    EXPECT_EQ(openPack(staged->cipher, staged->descriptor.key), doc);
    EXPECT_TRUE(store.isStagedPath(staged->path));
    EXPECT_TRUE(store.isActiveHandoffSource(staged->path));

    store.releaseValidationStaging(*staged);
    // The release is not awaited, so the deletion is polled for.
    EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(staged->path); }));
    EXPECT_FALSE(store.isActiveHandoffSource(staged->path));
    EXPECT_EQ(store.readFuse(), VaultReadFuseState::none);
}

TEST_F(HandoffWriteTest, StagingFailuresReturnNothingAndTripTheComputeFuse)
{
    // A failed write.
    files.failWrites = true;
    // The seam refuses before reaching the real file system, so this failure leaves no file
    // behind.
    EXPECT_FALSE(runTaskWithFakeClock(*clock, stageVaultValidationPayload(store, "doc", 1)));
    EXPECT_EQ(store.readFuse(), VaultReadFuseState::computeDisabled);
    EXPECT_FALSE(store.hasStagedPaths());
    EXPECT_EQ(log.count(QStringLiteral("[vault] new compute disabled reason=validate_stage_write_failed")), 1);

    // With the fuse up nothing touches the disk.
    for (VaultReadFuseState fuse : {VaultReadFuseState::computeDisabled, VaultReadFuseState::allReads}) {
        HandoffStoreTestAccess::setReadFuse(store, fuse);
        // Cleared on each round, since the failed write above was counted too.
        files.writes = 0;
        EXPECT_FALSE(runTaskWithFakeClock(*clock, stageVaultValidationPayload(store, "doc", 1)));
        EXPECT_EQ(files.writes, 0);
    }

    // A write that outlives the budget.
    HandoffStore fresh;
    // The first store's fuse would stop the staging before its write, so the timeout needs a new
    // store.
    files.failWrites = false;
    files.writeDelayMs = 2000;
    EXPECT_FALSE(runTaskWithFakeClock(*clock, stageVaultValidationPayload(fresh, "doc", 1)));
    EXPECT_EQ(fresh.readFuse(), VaultReadFuseState::computeDisabled);
    EXPECT_FALSE(fresh.hasStagedPaths());
    runTaskWithFakeClock(*clock, clock->sleep(3000));
    // Hidden is needed because hand-off names start with a dot; without it a leftover file would
    // go unnoticed.
    EXPECT_TRUE(test::waitUntil([&] { return QDir(appDataDirPath()).entryList(QDir::Files | QDir::Hidden).isEmpty(); }));

    // A refused size changes no fuse.
    HandoffStore third;
    files.writeDelayMs = 0;
    // The size refusal concerns this document alone, so the store stays able to stage smaller
    // ones.
    EXPECT_FALSE(runTaskWithFakeClock(*clock, stageVaultValidationPayload(third, QByteArray(16777217, 'a'), 1)));
    EXPECT_EQ(third.readFuse(), VaultReadFuseState::none);
    EXPECT_FALSE(third.hasStagedPaths());
    EXPECT_EQ(log.count(QStringLiteral("[vault-validate] pack 被尺寸闸拒绝 reason=raw 16777217B > 16777216 B")), 1);
}

} // namespace
} // namespace bw
