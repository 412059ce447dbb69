// The usage file store: sealed files written atomically, read back within
// caps, every kind of bad file leading to the backup and then to a fresh
// history, and the purge and whole-store removal.

#include "models/records/app_log.h"
#include "platform/crypto.h"
#include "platform/gzip.h"
#include "platform/paths.h"
#include "stats/traffic_sample_recorder.h"
#include "stats/usage_store.h"
#include "storage/vault/sealed_blob.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace {

using namespace bw;
using bw::test::runTask;

const QByteArray kKey(32, 'k');

SecretBytes key(const QByteArray &bytes = kKey)
{
    return SecretBytes::copyOf(bytes);
}

// One day whose single process name sets the document's size; no degrade
// level can shrink it.
UsageHistory historyWithName(qint64 account, const QString &name)
{
    UsageHistory h = newUsageHistory(account, 1'700'000'000'000);
    DayBucket day;
    day.date = QStringLiteral("2026-01-01");
    ProcessUsage p;
    p.process = name;
    p.proxy = {10, 20};
    day.processes.append(p);
    h.days.append(day);
    return h;
}

qsizetype jsonSize(const UsageHistory &h)
{
    return qsizetype(usageHistoryToJson(h).dump(-1, ' ', false, Json::error_handler_t::replace).size());
}

UsageEncodeResult encode(const UsageHistory &h, int startLevel = 0, const QByteArray &k = kKey)
{
    UsageEncodeRequest request;
    request.storeJson = usageHistoryToJson(h);
    request.key = key(k);
    request.startLevel = startLevel;
    return encodeAndSealUsageHistory(request);
}

QByteArray sealedFile(const UsageHistory &h, const QByteArray &k = kKey)
{
    const UsageEncodeResult r = encode(h, 0, k);
    EXPECT_TRUE(r.sealed) << r.error.value_or(QString()).toStdString();
    return r.sealed.value_or(QByteArray());
}

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

class UsageStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        dir = runTask(trafficSampleDir());
        path = usageHistoryPath(dir, 7);
        recorder.accountId = 7;
    }
    void TearDown() override { setAppLogListSink({}); }

    priv::LoadOutcome load()
    {
        return runTask(loadUsageStore(recorder, path, key(), recorder.token()));
    }

    bw::test::TempAppRoot root;
    QString dir;
    QString path;
    TrafficSampleRecorder recorder;
    QStringList logs;
};

