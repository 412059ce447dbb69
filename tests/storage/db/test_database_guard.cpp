/*
 * Puts sound, damaged, foreign and newer database files in place and checks what opening the app
 * database does with them. A header probe judges the file before it is opened: an unusable one is
 * renamed with an ".incompatible-" stamp and a fresh schema takes its place, while one that cannot
 * be read is left alone and reported. A marker file next to the database carries a request to move
 * it over to the next open. The probe can be replaced, which lets tests count the calls or feign a
 * result, and a fake clock makes the stamps predictable.
 */
#include "storage/db/app_database.h"
#include "storage/db/database_guard.h"

#include "models/records/app_log.h"
#include "models/state/startup_stage_record.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Builds the first 64 bytes of an SQLite file, just enough to reach the end of the user version.
// That field is stored big-endian at offset 60, so version 1 gives the bytes 0, 0, 0, 1.
QByteArray sqliteHeader(quint32 userVersion)
{
    QByteArray h(64, '\0');
    // The length is given because the signature's 16th byte is a NUL, which a plain string
    // conversion would drop.
    h.replace(0, 16, QByteArray("SQLite format 3\0", 16));
    for (int i = 0; i < 4; ++i)
        h[60 + i] = char((userVersion >> (24 - 8 * i)) & 0xff);
    return h;
}

// A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
// recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A real database at a given user version, with the app's schema when the
// version is this build's, and a table of its own to recognise it by.
void makeDatabase(const QString &path, int userVersion)
{
    auto c = SqliteConnection::open(path);
    // Other versions get no app schema, just the table below.
    if (userVersion == kDatabaseSchemaVersion)
        createDatabaseSchema(*c);
    c->exec("CREATE TABLE keep (x INTEGER)");
    c->setUserVersion(userVersion);
}

class DatabaseGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs << l.payload; });
        QDir().mkpath(dataDir());
    }
    // The sink holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { setAppLogListSink({}); }

    QString dbPath() const { return databaseFilePath(); }
    QString dataDir() const { return QFileInfo(dbPath()).absolutePath(); }
    QString dataFile(const QString &name) const { return QDir(dataDir()).filePath(name); }
    QStringList dirEntries() const { return QDir(dataDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QStringList quarantined() const { return dirEntries().filter(".incompatible-"); }
    bool logged(const QString &part) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const QString &l) { return l.contains(part); });
    }
    // Opens the database as the app would, through its first statement.
    DbResult<QList<Profile>> openAndRead(HeaderProbeFunction probe = probeSqliteHeader)
    {
        // The database lives for one call, so each call acts like a separate launch that finds the
        // files the last one left.
        AppDatabase db(dbPath(), std::move(probe));
        return runTask(db.profileAccessor().watchProfilesQuery().get());
    }

    // Supplies the time used in the stamps, so a test can compute the expected file name from
    // clock->nowMs().
    bw::test::ScopedFakeClock clock;
    bw::test::TempAppRoot root;
    QStringList logs;
};

} // namespace

