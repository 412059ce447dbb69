// Whichever code is first to create a data directory, the directory ends up
// 0700 and every file in it 0600, under the common umask of 022.

#include "models/records/runtime_log_file.h"
#include "platform/json_file_preferences.h"
#include "platform/paths.h"
#include "storage/db/app_database.h"
#include "storage/db/database_schema.h"
#include "storage/files/managed_temp.h"
#include "storage/files/vault_file_ops.h"
#include "storage/vault/profile_files.h"

#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace bw;
using bw::test::runTask;

namespace {

// One way of creating data, run as one test. It works on an empty root, and made guards against a
// creator that fails quietly and leaves nothing to check.
struct Creator
{
    const char *name;
    // Creates what it creates under the root; what it returns is kept alive
    // until the modes were checked (an open connection keeps its companions).
    std::function<std::shared_ptr<void>(const bw::test::TempAppRoot &)> create;
    // Relative to the root: entries that must be there afterwards.
    QStringList made;
};

// For creators whose files stay in place without an open owner.
std::shared_ptr<void> nothing()
{
    return {};
}

// The database, then a second connection in WAL mode whose companions
// ("-wal", "-shm") are made by SQLite itself.
std::shared_ptr<void> openDatabase()
{
    auto db = std::make_shared<AppDatabase>();
    // Running a query to its end makes sure that the database is there before the second
    // connection opens the same path.
    EXPECT_TRUE(runTask(db->profileAccessor().watchProfilesQuery().get()).hasValue());
    auto wal = std::shared_ptr<SqliteConnection>(SqliteConnection::open(db->path()));
    wal->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    wal->exec(QStringLiteral("CREATE TABLE probe (x INTEGER)"));
    // Both connections are kept in one type-erased pointer. SQLite removes the companions when the
    // last connection closes cleanly, so dropping them here would leave nothing to check.
    return std::make_shared<std::pair<std::shared_ptr<AppDatabase>, std::shared_ptr<SqliteConnection>>>(db, wal);
}

const Creator kCreators[] = {
    {"database", [](const auto &) { return openDatabase(); },
     {"support/database.sqlite", "support/database.sqlite-wal", "support/database.sqlite-shm"}},
    {"database after a run that left them open to others",
     [](const bw::test::TempAppRoot &root) {
         // The result is dropped at once, which closes both connections. The companion file may go
         // with them, so an empty one is made by hand below.
         openDatabase();
         QFile wal(root.file("support/database.sqlite-wal"));
         EXPECT_TRUE(wal.open(QIODevice::WriteOnly));
         wal.close();
         // Directory and files are opened to others on purpose: the next start has to tighten what
         // already exists, not only what it creates.
         EXPECT_EQ(::chmod(QFile::encodeName(root.file("support")).constData(), 0755), 0);
         for (const char *file : {"support/database.sqlite", "support/database.sqlite-wal"})
             EXPECT_EQ(::chmod(QFile::encodeName(root.file(file)).constData(), 0644), 0);
         auto db = std::make_shared<AppDatabase>();
         EXPECT_TRUE(runTask(db->profileAccessor().watchProfilesQuery().get()).hasValue());
         return std::shared_ptr<void>(db);
     },
     {"support/database.sqlite", "support/database.sqlite-wal"}},
    {"database that cannot be used and is moved aside",
     [](const bw::test::TempAppRoot &root) {
         EXPECT_TRUE(QDir().mkpath(root.file("support")));
         QFile old(root.file("support/database.sqlite"));
         EXPECT_TRUE(old.open(QIODevice::WriteOnly));
         // A hundred letters are no SQLite header, so the file cannot be opened as a database. The
         // copy moved aside is not listed in made, but the walk over the tree still checks its
         // mode.
         old.write(QByteArray(100, 'x'));
         old.close();
         EXPECT_EQ(::chmod(QFile::encodeName(old.fileName()).constData(), 0644), 0);
         auto db = std::make_shared<AppDatabase>();
         EXPECT_TRUE(runTask(db->profileAccessor().watchProfilesQuery().get()).hasValue());
         return std::shared_ptr<void>(db);
     },
     {"support/database.sqlite"}},
    {"profile file",
     [](const auto &) {
         // The task's result is not looked at here; the entry in made shows whether the file was
         // written.
         runTask(writeProfileFileAtomically(profileBinPath(1), "sealed"));
         return nothing();
     },
     {"support/profiles/1.bin"}},
    {"preferences",
     [](const auto &) {
         JsonFilePreferences prefs;
         EXPECT_TRUE(prefs.setString(QStringLiteral("k"), QStringLiteral("v")));
         return nothing();
     },
     {"support/preferences.json"}},
    {"runtime log",
     [](const auto &) {
         // The log object is shared by the process, so it is reset before use to take up this root
         // and again afterwards so that it does not keep it.
         resetRuntimeLogFileForTesting();
         runtimeLogFile().enqueueRuntimeLogLine(QStringLiteral("line"));
         // Lines are only queued until now; the flush puts them on disk before the sink is closed.
         runtimeLogFile().flushRuntimeLogNow();
         runtimeLogFile().closeLogSink();
         resetRuntimeLogFileForTesting();
         return nothing();
     },
     {"support/runtime_logs/runtime.log"}},
    {"managed temporary file",
     [](const auto &) {
         const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
         const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
         // Without a runtime directory the file goes to the system temp, which lies inside the
         // test root and is therefore walked. The variable and the state are restored below.
         qunsetenv("XDG_RUNTIME_DIR");
         resetManagedTempForTesting();
         const QString file = allocateManagedTempConfigPath();
         runTask(writeManagedTempBounded(file, "document"));
         if (had)
             qputenv("XDG_RUNTIME_DIR", saved);
         resetManagedTempForTesting();
         return nothing();
     },
     {"tmp/brindlewave-transient-yaml"}},
    {"vault write with its parents",
     [](const bw::test::TempAppRoot &root) {
         EXPECT_TRUE(runTask(vaultFileOps().write(root.file("support/pack.bin"), "pack",
                                                  FileWriteMode::createOrTruncate, true)));
         return nothing();
     },
     {"support/pack.bin"}},
    {"private replace",
     [](const auto &) {
         // No database is opened here, so the replace itself has to create the directory around
         // its target.
         EXPECT_TRUE(atomicReplace(quarantineMarkerPath(databaseFilePath()), "marker"));
         return nothing();
     },
     {"support/database.sqlite.quarantine-pending"}},
};

// GoogleTest finds this by argument type; without it a failing parameter would be shown as raw
// bytes.
void PrintTo(const Creator &creator, std::ostream *out)
{
    *out << creator.name;
}

class PrivateDataDirs : public ::testing::TestWithParam<Creator>
{
protected:
    // umask returns the mask it replaces, which is saved because the setting holds for the whole
    // process. Under 022 plain calls give 0755 and 0644, so the wanted modes appear only if the
    // code asks for them.
    PrivateDataDirs() : m_savedMask(::umask(022)) {}
    ~PrivateDataDirs() override { ::umask(m_savedMask); }

private:
    mode_t m_savedMask;
};

TEST_P(PrivateDataDirs, LeaveDirectoriesOwnerOnlyAndFilesOwnerReadWrite)
{
    const Creator &creator = GetParam();
    bw::test::TempAppRoot root;
    // Holds open connections through the walk. Declared after root, it is destroyed first, so
    // files are closed before their directory goes.
    std::shared_ptr<void> alive = creator.create(root);
    for (const QString &entry : creator.made)
        EXPECT_TRUE(QFileInfo::exists(root.file(entry))) << entry.toStdString();

    int seen = 0;
    // Hidden and system entries are included so that dot files and broken links are checked too.
    // The root itself is not visited.
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st{};
        // Without following links, so a symlink would be held to the file mode and fail.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
        EXPECT_EQ(st.st_mode & 0777, wanted) << path.toStdString();
        ++seen;
    }
    // Directories count as well: the profile file alone gives at least three entries for one in
    // made. A walk that found nothing would otherwise pass.
    EXPECT_GE(seen, creator.made.size());
}

// Test names may hold only letters, digits and underscores, so other characters are replaced; the
// names must still differ after that. The cast is needed because isalnum is undefined for negative
// values.
INSTANTIATE_TEST_SUITE_P(Creators, PrivateDataDirs, ::testing::ValuesIn(kCreators),
                         [](const ::testing::TestParamInfo<Creator> &info) {
                             std::string name;
                             for (const char *c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
