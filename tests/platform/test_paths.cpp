/*
 * Exercises the path and file helpers on real files below a temporary root, which the file tests
 * create before anything else. The helpers answer with a result holding ok and, after a failure,
 * an error text; the tests compare that answer with what is really on disk, such as mode bits,
 * content and leftover files. Permissions are tested by loosening a mode with chmod and calling
 * the helper again. The last test touches no files and drives the install roots through
 * environment variables instead.
 */
#include "platform/install_roots.h"
#include "platform/paths.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace bw;

namespace {

// Uses lstat, so a symlink would be described itself and not its target. The mask drops the file
// type: an st_mode of 0100600 comes out as 0600.
mode_t modeOf(const QString &path)
{
    struct stat st{};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

} // namespace

TEST(Paths, EveryDirectoryLiesUnderTheTestRoot)
{
    test::TempAppRoot root;
    for (const QString &dir : {Paths::appSupportDir(), Paths::tempDir(), Paths::downloadsDir(), Paths::cacheDir(),
                               Paths::applicationsDir(), Paths::userApplicationsDir(), Paths::volumesDir()})
        EXPECT_TRUE(dir.startsWith(root.path())) << dir.toStdString();
}

TEST(Paths, PrivateDirIsCreatedOwnerOnlyAndSymlinksAreRefused)
{
    test::TempAppRoot root;
    // Neither a nor b exists yet, so the call has to make the parents as well.
    const QString dir = root.file(QStringLiteral("a/b/private"));
    ASSERT_TRUE(ensurePrivateDir(dir).ok);
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_TRUE(checkPrivateDir(dir).ok);

    // A loosened directory is tightened again; a check alone reports it.
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    EXPECT_FALSE(checkPrivateDir(dir).ok);
    ASSERT_TRUE(ensurePrivateDir(dir).ok);
    EXPECT_EQ(modeOf(dir), 0700u);

    // The directory behind the link has just passed with 0700, so the refusal can only come from
    // the link itself.
    const QString link = root.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(dir, link));
    EXPECT_FALSE(ensurePrivateDir(link).ok);
    EXPECT_FALSE(checkPrivateDir(link).ok);
}

TEST(Paths, NewPrivateFileIsExclusiveAndOwnerOnly)
{
    test::TempAppRoot root;
    const QString path = root.file(QStringLiteral("secret.bin"));
    ASSERT_TRUE(writeNewPrivateFile(path, "abc").ok);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(readAll(path), QByteArray("abc"));
    // The name is taken now, so the second write must fail and leave the first content in place.
    const IoResult again = writeNewPrivateFile(path, "xyz");
    EXPECT_FALSE(again.ok);
    EXPECT_FALSE(again.error.isEmpty());
    EXPECT_EQ(readAll(path), QByteArray("abc"));

    // Never follows a planted symlink.
    const QString target = root.file(QStringLiteral("target"));
    // The target does not exist, so the link dangles. A write that followed it would create the
    // target, which the last check would notice.
    const QString link = root.file(QStringLiteral("planted"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(writeNewPrivateFile(link, "x").ok);
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST(Paths, AtomicReplaceLeavesEitherOldOrNewAndNoTempFiles)
{
    test::TempAppRoot root;
    const QString path = root.file(QStringLiteral("dir/prefs.json"));
    ASSERT_TRUE(atomicReplace(path, "one").ok);
    ASSERT_TRUE(atomicReplace(path, "two").ok);
    EXPECT_EQ(readAll(path), QByteArray("two"));
    EXPECT_EQ(modeOf(path), 0600u);
    // Hidden entries are counted too, so a leftover temporary file with a leading dot would raise
    // the count above the one expected file.
    EXPECT_EQ(QDir(root.file(QStringLiteral("dir"))).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A target that cannot be replaced keeps the old content and says why.
    const QString blocked = root.file(QStringLiteral("blocked"));
    // A plain file cannot be renamed over a directory, so this replacement fails for every user,
    // whatever their rights.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/child")));
    const IoResult r = atomicReplace(blocked, "x");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

TEST(Paths, PrivateFileIsMadeOrNarrowedButNeverThroughASymlink)
{
    test::TempAppRoot root;
    const QString path = root.file(QStringLiteral("data/db"));
    ASSERT_TRUE(ensurePrivateFile(path).ok);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(root.file(QStringLiteral("data"))), 0700u);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ASSERT_TRUE(ensurePrivateFile(path).ok);
    EXPECT_EQ(modeOf(path), 0600u);

    // Without createMissing a missing file stays missing.
    const QString companion = path + QStringLiteral("-wal");
    EXPECT_TRUE(ensurePrivateFile(companion, false).ok);
    EXPECT_FALSE(QFileInfo::exists(companion));

    // The target starts at 0644, so a change made through the link would show up as a narrower
    // mode.
    const QString target = root.file(QStringLiteral("target"));
    ASSERT_TRUE(writeNewPrivateFile(target, "x").ok);
    ::chmod(QFile::encodeName(target).constData(), 0644);
    const QString link = root.file(QStringLiteral("data/planted"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(ensurePrivateFile(link).ok);
    EXPECT_EQ(modeOf(target), 0644u);
}

TEST(Paths, InstallRootsFollowTheirSettingsOrThePlatformFolders)
{
    // A null result means the variable was unset, while an empty one means it was set to nothing;
    // the restore at the end needs that difference.
    const QByteArray saved = qgetenv(kApplicationsDirEnvironmentVariable);
    qputenv(kApplicationsDirEnvironmentVariable, "/srv/stand-in/Applications");
    qunsetenv(kVolumesDirEnvironmentVariable);
    const InstallRoots roots = installRootsFromEnvironment();
    EXPECT_EQ(roots.applicationsDir, QStringLiteral("/srv/stand-in/Applications"));
    EXPECT_EQ(roots.volumesDir, QStringLiteral("/Volumes"));
    if (saved.isNull())
        qunsetenv(kApplicationsDirEnvironmentVariable);
    else
        qputenv(kApplicationsDirEnvironmentVariable, saved);
}