TEST_F(DatabaseGuardTest, UnusableFilesAreMovedAsideAndReplacedByAFreshSchema)
{
    struct Case
    {
        const char *name;
        std::function<void(const QString &)> make;
        QString reason; // empty: the file is kept
    };
    // The 40 bytes hold the full signature but end before the version at offset 60, so they count
    // as truncated. Version 0 is below this build's version and is kept and brought up to 1, while
    // 2 is above it and is moved aside.
    const QList<Case> cases{
        {"missing", [](const QString &) {}, {}},
        {"empty", [](const QString &p) { writeFile(p, {}); }, "truncated"},
        {"40 bytes", [](const QString &p) { writeFile(p, sqliteHeader(1).left(40)); }, "truncated"},
        {"other bytes", [](const QString &p) { writeFile(p, QByteArray(64, 'x')); }, "notSqlite"},
        {"version 0", [](const QString &p) { makeDatabase(p, 0); }, {}},
        {"version 1", [](const QString &p) { makeDatabase(p, 1); }, {}},
        {"version 2", [](const QString &p) { makeDatabase(p, 2); }, "higher_2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous round left, since its quarantined copy would spoil the count
        // below.
        QDir(dataDir()).removeRecursively();
        QDir().mkpath(dataDir());
        logs.clear();
        c.make(dbPath());
        // Starts from a different stage, so that finding openDatabase afterwards shows the open
        // itself set it.
        setCurrentStartupStage(StartupStage::configMigration);

        const auto read = openAndRead();
        ASSERT_TRUE(read.hasValue()) << read.error().message.toStdString();
        EXPECT_EQ(currentStartupStage(), StartupStage::openDatabase);
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(quarantined().isEmpty());
        } else {
            EXPECT_EQ(quarantined().size(), 1);
            // The log line may arrive after the read has returned, so it is waited for.
            ASSERT_TRUE(waitUntil([&] { return logged("(reason=" + c.reason + ", codeVer=1)"); }));
        }
        auto reopened = SqliteConnection::open(dbPath());
        EXPECT_EQ(reopened->userVersion(), 1);
    }
}

TEST_F(DatabaseGuardTest, PendingMarkerMovesTheDatabaseAndItsCompanionsUnderOneStamp)
{
    // The database is sound and of the right version, so the marker alone can cause the move.
    makeDatabase(dbPath(), 1);
    writeFile(dbPath() + "-wal", "w");
    writeFile(dbPath() + "-shm", "s");
    // The first word of the marker becomes part of the logged reason, here
    // pending_unknown_migration.
    writeFile(dbPath() + ".quarantine-pending", "unknown_migration from=2 to=1 at=x");

    ASSERT_TRUE(openAndRead().hasValue());
    const QString stamp = QString::number(clock->nowMs());
    // The entries are sorted by name, and "-" comes before ".", which puts the two companions
    // ahead of the database.
    EXPECT_EQ(quarantined(), (QStringList{"database.sqlite-shm.incompatible-" + stamp,
                                          "database.sqlite-wal.incompatible-" + stamp,
                                          "database.sqlite.incompatible-" + stamp}));
    // A marker left behind would have the next open move the fresh database aside as well.
    EXPECT_FALSE(QFile::exists(dbPath() + ".quarantine-pending"));
    ASSERT_TRUE(waitUntil([&] { return logged("(reason=pending_unknown_migration, codeVer=1)"); }));
}

TEST_F(DatabaseGuardTest, MarkerWithoutDatabaseIsOnlyDeleted)
{
    writeFile(dbPath() + ".quarantine-pending", "x");
    int probes = 0;
    ASSERT_TRUE(openAndRead([&](const QString &p) {
                    ++probes;
                    return probeSqliteHeader(p);
                }).hasValue());
    // There is no database file to judge, so the probe is not called.
    EXPECT_EQ(probes, 0);
    EXPECT_TRUE(quarantined().isEmpty());
    EXPECT_FALSE(QFile::exists(dbPath() + ".quarantine-pending"));
}

TEST_F(DatabaseGuardTest, SweepDeletesOnlyCopiesOlderThanSevenDays)
{
    const qint64 now = clock->nowMs();
    // The first two are eight days old and have to go. The others stay for one reason each: six
    // days is too recent, "abc" is not a time, and the last belongs to another file name.
    const QStringList names{
        "database.sqlite.incompatible-" + QString::number(now - 8 * kDayMs),
        "database.sqlite-wal.incompatible-" + QString::number(now - 8 * kDayMs),
        "database.sqlite.incompatible-" + QString::number(now - 6 * kDayMs),
        "database.sqlite.incompatible-abc",
        "other.sqlite.incompatible-" + QString::number(now - 8 * kDayMs),
    };
    for (const QString &n : names)
        writeFile(dataFile(n), "x");

    ASSERT_TRUE(openAndRead().hasValue());
    // The read does not wait for the sweep. The files that must stay are checked after both
    // deletions were seen, when the sweep has demonstrably run.
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(dataFile(names[0])); }));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(dataFile(names[1])); }));
    for (int i = 2; i < names.size(); ++i)
        EXPECT_TRUE(QFile::exists(dataFile(names[i]))) << names[i].toStdString();
}

