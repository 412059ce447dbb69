/*
 * Checks the vault sidecar from its bytes up to its life on disk. The first tests encode and
 * decode sidecars in memory, using hand-built ones for faults the encoder never writes, and check
 * the naming rules and the time budget. The SidecarDir tests then work in a temporary profiles
 * folder, first with the bounded directory scan and then with commitReadySidecar, which publishes
 * a sidecar and prunes older generations. Where time matters a fake clock drives the tasks;
 * clean-up that goes on after a commit has returned is awaited with waitUntil.
 */
#include "platform/crypto.h"
#include "storage/files/bounded_file_collection.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/sidecar_commit.h"
#include "storage/files/storage_error.h"
#include "platform/time_budget.h"
#include "storage/vault/vault_sidecar.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace bw {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::runTaskWithFakeClock;
using test::waitUntil;

// AES-256 needs exactly 32 bytes. The encoder, the reader and the hand-built sidecars share this
// key, so a failure in the reader table comes from the bytes under test and not from the key.
const QByteArray kStorageKey = QByteArray(32, '\x5a');

// Sealing takes a new nonce each time, so two calls with the same document give different ciphers.
// The "main saved again" case depends on that.
QByteArray mainCipherOf(const QByteArray &document)
{
    return aesGcmSeal(document, kStorageKey);
}

// The count is of key bytes before base64, so 31 or 33 gives well-formed text that decodes to a
// key of the wrong length.
QString base64Key(qsizetype bytes)
{
    return QString::fromLatin1(crypto::randomBytes(bytes).toBase64());
}

// The failure text of a call that must fail, or "no failure".
QString failureOf(const std::function<void()> &call)
{
    // Only AppException is turned into text; another exception type escapes and fails the test.
    try {
        call();
    } catch (const AppException &e) {
        return e.toString();
    }
    return QStringLiteral("no failure");
}

// Complements failureOf, which compares texts: binding errors are told apart by their exception
// type, format errors by the kind field of StorageError. Another StorageError gives "other", and
// unrelated exceptions escape.
QString failureKind(const std::function<void()> &call)
{
    try {
        call();
    } catch (const VaultBindingError &) {
        return QStringLiteral("binding");
    } catch (const StorageError &e) {
        return e.kind == StorageError::Kind::format ? QStringLiteral("format") : QStringLiteral("other");
    }
    return QStringLiteral("none");
}

// A sidecar assembled by hand, for reader checks the encoder never produces.
QByteArray handBuilt(const QByteArray &metadata, const QByteArray &payload)
{
    // Sealing adds 28 bytes, so the regular 58 bytes of metadata become 86.
    const QByteArray wrapped = aesGcmSeal(metadata, kStorageKey);
    QByteArray out(kVaultSidecarMagic, 8);
    // Makes room for the two big-endian lengths at offsets 8 and 12, which complete the 16-byte
    // header. The lengths are taken from the actual parts, so a hand-built sidecar gets past the
    // length checks and fails on its metadata.
    out.resize(16);
    qToBigEndian(quint32(wrapped.size()), out.data() + 8);
    qToBigEndian(quint32(payload.size()), out.data() + 12);
    return out + wrapped + payload;
}

QByteArray metadataFor(qint64 id, const QByteArray &mainCipher, quint32 payloadSize, char schema = 1)
{
    // The layout is schema at 0, format at 1, profile id at 2, the main cipher's first 12 bytes at
    // 10, payload size at 22 and content key at 26: 1 + 1 + 8 + 12 + 4 + 32 = 58.
    QByteArray m(58, '\0');
    m[0] = schema;
    m[1] = 1;
    qToBigEndian(quint64(id), m.data() + 2);
    // Copies the nonce that opens the main cipher, which ties the sidecar to one particular save.
    // The caller must pass at least 12 bytes.
    memcpy(m.data() + 10, mainCipher.constData(), 12);
    qToBigEndian(payloadSize, m.data() + 22);
    memcpy(m.data() + 26, crypto::randomBytes(32).constData(), 32);
    return m;
}