TEST_F(UsageStoreTest, WrittenHistoryReadsBackPrivatelyOverAStaleTemporaryFile)
{
    EXPECT_EQ(dir, Paths::appSupportDir() + QStringLiteral("/traffic_sample"));
    EXPECT_TRUE(dir.startsWith(root.path()));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/traffic_sample/u7.bin")));
    writeRaw(path + QStringLiteral(".tmp"), QByteArray(100'000, 'x'));

    const UsageHistory h = historyWithName(7, QStringLiteral("curl"));
    const QByteArray sealed = sealedFile(h);
    ASSERT_TRUE(writeFileAtomically(path, sealed));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bak")));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir), 0700u);

    const UsageFileRead read = readUsageFile(path);
    ASSERT_EQ(read.kind, RawFileReadStatus::ok);
    EXPECT_EQ(read.bytes, sealed);
    UsageOpenRequest open;
    open.bytes = read.bytes;
    open.key = key();
    const UsageFileOpenResult opened = openUsageFile(open);
    ASSERT_EQ(opened.kind, TrafficDecodeStatus::ok);
    EXPECT_EQ(parseUsageHistory(opened.map, 7), h);

    // A second write replaces the first and leaves no companions.
    const UsageHistory h2 = historyWithName(7, QStringLiteral("wget"));
    ASSERT_TRUE(writeFileAtomically(path, sealedFile(h2)));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bak")));
    EXPECT_EQ(load(), priv::LoadOutcome::ok);
    EXPECT_EQ(recorder.history, h2);
}

// Each point at which a write can stop leaves a file set that loads as the
// old or the new history.
TEST_F(UsageStoreTest, AWriteStoppedAtAnyStepLeavesOldOrNewHistoryReadable)
{
    const UsageHistory oldH = historyWithName(7, QStringLiteral("old"));
    const UsageHistory newH = historyWithName(7, QStringLiteral("new"));
    struct Case
    {
        const char *name;
        std::optional<UsageHistory> bin, tmp, bak;
        bool tmpTorn;
        UsageHistory expected;
        bool dirty;
    };
    const QList<Case> cases{
        {"temporary file half written", oldH, newH, std::nullopt, true, oldH, false},
        {"temporary file complete, not renamed", oldH, newH, std::nullopt, false, oldH, false},
        {"between the two renames", std::nullopt, newH, oldH, false, oldH, true},
        {"renamed, backup not yet deleted", newH, std::nullopt, oldH, false, newH, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deleteUsageFileSet(path);
        if (c.bin)
            writeRaw(path, sealedFile(*c.bin));
        if (c.tmp) {
            const QByteArray t = sealedFile(*c.tmp);
            writeRaw(path + QStringLiteral(".tmp"), c.tmpTorn ? t.left(t.size() / 2) : t);
        }
        if (c.bak)
            writeRaw(path + QStringLiteral(".bak"), sealedFile(*c.bak));
        recorder.history.reset();
        recorder.dirty = false;
        ASSERT_EQ(load(), priv::LoadOutcome::ok);
        EXPECT_EQ(recorder.history, c.expected);
        EXPECT_EQ(recorder.dirty, c.dirty);
    }
}

TEST_F(UsageStoreTest, AFailedWriteKeepsTheOldContent)
{
    const QByteArray oldBytes = sealedFile(historyWithName(7, QStringLiteral("old")));
    ASSERT_TRUE(writeFileAtomically(path, oldBytes));
    // The temporary file cannot be opened for writing.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".tmp")));
    const IoResult failed = writeFileAtomically(path, QByteArray("new"));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_EQ(readUsageFile(path).bytes, oldBytes);
}

TEST_F(UsageStoreTest, ALoneBackupIsRestoredAndMarkedForRewrite)
{
    const UsageHistory h = historyWithName(7, QStringLiteral("curl"));
    writeRaw(path + QStringLiteral(".bak"), sealedFile(h));
    const qint64 mutations = recorder.mutationCount;
    ASSERT_EQ(load(), priv::LoadOutcome::ok);
    EXPECT_EQ(recorder.history, h);
    EXPECT_TRUE(recorder.dirty);
    EXPECT_EQ(recorder.mutationCount, mutations + 1);
    EXPECT_EQ(logs, QStringList{QStringLiteral("[APP] [traffic-sample] recovered traffic store from .bak")});
}

TEST_F(UsageStoreTest, EveryBadPrimaryFileIsNamedThenTheBackupIsTriedThenAFreshHistoryStarts)
{
    const UsageHistory mine = historyWithName(7, QStringLiteral("curl"));
    const QByteArray good = sealedFile(mine);
    const auto sealRaw = [](const QByteArray &plain) { return aesGcmSeal(gzipCompress(plain).value(), kKey); };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString reason;
    };
    const QList<Case> cases{
        {"another key", sealedFile(mine, QByteArray(32, 'z')), QStringLiteral("cipher tag invalid")},
        {"truncated", good.left(good.size() - 5), QStringLiteral("cipher tag invalid")},
        {"shorter than the envelope", good.left(20), QStringLiteral("decode threw: FormatException")},
        {"not gzip", aesGcmSeal(QByteArray("{}"), kKey), QStringLiteral("gzip container invalid or over decompress cap")},
        {"gzip over its cap", sealRaw(QByteArray(kUsageDecompressCap + 1, ' ')),
         QStringLiteral("gzip container invalid or over decompress cap")},
        {"gzip at its cap, not JSON", sealRaw(QByteArray(kUsageDecompressCap, 'x')),
         QStringLiteral("decode threw: FormatException")},
        {"a JSON list", sealRaw(QByteArray("[1,2]")), QStringLiteral("top-level not an object")},
        {"another account", sealedFile(historyWithName(8, QStringLiteral("curl"))),
         QStringLiteral("not a usage history of this account")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deleteUsageFileSet(path);
        writeRaw(path, c.bytes);
        logs.clear();
        recorder.history.reset();
        ASSERT_EQ(load(), priv::LoadOutcome::ok);
        ASSERT_TRUE(recorder.history);
        EXPECT_EQ(recorder.history->accountId, 7);
        EXPECT_TRUE(recorder.history->days.isEmpty());
        EXPECT_EQ(logs, (QStringList{
                            QStringLiteral("[APP] [traffic-sample] primary store corrupt (") + c.reason
                                + QStringLiteral("); trying .bak"),
                            QStringLiteral("[APP] [traffic-sample] traffic store unreadable (primary+bak); starting fresh"),
                        }));
    }
    // A bad primary with a good backup takes the backup.
    writeRaw(path + QStringLiteral(".bak"), good);
    recorder.history.reset();
    ASSERT_EQ(load(), priv::LoadOutcome::ok);
    EXPECT_EQ(recorder.history, mine);
}

TEST_F(UsageStoreTest, ReadCapRefusesOneByteMoreWithoutReading)
{
    writeRaw(path, QByteArray(kUsageReadCap, 'a'));
    EXPECT_EQ(readUsageFile(path).kind, RawFileReadStatus::ok);
    writeRaw(path, QByteArray(kUsageReadCap + 1, 'a'));
    const UsageFileRead over = readUsageFile(path);
    EXPECT_EQ(over.kind, RawFileReadStatus::corrupt);
    EXPECT_TRUE(over.bytes.isEmpty());
    EXPECT_EQ(readUsageFile(path + QStringLiteral(".none")).kind, RawFileReadStatus::notFound);
}

TEST_F(UsageStoreTest, RawCapAtItsLimitEncodesAndOneByteOverIsAnErrorAfterFullDegrade)
{
    const qsizetype base = jsonSize(historyWithName(7, QString()));
    const UsageHistory atCap = historyWithName(7, QString(kUsageRawCap - base, QLatin1Char('a')));
    ASSERT_EQ(jsonSize(atCap), kUsageRawCap);
    const UsageEncodeResult fits = encode(atCap);
    ASSERT_TRUE(fits.sealed);
    EXPECT_EQ(fits.level, 0);
    EXPECT_EQ(fits.rawSize, kUsageRawCap);

    const UsageHistory over = historyWithName(7, QString(kUsageRawCap - base + 1, QLatin1Char('a')));
    // Start level 7 acts as 5.
    for (int start : {0, 7}) {
        const UsageEncodeResult failed = encode(over, start);
        EXPECT_FALSE(failed.sealed);
        EXPECT_EQ(failed.level, 0);
        EXPECT_EQ(failed.error, QStringLiteral("raw 1310721B over cap after full degrade"));
    }
}

TEST_F(UsageStoreTest, SealedCapAcceptsTheLargestFittingContentAndNotOneMore)
{
    // Random letters compress little, so the sealed size follows the name.
    QString noise;
    const QByteArray random = crypto::randomBytes(900'000);
    for (const char b : random)
        noise.append(QLatin1Char(char('A' + (uchar(b) % 52 < 26 ? uchar(b) % 26 : 32 + uchar(b) % 26))));
    const auto sealedSizeAt = [&](qsizetype n) {
        const QByteArray json = QByteArray::fromStdString(
            usageHistoryToJson(historyWithName(7, noise.left(n))).dump(-1, ' ', false));
        return gzipCompress(json).value().size() + 28;
    };
    qsizetype lo = 1, hi = noise.size();
    ASSERT_GT(sealedSizeAt(hi), kUsageSealedCap);
    while (hi - lo > 1) {
        const qsizetype mid = (lo + hi) / 2;
        (sealedSizeAt(mid) <= kUsageSealedCap ? lo : hi) = mid;
    }
    const UsageEncodeResult fits = encode(historyWithName(7, noise.left(lo)));
    ASSERT_TRUE(fits.sealed);
    EXPECT_LE(fits.sealed->size(), kUsageSealedCap);
    EXPECT_EQ(fits.level, 0);

    const UsageEncodeResult over = encode(historyWithName(7, noise.left(hi)));
    EXPECT_FALSE(over.sealed);
    EXPECT_TRUE(over.error->startsWith(QStringLiteral("cipher ")));
    EXPECT_TRUE(over.error->endsWith(QStringLiteral("B over cap after full degrade")));
}

TEST_F(UsageStoreTest, BadDocumentsAreEncodeErrors)
{
    UsageEncodeRequest request;
    request.key = key();
    request.storeJson = Json{{"v", 1}};
    EXPECT_EQ(encodeAndSealUsageHistory(request).error, QStringLiteral("storeJson missing acct"));
    request.storeJson = Json{{"v", 2}, {"acct", 7}};
    EXPECT_EQ(encodeAndSealUsageHistory(request).error, QStringLiteral("storeJson shape invalid"));
}

void setModified(const QString &path, qint64 msSinceEpoch)
{
    struct utimbuf times
    {
    };
    times.actime = times.modtime = time_t(msSinceEpoch / 1000);
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

TEST_F(UsageStoreTest, PurgeRemovesOldStoreFilesSixtyFourAtATimeAndNothingElse)
{
    const qint64 now = 1'800'000'000'000;
    const qint64 cutoff = now - kUsageRetentionMs;
    const qint64 day = 24LL * 3600 * 1000;
    ASSERT_TRUE(ensurePrivateDir(dir));
    for (int i = 0; i < 100; ++i) {
        const QString f = dir + QStringLiteral("/u%1.bin%2").arg(i).arg(i % 3 == 0 ? ".bak" : i % 3 == 1 ? ".tmp" : "");
        writeRaw(f, "x");
        setModified(f, now - 91 * day);
    }
    ASSERT_TRUE(purgeOldUsageFiles(dir, cutoff));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 36);
    ASSERT_TRUE(purgeOldUsageFiles(dir, cutoff));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 0);

    const QStringList kept{QStringLiteral("u7.bin"), QStringLiteral("readme.txt"), QStringLiteral("u1\u0661.bin")};
    for (const QString &name : kept)
        writeRaw(dir + QLatin1Char('/') + name, "x");
    setModified(dir + QStringLiteral("/u7.bin"), now - 89 * day);
    setModified(dir + QStringLiteral("/readme.txt"), now - 91 * day);
    setModified(dir + QStringLiteral("/u1\u0661.bin"), now - 91 * day);
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/u45.bin")));
    writeRaw(dir + QStringLiteral("/u31.bin.bak"), "x");
    setModified(dir + QStringLiteral("/u31.bin.bak"), now - 91 * day);
    ASSERT_TRUE(purgeOldUsageFiles(dir, cutoff));
    QStringList left = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    left.sort();
    QStringList expected = kept + QStringList{QStringLiteral("u45.bin")};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(logs.isEmpty());
    // A missing directory is nothing to do.
    EXPECT_TRUE(purgeOldUsageFiles(dir + QStringLiteral("/none"), cutoff));
}

TEST_F(UsageStoreTest, DeletingTheStoreRemovesALinkNotItsTarget)
{
    EXPECT_EQ(runTask(deleteUsageStoreDir(dir)).value(), true);

    const QString elsewhere = root.file(QStringLiteral("elsewhere"));
    writeRaw(elsewhere + QStringLiteral("/keep.txt"), "x");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(dir).absolutePath()));
    ASSERT_TRUE(QFile::link(elsewhere, dir));
    const Expected<bool, QString> removed = runTask(deleteUsageStoreDir(dir));
    ASSERT_TRUE(removed.hasValue());
    EXPECT_TRUE(removed.value());
    EXPECT_FALSE(QFileInfo(dir).isSymLink());
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/keep.txt")));

    writeRaw(path, "x");
    writeRaw(path + QStringLiteral(".bak"), "x");
    EXPECT_TRUE(usageFileSetExists(path));
    EXPECT_EQ(runTask(deleteUsageStoreDir(dir)).value(), true);
    EXPECT_FALSE(QFileInfo::exists(dir));
}

} // namespace