TEST_F(DatabaseGuardTest, AnUnreadableFileIsRetriedAndReportedButNeverMoved)
{
    // A directory where the file should be cannot be read, whoever runs this.
    QDir().mkpath(dbPath());
    std::atomic<int> probes = 0;
    const auto counting = [&](const QString &p) {
        ++probes;
        return probeSqliteHeader(p);
    };
    AppDatabase db(dbPath(), counting);
    const auto first = runTask(db.profileAccessor().watchProfilesQuery().get());
    ASSERT_FALSE(first.hasValue());
    EXPECT_EQ(first.error().kind, DatabaseErrorKind::unreadable);
    // One probe and one retry, after which the open gives up.
    EXPECT_EQ(probes.load(), 2);
    EXPECT_TRUE(quarantined().isEmpty());
    EXPECT_TRUE(QFileInfo(dbPath()).isDir());

    // Once the cause is gone, the next statement opens the user's file.
    QDir(dbPath()).removeRecursively();
    makeDatabase(dbPath(), 1);
    const auto second = runTask(db.profileAccessor().watchProfilesQuery().get());
    EXPECT_TRUE(second.hasValue());
    // The failed open is not remembered: the same database object probes again, and this time one
    // call is enough, which makes 2 + 1.
    EXPECT_EQ(probes.load(), 3);
    auto c = SqliteConnection::open(dbPath());
    // The table "keep" is not part of the app's schema, so finding it proves that the file was
    // opened and not replaced.
    EXPECT_EQ(c->query("SELECT count(*) FROM sqlite_master WHERE name = 'keep'").first().first(),
              SqlValue(qint64(1)));
}

TEST_F(DatabaseGuardTest, APassingReadErrorCostsNothing)
{
    makeDatabase(dbPath(), 1);
    std::atomic<int> probes = 0;
    // Feigns a read error on the first call and passes the second to the real probe, which finds a
    // sound file.
    ASSERT_TRUE(openAndRead([&](const QString &p) {
                    if (++probes == 1)
                        return SqliteHeaderProbe{SqliteHeaderProbeStatus::ioError, std::nullopt,
                                                 QStringLiteral("Resource busy")};
                    return probeSqliteHeader(p);
                }).hasValue());
    EXPECT_EQ(probes.load(), 2);
    EXPECT_TRUE(quarantined().isEmpty());
}

TEST_F(DatabaseGuardTest, AnUndeclaredVersionChangeFailsTheOpenAndAsksForQuarantine)
{
    // The guard passed the file (say it could not move it), so the version
    // check of the open itself meets version 5.
    makeDatabase(dbPath(), 5);
    // Claims version 1 for a file at version 5, which gets it past the guard.
    const auto blind = [](const QString &) {
        return SqliteHeaderProbe{SqliteHeaderProbeStatus::ok, 1u, std::nullopt};
    };
    const auto read = openAndRead(blind);
    ASSERT_FALSE(read.hasValue());
    EXPECT_EQ(read.error().kind, DatabaseErrorKind::versionChange);
    EXPECT_TRUE(read.error().message.contains("scheduled for quarantine"));
    QFile marker(dbPath() + ".quarantine-pending");
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    // The marker names the file's version, then the one this build expects, then the fake clock's
    // time.
    EXPECT_TRUE(marker.readAll().startsWith("unknown_migration from=5 to=1 at=2026-01-01T"));
    marker.close();

    // The next launch moves the file aside and starts afresh.
    ASSERT_TRUE(openAndRead().hasValue());
    EXPECT_EQ(quarantined().size(), 1);
}
