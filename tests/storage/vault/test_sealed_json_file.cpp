/*
 * Saves and reads sealed JSON files and checks what is left on disk after a crash, a bad file or a
 * failed read. Saves go to the real file system, and faults come from a SealedFileOps wrapper that
 * a test installs for one scope and that stops making changes after a set count. Once the wrapper
 * is out of scope, a read plays the part of the next start. The remaining tests put chosen bytes
 * on disk and look at which files survive a read.
 */
#include "storage/vault/sealed_json_file.h"

#include "platform/crypto.h"
#include "storage/files/sealed_file_ops.h"
#include "storage/vault/sealed_blob.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

using namespace bw;

namespace {

// The real file system until a given number of changes went through; every
// change after that is lost, as when the machine stops at that point.
class CrashingFileOps final : public SealedFileOps
{
public:
    explicit CrashingFileOps(int changesBeforeCrash) : m_left(changesBeforeCrash) {}
    bool failReads = false;
    // Turns true once a change has been refused, not when the allowance is merely used up. A save
    // of exactly as many steps as allowed therefore counts as complete.
    bool crashed() const { return m_left < 0; }

    bool exists(const QString &path) override { return m_real.exists(path); }
    Expected<QByteArray, QString> read(const QString &path) override
    {
        // Fails the read itself while exists and listFiles still answer, so the file is seen but
        // its bytes are not.
        if (failReads)
            return unexpected(QStringLiteral("read refused"));
        return m_real.read(path);
    }
    IoResult writeSynced(const QString &path, const QByteArray &bytes) override
    {
        return change() ? m_real.writeSynced(path, bytes) : IoResult::failure("crashed");
    }
    IoResult rename(const QString &from, const QString &to) override
    {
        return change() ? m_real.rename(from, to) : IoResult::failure("crashed");
    }
    FileRemoveResult remove(const QString &path) override
    {
        return change() ? m_real.remove(path) : FileRemoveResult{EIO, "crashed"};
    }
    Expected<QStringList, QString> listFiles(const QString &dir) override { return m_real.listFiles(dir); }

private:
    // Each write, rename or remove takes one from the allowance. With 2 allowed, the calls see 1,
    // 0 and -1: two go through, and the third and all later ones fail.
    bool change() { return --m_left >= 0; }
    std::atomic<int> m_left;
    PosixSealedFileOps m_real;
};

class SealedJsonFileTest : public ::testing::Test
{
protected:
    QString path() const { return root.file("profiles/node.bin"); }
    static Json value(int n) { return Json{{"n", n}}; }
    void writeRaw(const QString &file, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    test::TempAppRoot root;
    QByteArray key = crypto::randomBytes(32);
};

TEST_F(SealedJsonFileTest, ACrashAtAnyStepLeavesTheOldOrTheNewValue)
{
    for (int changes = 0; changes <= 5; ++changes) {
        SCOPED_TRACE(changes);
        // Companions from the previous round would let a read recover a value this round never
        // wrote.
        for (const QString &suffix : {QString(), QStringLiteral(".tmp"), QStringLiteral(".bak")})
            QFile::remove(path() + suffix);
        // The old value is saved before the wrapper is installed, so it is complete in every
        // round.
        ASSERT_TRUE(writeEncryptedJsonAtomicNow(value(1), key, path()));
        CrashingFileOps crashing(changes);
        {
            // The inner block ends the override, so the read below can rename and delete again
            // like a restarted program.
            const ScopedOverride use(installedSealedFileOps(), &crashing);
            (void)writeEncryptedJsonAtomicNow(value(2), key, path());
        }
        const auto read = readEncryptedJsonWithBackupNow(key, path());
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(*read == value(1) || *read == value(2)) << read->dump();
        EXPECT_TRUE(QFile::exists(path())) << "a lone backup is moved back";
        // If no change was refused, the save ran to its end, and the old value is no longer
        // acceptable.
        if (!crashing.crashed())
            EXPECT_EQ(*read, value(2));
    }
}

TEST_F(SealedJsonFileTest, WritesLeaveNoCompanionsAndNoClearText)
{
    ASSERT_TRUE(writeEncryptedJsonAtomicNow(Json{{"password", "hunter2"}}, key, path()));
    ASSERT_TRUE(writeEncryptedJsonAtomicNow(Json{{"password", "hunter3"}}, key, path()));
    EXPECT_FALSE(QFile::exists(path() + ".bak"));
    EXPECT_FALSE(QFile::exists(path() + ".tmp"));
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The prefix shared by both passwords catches either one in clear.
    EXPECT_FALSE(f.readAll().contains("hunter"));
    // In Qt's permission flags these bits are read, write and execute for group and others.
    EXPECT_EQ(QFile::permissions(path()) & 0x0077, 0) << "only the owner may read it";
}

TEST_F(SealedJsonFileTest, UnusableFilesAreDeletedAndOthersKept)
{
    // Sealed under the fixture's key, so such a blob opens and only its content can be refused.
    const auto sealed = [&](const QByteArray &plain) { return *sealBlob(plain, key); };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool deleted;
        QByteArray readKey;
        bool failReads = false;
    };
    // A file goes only when its own bytes are at fault. A key of 5 bytes or a failed read says
    // nothing about the bytes, so deleting there would lose good data.
    const std::vector<Case> cases = {
        {"sealed under another key", *sealBlob("{}", crypto::randomBytes(32)), true, key},
        {"27 bytes", QByteArray(27, 'x'), true, key},
        {"a JSON array", sealed("[1]"), true, key},
        {"malformed JSON", sealed("{\"a\":"), true, key},
        {"malformed UTF-8", sealed("{\"a\":\"\xff\"}"), true, key},
        {"a key AES does not take", sealed("{}"), false, crypto::randomBytes(5)},
        {"a read that fails", sealed("{}"), false, key, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeRaw(path(), c.bytes);
        // The allowance of 100 is far above what one read needs, so a deletion is never blocked by
        // the wrapper.
        CrashingFileOps ops(100);
        ops.failReads = c.failReads;
        const ScopedOverride use(installedSealedFileOps(), &ops);
        EXPECT_FALSE(readEncryptedJsonFileNow(path(), c.readKey).has_value());
        EXPECT_EQ(QFile::exists(path()), !c.deleted);
    }
}

TEST_F(SealedJsonFileTest, AFileThatFailsAuthenticationGivesWayToItsBackup)
{
    writeRaw(path() + ".bak", *sealBlob(R"({"n":1})", key));
    // The main file holds 2 under a key nobody keeps, so getting 1 proves that the backup was
    // read.
    writeRaw(path(), *sealBlob(R"({"n":2})", crypto::randomBytes(32)));
    EXPECT_EQ(readEncryptedJsonWithBackupNow(key, path()), value(1));
    EXPECT_FALSE(QFile::exists(path() + ".bak"));
    EXPECT_EQ(readEncryptedJsonWithBackupNow(key, path()), value(1)) << "the backup is the main file now";
}

} // namespace