TEST(VaultSidecar, RoundTripsAndHasTheWrittenLayout)
{
    const QByteArray main = mainCipherOf("proxies: []");
    const QByteArray payload = crypto::randomBytes(300);
    const QString key = base64Key(32);

    const QByteArray sidecar = encodeVaultSidecar(main, kStorageKey, payload, key, 7);
    // Header, wrapped metadata and payload: 16 + 86 + 300 = 402 bytes. A change to one of these
    // sizes changes the format on disk, and existing sidecars would no longer be readable.
    ASSERT_EQ(sidecar.size(), 16 + 86 + 300);
    EXPECT_EQ(sidecar.left(8), QByteArray("QXV2DR01"));
    EXPECT_EQ(qFromBigEndian<quint32>(sidecar.constData() + 8), 86u);
    EXPECT_EQ(qFromBigEndian<quint32>(sidecar.constData() + 12), 300u);
    // The payload follows unwrapped; only the metadata holding its key is sealed with the storage
    // key.
    EXPECT_EQ(sidecar.right(300), payload);

    const VaultSidecarPayload opened = decodeVaultSidecar(main, kStorageKey, 7, sidecar);
    EXPECT_EQ(opened.cipher, payload);
    EXPECT_EQ(opened.key, key);

    // A fresh wrap every time: the metadata nonce differs.
    EXPECT_NE(encodeVaultSidecar(main, kStorageKey, payload, key, 7), sidecar);
}

