/*
 * Checks how sealed profile files are written and read back, on real files under a temporary app
 * root. Documents are sealed with a fixed key, stored through the atomic writer or put down by
 * hand, then read through the store's own reader and decrypted, so the tests compare plain text
 * rather than ciphertext. Interrupted writes come from a crash hook that stops the writer at a
 * chosen step; the tests then look at which document survives and which files are left beside it.
 */
#include "storage/vault/profile_files.h"
#include "storage/vault/sealed_blob.h"
#include "storage/files/storage_error.h"
#include "storage/storage_test_support.h"
#include "storage/vault_test_support.h"
#include "platform/paths.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace bw {
namespace {

using test::runTask;

const QByteArray kKey = QByteArray(32, '\x33');

class ProfileFiles : public ::testing::Test
{
protected:
    QStringList names() const { return QDir(profilesDirPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // The document stored for the profile, as the read side would get it.
    QByteArray storedDocument(const QString &path) const
    {
        // The reader gets its own copy of the key and may find nothing. The two marker texts keep
        // "no usable file" apart from "a file was returned but does not decrypt".
        auto stored = runTask(readStoredProfileCipher(path, SecretBytes::copyOf(kKey)));
        if (!stored)
            return "<none>";
        auto opened = decryptConfigBlob(stored->cipher, kKey);
        return opened ? *opened : QByteArray("<unreadable>");
    }

    test::TempAppRoot root;
    test::LogCapture log;
};

TEST_F(ProfileFiles, PathsLieInTheProfilesDirectory)
{
    const QString dir = Paths::appSupportDir() + QStringLiteral("/profiles");
    EXPECT_TRUE(dir.startsWith(root.path()));
    EXPECT_EQ(profilesDirPath(), dir);
    EXPECT_EQ(profileBinPath(42), dir + QStringLiteral("/42.bin"));
    EXPECT_EQ(profileRawBinPath(42), dir + QStringLiteral("/42.raw.bin"));
    EXPECT_EQ(profileYamlPath(42), dir + QStringLiteral("/42.yaml"));
}

TEST_F(ProfileFiles, AReplaceLeavesOnlyTheNewFile)
{
    const QString path = profileBinPath(1);
    runTask(writeProfileFileAtomically(path, aesGcmSeal("first", kKey)));
    EXPECT_EQ(names(), QStringList{QStringLiteral("1.bin")});
    runTask(writeProfileFileAtomically(path, aesGcmSeal("second", kKey)));
    // The listing includes hidden files and is compared as a whole, so a leftover .tmp or .bak
    // would fail here.
    EXPECT_EQ(names(), QStringList{QStringLiteral("1.bin")});
    EXPECT_EQ(storedDocument(path), QByteArray("second"));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProfileFiles, ACrashAtAnyStepLeavesAReadableProfile)
{
    const ProfileWriteStep steps[] = {ProfileWriteStep::tempWritten, ProfileWriteStep::backupKept,
                                      ProfileWriteStep::replaced, ProfileWriteStep::backupRemoved};
    for (ProfileWriteStep step : steps) {
        SCOPED_TRACE(int(step));
        const QString path = profileBinPath(2);
        runTask(writeProfileFileAtomically(path, aesGcmSeal("old", kKey)));
        {
            // The hook returns false at the chosen step, which makes the write fail there. Its
            // scope must end before the cleanup save below, or that save would be stopped too.
            const ScopedOverride crashAt(profileWriteCrashHook(),
                                         [step](ProfileWriteStep at, const QString &) { return at != step; });
            EXPECT_TRUE(runTask(test::failureOf(writeProfileFileAtomically(path, aesGcmSeal("new", kKey)))));
        }
        // The main file itself is never missing, whatever was left beside it.
        EXPECT_TRUE(QFile::exists(path));
        const QByteArray stored = storedDocument(path);
        EXPECT_TRUE(stored == "old" || stored == "new") << stored.toStdString();
        // The new file takes over between backupKept and replaced: a stop at the first two steps
        // still reads "old", a stop at the last two reads "new".
        EXPECT_EQ(stored, step == ProfileWriteStep::tempWritten || step == ProfileWriteStep::backupKept
                              ? QByteArray("old")
                              : QByteArray("new"));

        // The next save cleans up whatever the crash left.
        runTask(writeProfileFileAtomically(path, aesGcmSeal("next", kKey)));
        EXPECT_EQ(names(), QStringList{QStringLiteral("2.bin")});
        EXPECT_EQ(storedDocument(path), QByteArray("next"));
    }
}

TEST_F(ProfileFiles, ABackupWithoutItsMainFileIsReadWhenItOpens)
{
    const QString path = profileBinPath(3);
    // QFile does not create missing directories, so the folder must exist before put() is used.
    ASSERT_TRUE(QDir().mkpath(profilesDirPath()));
    // ASSERT_TRUE returns from this lambda alone; the test body carries on after a failed open.
    auto put = [](const QString &file, const QByteArray &bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };

    EXPECT_EQ(storedDocument(path), QByteArray("<none>"));

    // What a writer that renames the main file away first leaves after a
    // crash between its two renames.
    put(path + QStringLiteral(".bak"), aesGcmSeal("previous", kKey));
    // Just the first 20 bytes of a sealed blob, like a temp file cut off in mid-write. It cannot
    // be opened, so the document has to come from the backup.
    put(path + QStringLiteral(".tmp"), aesGcmSeal("half", kKey).left(20));
    const auto stored = runTask(readStoredProfileCipher(path, SecretBytes::copyOf(kKey)));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->fromBackup);
    EXPECT_EQ(stored->path, path + QStringLiteral(".bak"));
    EXPECT_EQ(storedDocument(path), QByteArray("previous"));

    // A backup that does not open is not used.
    put(path + QStringLiteral(".bak"), aesGcmSeal("previous", QByteArray(32, '\x01')));
    EXPECT_EQ(storedDocument(path), QByteArray("<none>"));
    EXPECT_GE(log.count(QStringLiteral(".bak 打不开")), 1);

    // A write then takes the path over as a first write.
    runTask(writeProfileFileAtomically(path, aesGcmSeal("fresh", kKey)));
    EXPECT_EQ(storedDocument(path), QByteArray("fresh"));
    // The truncated temp file put down above does not block the write and is gone after it.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
}

TEST_F(ProfileFiles, AFailedWriteKeepsTheOldFile)
{
    const QString path = profileBinPath(4);
    runTask(writeProfileFileAtomically(path, aesGcmSeal("old", kKey)));
    // Something that cannot be opened as a file where the temp file goes.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".tmp")));
    // A directory at the .tmp path makes the open fail before the main file is touched. The
    // system's own error text becomes part of the message.
    const std::optional<QString> failure = runTask(test::failureOf(writeProfileFileAtomically(path, aesGcmSeal("new", kKey))));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith(QStringLiteral("cannot create ") + path + QStringLiteral(".tmp: Is a directory")))
        << failure->toStdString();
    EXPECT_EQ(storedDocument(path), QByteArray("old"));
}

} // namespace
} // namespace bw