// Both ends of the payload range are tried with the nearest value outside: 28 passes and 27 fails,
// 1048604 passes and 1048605 fails. The upper bound is 1048576 + 28, one MiB plus what sealing
// adds.
TEST(VaultSidecar, EncoderBounds)
{
    const QByteArray main = mainCipherOf("doc");
    const struct
    {
        const char *name;
        qsizetype mainSize;
        qsizetype payloadSize;
        qsizetype keySize;
        QString failure;
    } cases[] = {
        {"smallest payload", main.size(), 28, 32, QStringLiteral("no failure")},
        {"largest payload", main.size(), 1048604, 32, QStringLiteral("no failure")},
        {"payload 27", main.size(), 27, 32, QStringLiteral("persistent vault payload size out of range: 27")},
        {"payload one over", main.size(), 1048605, 32,
         QStringLiteral("persistent vault payload size out of range: 1048605")},
        {"key 31", main.size(), 100, 31, QStringLiteral("persistent vault content key must be 32 bytes")},
        {"key 33", main.size(), 100, 33, QStringLiteral("persistent vault content key must be 32 bytes")},
        {"short main", 27, 100, 32, QStringLiteral("main profile ciphertext too short")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Filler is enough, because the encoder checks the payload's size and doesn't try to open
        // it.
        const QByteArray payload(c.payloadSize, 'p');
        const QString key = base64Key(c.keySize);
        // The sealed "doc" is 3 + 28 = 31 bytes, so left(27) really shortens it, while the other
        // rows keep it whole.
        const QByteArray mainCut = main.left(c.mainSize);
        EXPECT_EQ(failureOf([&] { encodeVaultSidecar(mainCut, kStorageKey, payload, key, 1); }), c.failure);
    }
}

TEST(VaultSidecar, ReaderChecks)
{
    const QByteArray main = mainCipherOf("doc");
    const QByteArray payload = crypto::randomBytes(40);
    const QByteArray good = encodeVaultSidecar(main, kStorageKey, payload, base64Key(32), 7);

    QByteArray badMagic = good;
    badMagic[0] = 'X';
    QByteArray zeroLengths(kVaultSidecarMagic, 8);
    // Sixteen bytes in all, just enough for a full header, so the size check passes and the zero
    // lengths are what gets refused.
    zeroLengths.append(8, '\0');
    // One byte more payload than the metadata was written for.
    QByteArray longer = good + QByteArray(1, 'x');
    // The header now agrees with the longer file, so the outer lengths add up. Only the sealed
    // metadata still says 40, which shows that the reader compares the two.
    qToBigEndian(quint32(41), longer.data() + 12);

    // Each row spoils one thing, so the expected text names the check that must catch it. For
    // "truncated" the header still promises 40 payload bytes and the file has 39. For "metadata 57
    // bytes" the wrap comes to 85 bytes instead of 86. The first two rows are intact sidecars that
    // belong elsewhere, hence "binding" and not "format".
    const struct
    {
        const char *name;
        qint64 id;
        QByteArray mainCipher;
        QByteArray sidecar;
        QByteArray key;
        QString kind;
        QString failure;
    } cases[] = {
        {"another profile", 8, main, good, kStorageKey, QStringLiteral("binding"),
         QStringLiteral("persistent vault profile binding mismatch")},
        {"main saved again", 7, mainCipherOf("doc"), good, kStorageKey, QStringLiteral("binding"),
         QStringLiteral("persistent vault main-cipher binding mismatch")},
        {"short main", 7, main.left(27), good, kStorageKey, QStringLiteral("format"),
         QStringLiteral("main profile ciphertext too short")},
        {"15 bytes", 7, main, good.left(15), kStorageKey, QStringLiteral("format"),
         QStringLiteral("persistent vault sidecar size out of range: 15")},
        {"magic", 7, main, badMagic, kStorageKey, QStringLiteral("format"),
         QStringLiteral("persistent vault sidecar magic mismatch")},
        {"zero lengths", 7, main, zeroLengths, kStorageKey, QStringLiteral("format"),
         QStringLiteral("persistent vault sidecar lengths are invalid")},
        {"truncated", 7, main, good.chopped(1), kStorageKey, QStringLiteral("format"),
         QStringLiteral("persistent vault sidecar lengths are invalid")},
        {"payload length", 7, main, longer, kStorageKey, QStringLiteral("format"),
         QStringLiteral("persistent vault payload length binding mismatch")},
        {"schema 2", 7, main, handBuilt(metadataFor(7, main, 40, 2), payload), kStorageKey, QStringLiteral("format"),
         QStringLiteral("persistent vault schema or format unsupported")},
        {"metadata 57 bytes", 7, main, handBuilt(metadataFor(7, main, 40).left(57), payload), kStorageKey,
         QStringLiteral("format"), QStringLiteral("persistent vault wrapped metadata size mismatch")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Called twice, once for the text and once for the kind; decoding leaves its inputs as
        // they were, so both calls see the same failure.
        auto call = [&] { decodeVaultSidecar(c.mainCipher, c.key, c.id, c.sidecar); };
        EXPECT_EQ(failureOf(call), c.failure);
        EXPECT_EQ(failureKind(call), c.kind);
    }
    // Another storage key: the wrap does not open, and that is a format error.
    EXPECT_EQ(failureKind([&] { decodeVaultSidecar(main, QByteArray(32, '\x01'), 7, good); }),
              QStringLiteral("format"));
}

TEST(VaultSidecar, Names)
{
    // 24 hex digits stand for the 12 nonce bytes of the main cipher; the 32 digits below fill the
    // place of the random ending.
    const QString n24 = QStringLiteral("0123456789abcdef01234567");
    const QString r32 = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Pruning goes by this name test, so a false match could cost another profile its sidecar. The
    // near misses are a longer id with the same first digit, upper-case hex, one digit too few,
    // one too many and an unknown state.
    const struct
    {
        QString name;
        bool belongs;
    } cases[] = {
        {QStringLiteral("7.vault-") + n24 + QStringLiteral("-ready-") + r32, true},
        {QStringLiteral("7.vault-") + n24 + QStringLiteral("-pending-") + r32, true},
        {QStringLiteral("77.vault-") + n24 + QStringLiteral("-ready-") + r32, false},
        {QStringLiteral("7.vault-") + n24.toUpper() + QStringLiteral("-ready-") + r32, false},
        {QStringLiteral("7.vault-") + n24.left(23) + QStringLiteral("-ready-") + r32, false},
        {QStringLiteral("7.vault-") + n24 + QStringLiteral("-ready-") + r32 + QStringLiteral("0"), false},
        {QStringLiteral("7.vault-") + n24 + QStringLiteral("-done-") + r32, false},
        {QStringLiteral("7.bin"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isProfileSidecarName(c.name, 7), c.belongs) << c.name.toStdString();

    const QByteArray main = mainCipherOf("doc");
    // The sidecar lands beside the profile: "7.bin" becomes "7.vault-", the nonce in hex,
    // "-ready-" and a random ending.
    const QString ready = vaultReadyPathFor(QStringLiteral("/p/profiles/7.bin"), main);
    EXPECT_TRUE(ready.startsWith(QStringLiteral("/p/profiles/7.vault-") + crypto::toHex(main.left(12)) +
                                 QStringLiteral("-ready-")));
    EXPECT_TRUE(isProfileSidecarName(QFileInfo(ready).fileName(), 7));
    // Each call draws a new ending even for the same cipher, so a caller has to keep the path it
    // got and not work it out again.
    EXPECT_NE(vaultReadyPathFor(QStringLiteral("/p/profiles/7.bin"), main), ready);
    // The folder contains "-ready-" too, and only the file name may change; a plain replace over
    // the whole path would point into another folder.
    EXPECT_EQ(vaultPendingPathFor(QStringLiteral("/a-ready-x/7.vault-n-ready-r")),
              QStringLiteral("/a-ready-x/7.vault-n-pending-r"));
    EXPECT_EQ(failureOf([] { vaultPendingPathFor(QStringLiteral("/p/7.vault-n-pending-r")); }),
              QStringLiteral("Invalid argument (finalPath): persistent-ready final path must contain -ready-: "
                             "\"/p/7.vault-n-pending-r\""));
}

TEST(TimeBudget, CountsDownToZero)
{
    test::ScopedFakeClock clock;
    // After 400 ms, 1500 - 400 = 1100 are left. Another 5000 ms overrun the budget by far, and the
    // remainder stops at zero instead of turning negative.
    const TimeBudget budget = startTimeBudgetMs(1500);
    EXPECT_EQ(remainingBudget(budget), 1500ms);
    clock->advance(400);
    EXPECT_EQ(remainingBudgetMs(budget), 1100);
    clock->advance(5000);
    EXPECT_EQ(remainingBudget(budget), Duration::zero());
}

class SidecarDir : public ::testing::Test
{
protected:
    QString dir() const { return root.file(QStringLiteral("profiles")); }
    QString pathOf(const QString &name) const { return QDir(dir()).filePath(name); }
    // The assertion leaves only this helper, not the calling test, so a test goes on after a
    // failed touch and the failure is still reported.
    void touch(const QString &name, const QByteArray &bytes = "x") const
    {
        QFile f(pathOf(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Hidden files are listed too, so a leftover whose name starts with a dot can't escape the
    // checks for an empty folder. Subfolders are left out, and sorting makes lists comparable.
    QStringList names() const { return QDir(dir()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // The digits in the cipher's place are random, so these names look like earlier generations
    // that match the id but not the current main cipher.
    static QString sidecarName(qint64 id, const char *state)
    {
        return QString::number(id) + QStringLiteral(".vault-") + crypto::randomHex(24) + QLatin1Char('-') +
               QLatin1String(state) + QLatin1Char('-') + crypto::randomHex(32);
    }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(dir())); }

    test::TempAppRoot root;
    test::LogCapture log;
};

TEST_F(SidecarDir, CollectionLimitsAndFailures)
{
    test::ScopedFakeClock clock;
    // More files than the 256 matches a scan may return, yet far fewer than the 4096 entries it
    // may look at, so the match limit is the one reached.
    for (int i = 0; i < 300; ++i)
        touch(QStringLiteral("m%1").arg(i));
    ASSERT_TRUE(QDir(dir()).mkdir(QStringLiteral("sub")));
    auto all = [](const QString &) { return true; };

    const BoundedFileCollection matched = runTaskWithFakeClock(
        *clock, collectFilesBounded(dir(), all, QStringLiteral("t"), std::nullopt, QStringLiteral("[x]"), 1s));
    EXPECT_EQ(matched.stopReason, BoundedFileCollectionStopReason::matchLimit);
    EXPECT_EQ(matched.files.size(), 256);

    // Brings the folder to 4200 files and one subfolder. With a predicate that accepts nothing,
    // the match limit can't be reached and the scan has to stop at 4096 entries.
    for (int i = 300; i < 4200; ++i)
        touch(QStringLiteral("m%1").arg(i));
    auto none = [](const QString &) { return false; };
    const BoundedFileCollection scanned = runTaskWithFakeClock(
        *clock, collectFilesBounded(dir(), none, QStringLiteral("t"), std::nullopt, QStringLiteral("[x]"), 1s));
    EXPECT_EQ(scanned.stopReason, BoundedFileCollectionStopReason::scanLimit);
    EXPECT_EQ(scanned.scanned, 4096);
    EXPECT_TRUE(scanned.files.isEmpty());

    const BoundedFileCollection missing =
        runTaskWithFakeClock(*clock, collectFilesBounded(pathOf(QStringLiteral("nowhere")), all, QStringLiteral("t"),
                                                         std::nullopt, QStringLiteral("[x]"), 1s));
    // A folder that doesn't exist counts as a finished scan with nothing in it, not as an error.
    EXPECT_EQ(missing.stopReason, BoundedFileCollectionStopReason::completed);
    EXPECT_EQ(missing.scanned, 0);

    const BoundedFileCollection noBudget = runTaskWithFakeClock(
        *clock, collectFilesBounded(dir(), all, QStringLiteral("t"), std::nullopt, QStringLiteral("[x]"), 0us));
    EXPECT_EQ(noBudget.stopReason, BoundedFileCollectionStopReason::timeout);
    // A spent budget ends the scan before the first entry is looked at.
    EXPECT_EQ(noBudget.scanned, 0);

    auto throwing = [](const QString &) -> bool { throw std::runtime_error("bad predicate"); };
    const BoundedFileCollection failed = runTaskWithFakeClock(
        *clock, collectFilesBounded(dir(), throwing, QStringLiteral("lbl"), std::nullopt, QStringLiteral("[x]"), 1s));
    EXPECT_EQ(failed.stopReason, BoundedFileCollectionStopReason::error);
    // One line for 4200 files: the scan gives up at the first predicate that throws instead of
    // logging each file.
    EXPECT_EQ(log.count(QStringLiteral("[x] lbl 文件谓词失败 path=")), 1);

    DirectoryLister hanging = []() -> QCoro::Task<DirectoryListing> {
        // Sleeps 60000 ms on the fake clock against a budget of 1500, so the lister never answers
        // in time and no real time is spent waiting.
        co_await bw::clock().sleep(60000);
        co_return DirectoryListing{};
    };
    const BoundedFileCollection late = runTaskWithFakeClock(
        *clock, collectFilesBounded(dir(), all, QStringLiteral("t"), hanging, QStringLiteral("[x]"), 1500ms));
    EXPECT_EQ(late.stopReason, BoundedFileCollectionStopReason::timeout);

    DirectoryLister broken = []() -> QCoro::Task<DirectoryListing> {
        DirectoryListing listing;
        // The flag marks whether an entry is a regular file. The folder counts as scanned but
        // isn't collected, which gives 2 scanned and 1 file.
        listing.entries = {{QStringLiteral("/d/a"), true}, {QStringLiteral("/d/sub"), false}};
        listing.failure = DirectoryListing::Failure::midway;
        listing.error = QStringLiteral("I/O error");
        co_return listing;
    };
    const BoundedFileCollection cut = runTaskWithFakeClock(
        *clock, collectFilesBounded(dir(), all, QStringLiteral("lbl"), broken, QStringLiteral("[x]"), 1s));
    EXPECT_EQ(cut.stopReason, BoundedFileCollectionStopReason::error);
    // What was listed before the failure is kept, so a caller has to look at the stop reason to
    // learn that the list is incomplete.
    EXPECT_EQ(cut.files, QStringList{QStringLiteral("/d/a")});
    EXPECT_EQ(cut.scanned, 2);
    EXPECT_EQ(log.count(QStringLiteral("[x] lbl 枚举中止: I/O error")), 1);
}

TEST_F(SidecarDir, LinksAreFollowedOnlyWhenAsked)
{
    touch(QStringLiteral("target"));
    ASSERT_TRUE(QFile::link(pathOf(QStringLiteral("target")), pathOf(QStringLiteral("link"))));
    // Accepts only the link by name, so the two counts below differ through the last argument
    // alone.
    auto links = [](const QString &path) { return path.endsWith(QStringLiteral("link")); };
    EXPECT_EQ(runTask(collectFilesBounded(dir(), links, QStringLiteral("t"), std::nullopt, QStringLiteral("[x]"), 1s,
                                          true))
                  .files.size(),
              1);
    EXPECT_EQ(runTask(collectFilesBounded(dir(), links, QStringLiteral("t"), std::nullopt, QStringLiteral("[x]"), 1s,
                                          false))
                  .files.size(),
              0);
}

TEST_F(SidecarDir, PublishesAndPrunesEarlierGenerations)
{
    const QString old1 = sidecarName(7, "ready");
    // An unfinished "pending" file of the same profile has to go as well as a "ready" one, while
    // profile 70 tests that the id is compared whole.
    const QString old2 = sidecarName(7, "pending");
    const QString otherProfile = sidecarName(70, "ready");
    touch(old1);
    touch(old2);
    touch(otherProfile);
    touch(QStringLiteral("7.bin"));

    const QByteArray main = mainCipherOf("doc");
    const QString ready = vaultReadyPathFor(pathOf(QStringLiteral("7.bin")), main);
    QByteArray sidecar = encodeVaultSidecar(main, kStorageKey, crypto::randomBytes(64), base64Key(32), 7);
    // This constructor copies the bytes. A plain assignment would share the buffer that the commit
    // wipes, and the comparison with the published file would be against zeros.
    const QByteArray expected(sidecar.constData(), sidecar.size());
    // Shares its buffer with the sidecar on purpose: it turns to zeros only if the commit
    // overwrites the memory in place rather than letting go of its own handle.
    const QByteArray sharedCopy = sidecar;

    EXPECT_TRUE(runTask(commitReadySidecar(startTimeBudgetMs(1500), std::move(sidecar), ready, 7, {})));
    QFile published(ready);
    ASSERT_TRUE(published.open(QIODevice::ReadOnly));
    EXPECT_EQ(published.readAll(), expected);
    EXPECT_EQ(sharedCopy, QByteArray(expected.size(), '\0'));
    // The commit may return before the old generations are gone, so the count is awaited. Left are
    // the profile, the new sidecar and the one of profile 70.
    ASSERT_TRUE(waitUntil([&] { return names().size() == 3; }));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("7.bin"), QFileInfo(ready).fileName(), otherProfile}));
}

TEST_F(SidecarDir, ABudgetOfZeroTouchesNothing)
{
    test::ScopedFakeClock clock;
    test::SlowFileOps ops;
    touch(sidecarName(7, "ready"));
    const QStringList before = names();
    const QByteArray main = mainCipherOf("doc");
    const QString ready = vaultReadyPathFor(pathOf(QStringLiteral("7.bin")), main);
    QByteArray sidecar = encodeVaultSidecar(main, kStorageKey, crypto::randomBytes(64), base64Key(32), 7);
    const QByteArray sharedCopy = sidecar;

    const TimeBudget spent = startTimeBudgetMs(0);
    EXPECT_FALSE(runTaskWithFakeClock(*clock, commitReadySidecar(spent, std::move(sidecar), ready, 7, {})));
    EXPECT_EQ(names(), before);
    // The untouched folder alone could hide a file that was written and removed again; the
    // counters rule that out.
    EXPECT_EQ(ops.writes + ops.removes, 0);
    EXPECT_TRUE(log.lines.isEmpty());
    // The wipe doesn't depend on the budget: a commit that does nothing still clears the bytes it
    // was given.
    EXPECT_EQ(sharedCopy, QByteArray(sharedCopy.size(), '\0'));
}

TEST_F(SidecarDir, ABoundedSnapshotPrunesExactlyWhatItCollected)
{
    // 300 old generations exceed the 256 files one snapshot can hold, so a single commit can't
    // prune them all.
    for (int i = 0; i < 300; ++i)
        touch(sidecarName(7, "ready"));
    const QByteArray main = mainCipherOf("doc");
    const QString ready = vaultReadyPathFor(pathOf(QStringLiteral("7.bin")), main);
    QByteArray sidecar = encodeVaultSidecar(main, kStorageKey, crypto::randomBytes(64), base64Key(32), 7);

    EXPECT_TRUE(runTask(commitReadySidecar(startTimeBudgetMs(1500), std::move(sidecar), ready, 7, {})));
    EXPECT_EQ(log.count(QStringLiteral("generation snapshot bounded early; prune only collected exact paths "
                                       "profileId=7 keep=") +
                        ready + QStringLiteral(" scanned=256 matched=256")),
              1);
    // 300 leftovers and the new one, less the 256 collected.
    ASSERT_TRUE(waitUntil([&] { return names().size() == 45; }));
    // Which old files survive depends on the order in which the folder is listed, so only the
    // count and the new sidecar can be checked.
    EXPECT_TRUE(QFile::exists(ready));
}

TEST_F(SidecarDir, NothingPublishedLeavesNoFileBehind)
{
    test::ScopedFakeClock clock;
    test::SlowFileOps ops;
    const QByteArray main = mainCipherOf("doc");
    auto fresh = [&] { return encodeVaultSidecar(main, kStorageKey, crypto::randomBytes(64), base64Key(32), 7); };
    // Draws a new random ending for each attempt, so the steps below don't share a target path.
    auto readyPath = [&] { return vaultReadyPathFor(pathOf(QStringLiteral("7.bin")), main); };

    // The candidate write outlives the budget, then completes.
    ops.writeDelayMs = 2000;
    QByteArray slow = fresh();
    const QByteArray slowCopy = slow;
    EXPECT_FALSE(runTaskWithFakeClock(*clock, commitReadySidecar(startTimeBudgetMs(1500), slow, readyPath(), 7, {})));
    EXPECT_EQ(log.count(QStringLiteral("sidecar candidate write timed out")), 1);
    // The fake time passes the 2000 ms at which the write ends. The file appears only then, so its
    // removal has to happen after the commit has already reported failure.
    clock->advance(1000);
    ASSERT_TRUE(waitUntil([&] { return names().isEmpty() && ops.removes == 1; }));
    // Passing the sidecar as a copy still shares one buffer, so the wipe shows here too, although
    // the commit had timed out.
    EXPECT_EQ(slowCopy, QByteArray(slowCopy.size(), '\0'));
    ops.writeDelayMs = 0;

    // The owner goes away while the candidate is written.
    bool owner = true;
    ops.writeDelayMs = 10;
    // Falls in the middle of the 10 ms write, so the owner is present at the start and gone by the
    // time the candidate could be published.
    auto dropOwner = clock->singleShot(5, [&] { owner = false; });
    EXPECT_FALSE(runTaskWithFakeClock(
        *clock, commitReadySidecar(startTimeBudgetMs(1500), fresh(), readyPath(), 7, [&] { return owner; })));
    ASSERT_TRUE(waitUntil([&] { return names().isEmpty(); }));
    ops.writeDelayMs = 0;

    // The publishing rename outlives the budget, then completes. It is held by
    // a gate rather than a fake-clock sleep: the runner moves fake time on
    // whenever the loop is idle, and could otherwise finish the rename before
    // the timed-out publish has cleaned up after itself.
    static bool renameReleased = false;
    // A static keeps its value when the test is repeated in one process, so it has to be closed
    // again by hand.
    renameReleased = false;
    {
        // The hook captures nothing and takes its paths by value, because the coroutine can still
        // be suspended after the call that started it has timed out; the gate is static for the
        // same reason.
        const ScopedOverride heldRename(sidecarRenameHook(), [](QString from, QString to) -> QCoro::Task<IoResult> {
            while (!renameReleased)
                co_await bw::clock().sleep(100);
            // By the time the gate opens the candidate has been removed, so this rename fails and
            // the commit logs the late result.
            co_return QFile::rename(from, to) ? IoResult::success() : IoResult::failure(QStringLiteral("rename"));
        });
        EXPECT_FALSE(
            runTaskWithFakeClock(*clock, commitReadySidecar(startTimeBudgetMs(1500), fresh(), readyPath(), 7, {})));
        EXPECT_EQ(log.count(QStringLiteral("sidecar publish timed out")), 1);
        // The timed-out publish removes its candidate at once; only then may the
        // late rename run, and it finds nothing to publish.
        ASSERT_TRUE(waitUntil([&] { return names().isEmpty(); }));
        renameReleased = true;
        // Moves past the 100 ms sleep in which the hook is waiting, so that it looks at the gate
        // again.
        clock->advance(3000);
        ASSERT_TRUE(waitUntil(
            [&] { return names().isEmpty() && log.count(QStringLiteral("late publish settle failed")) == 1; }));
    }

    // A rename that fails in time.
    const ScopedOverride failingRename(sidecarRenameHook(), [](QString, QString) -> QCoro::Task<IoResult> {
        co_return IoResult::failure(QStringLiteral("read-only file system"));
    });
    EXPECT_FALSE(runTaskWithFakeClock(*clock, commitReadySidecar(startTimeBudgetMs(1500), fresh(), readyPath(), 7, {})));
    // A failure within the budget has its own message, distinct from the two time-outs, and the
    // candidate must still be removed.
    EXPECT_EQ(log.count(QStringLiteral("sidecar write/publish failed")), 1);
    ASSERT_TRUE(waitUntil([&] { return names().isEmpty(); }));
}

} // namespace
} // namespace bw
