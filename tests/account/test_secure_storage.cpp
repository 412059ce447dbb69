// The session tokens, the credential blob and the account wipe.

#include "account/blob_token_restore.h"
#include "account/secure_blob_store.h"
#include "account/secure_storage.h"
#include "api/session_tokens.h"
#include "models/records/app_log.h"
#include "models/records/runtime_log_file.h"
#include "platform/credential_store.h"
#include "platform/json_file_preferences.h"
#include "platform/machine_identifier.h"
#include "platform/paths.h"
#include "storage/vault/sealed_blob.h"
#include "support/fake_process_runner.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;

const QString kMachine = QStringLiteral("4C4C4544-0042-3510-8052-B2C04F563132");
// Its 64 characters are the fp_len=64 that the restore test expects in the log.
const QString kFingerprint = QString(64, u'f');

class FixedDeviceInformation final : public DeviceInformation
{
public:
    QString systemGuid() const override { return guid; }
    // Open to change, so that a test can empty it and get a machine without an identifier.
    QString guid = kMachine;
};

// A blob whose file the system will not let go of.
class StuckBlobStore final : public SecureBlobStore
{
protected:
    // Only the removal is refused. Reading and overwriting go through the real store, and that is
    // what allows a stuck blob to be replaced by one without tokens.
    bool removeFile(const QString &) override { return false; }
};

// Reports one removal of one entry as failed, as a busy keychain may.
class FlakyRemovalStore final : public CredentialStore
{
public:
    bool isAvailable() const override { return true; }
    std::optional<QString> read(const QString &s, const QString &a) const override { return inner.read(s, a); }
    bool save(const QString &s, const QString &a, const QString &v) override { return inner.save(s, a, v); }
    bool remove(const QString &s, const QString &a) override
    {
        // The entry is really removed before the failure is reported, so a later read finds
        // nothing although the caller was told the removal failed.
        const bool removed = inner.remove(s, a);
        // Only the named account is affected, and only until the count is used up; after that the
        // store reports what really happened.
        if (a == failAccount && failuresLeft > 0) {
            --failuresLeft;
            return false;
        }
        return removed;
    }
    test::MemoryCredentialStore inner;
    QString failAccount = QString::fromLatin1(kRefreshTokenKey);
    int failuresLeft = 1;
};

// A missing file reads as empty, and a search for a secret in empty bytes always comes out well.
// Tests that rely on such a search therefore check first that there is something to search.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(ensurePrivateDir(QFileInfo(path).absolutePath()));
    QFile file(path);
    // Truncated, so that a short blob written over a longer one does not keep the longer one's
    // tail.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class SecureStorageTest : public ::testing::Test
{
protected:
    // The overrides are declared ahead of the objects they point at and would outlive them by
    // member order. They are optional so that TearDown() can lift them while those objects still
    // exist.
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    std::optional<ScopedOverride<CredentialStore *>> m_useStore;
    std::optional<ScopedOverride<SessionTokenStore *>> m_useTokens;
    std::optional<ScopedOverride<SessionTokenRestoreState *>> m_useRestoreState;
    std::optional<ScopedOverride<MachineIdentifier *>> m_useMachine;
    std::optional<ScopedOverride<DeviceInformation *>> m_useDevice;

    void SetUp() override
    {
        m_usePreferences.emplace(installedPreferences(), &prefs);
        m_useStore.emplace(installedCredentialStore(), &store);
        m_useTokens.emplace(installedSessionTokenStore(), &tokens);
        m_useRestoreState.emplace(installedSessionTokenRestoreState(), &restoreState);
        m_useMachine.emplace(installedMachineIdentifier(), &machine);
        m_useDevice.emplace(installedDeviceInformation(), &device);
        setAppLogListSink([this](const Log &l) { logs.append(l); });
    }

    void TearDown() override
    {
        // The sink writes into this fixture's list, so it is taken out before anything else goes
        // and before the list is walked.
        setAppLogListSink({});
        m_useDevice.reset();
        m_useMachine.reset();
        m_useRestoreState.reset();
        m_useTokens.reset();
        m_useStore.reset();
        m_usePreferences.reset();
        // Ends every test of this fixture: none of these token texts may appear in a log line. A
        // test that brings in new token texts is covered only if they are added here.
        for (const Log &l : logs)
            for (const char *secret : {"acc-secret-1", "ref-secret-1", "old-acc", "old-ref"})
                EXPECT_FALSE(l.payload.contains(QLatin1String(secret))) << l.payload.toStdString();
    }

    // Builds a blob as it lies on disk: the format byte, a zero byte, then the object's JSON
    // sealed with AES-GCM under a key derived from keyInput. Another keyInput or format gives a
    // blob that differs in just that respect.
    static QByteArray seal(const Json &object, const QString &keyInput, char format = kAuthBlobFormat)
    {
        const SecretBytes key = deriveAuthBlobKey(keyInput);
        return QByteArray(1, format) + QByteArray(1, '\0')
               + aesGcmSeal(QByteArray::fromStdString(object.dump()), key);
    }

    // Counts entries and not mere presence, so an expectation of 1 also fails when a message is
    // logged twice.
    int countLogged(const QString &part) const
    {
        return int(std::count_if(logs.begin(), logs.end(), [&](const Log &l) { return l.payload.contains(part); }));
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore store;
    SessionTokenStore tokens;
    SessionTokenRestoreState restoreState;
    MachineIdentifier machine;
    FixedDeviceInformation device;
    QList<Log> logs;
};

TEST_F(SecureStorageTest, SavedTokensLiveOnlyInTheCredentialStore)
{
    const QString prefsPath = root.file(QStringLiteral("prefs.json"));
    // Preferences backed by a file, so that the bytes which reach the disk can be searched.
    JsonFilePreferences filePrefs(prefsPath);
    const ScopedOverride useFile(installedPreferences(), &filePrefs);
    // The fingerprint has to be there before the save, because no blob is written without one.
    ASSERT_TRUE(filePrefs.setString(QString::fromLatin1(kFingerprintKey), kFingerprint));
    ASSERT_TRUE(filePrefs.setString(QString::fromLatin1(kInstallEpochKey), QStringLiteral("epoch-7")));

    runTask(SecureStorage::saveTokens(QStringLiteral("acc-secret-1"), QStringLiteral("ref-secret-1")));

    const QString service = QString::fromLatin1(kSessionTokenService);
    EXPECT_EQ(store.read(service, QString::fromLatin1(kAccessTokenKey)), QStringLiteral("acc-secret-1"));
    EXPECT_EQ(store.read(service, QString::fromLatin1(kRefreshTokenKey)), QStringLiteral("ref-secret-1"));
    const QByteArray prefsBytes = readAll(prefsPath);
    // Both files must exist with some content; otherwise the searches below would pass on nothing.
    ASSERT_FALSE(prefsBytes.isEmpty());
    const QByteArray blobBytes = readAll(SecureBlobStore::authBlobPath());
    ASSERT_FALSE(blobBytes.isEmpty());
    for (const QByteArray &bytes : {prefsBytes, blobBytes}) {
        EXPECT_FALSE(bytes.contains("acc-secret-1"));
        EXPECT_FALSE(bytes.contains("ref-secret-1"));
    }
    // The blob is encrypted, so the search of its raw bytes could not see a token inside. Opening
    // it and looking at the fields settles that.
    const std::optional<AuthBlobRecord> record = runTask(secureBlobStore().readAuthBlob());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fingerprint, kFingerprint);
    EXPECT_EQ(record->installEpoch, QStringLiteral("epoch-7"));
    EXPECT_FALSE(record->accessToken);
    EXPECT_FALSE(record->refreshToken);

    // Without a credential store they serve this run from memory, nothing on disk.
    test::MemoryCredentialStore none;
    none.setAvailable(false);
    const ScopedOverride useNone(installedCredentialStore(), static_cast<CredentialStore *>(&none));
    // A fresh token store, so what it returns was put there by the second save and not left over
    // from the first.
    SessionTokenStore thisRun;
    const ScopedOverride useThisRun(installedSessionTokenStore(), &thisRun);
    runTask(SecureStorage::saveTokens(QStringLiteral("mem-access-2"), QStringLiteral("mem-refresh-2")));
    EXPECT_EQ(thisRun.read(QString::fromLatin1(kAccessTokenKey)), QStringLiteral("mem-access-2"));
    EXPECT_EQ(thisRun.read(QString::fromLatin1(kRefreshTokenKey)), QStringLiteral("mem-refresh-2"));
    EXPECT_EQ(countLogged(QStringLiteral("kept in memory for this run only")), 1);
    // Both new tokens begin with mem-, so one search covers the pair in each file.
    for (const QByteArray &bytes : {readAll(prefsPath), readAll(SecureBlobStore::authBlobPath())})
        EXPECT_FALSE(bytes.contains("mem-"));
}

TEST_F(SecureStorageTest, AnOlderBlobWithTokensIsReadAndTheNextSaveDropsThem)
{
    // Has the shape of an older blob: tokens inside, and sealed with the fallback input in place
    // of this machine's identifier.
    writeAll(SecureBlobStore::authBlobPath(),
             seal({{"v", 1}, {"ts", 1}, {"site", "brindlewave"}, {"access_token", "old-acc"}, {"refresh_token", "old-ref"},
                   {"fingerprint", kFingerprint.toStdString()}},
                  QString::fromLatin1(kAuthBlobFallbackInput)));
    const std::optional<AuthBlobRecord> old = runTask(secureBlobStore().readAuthBlob());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->accessToken, QStringLiteral("old-acc"));
    EXPECT_EQ(countLogged(QStringLiteral("[SecureBlobStore] decrypted with fallback salt (legacy blob); next write "
                                         "will re-encrypt with current salt")),
              1);

    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kFingerprintKey), kFingerprint));
    runTask(SecureStorage::saveTokens(QStringLiteral("acc-secret-1"), QStringLiteral("ref-secret-1")));
    const QByteArray bytes = readAll(SecureBlobStore::authBlobPath());
    // Only the machine key is offered here, so the check passes only if the save really sealed the
    // blob anew; readAuthBlob() would have tried the fallback too.
    ASSERT_TRUE(decodeAuthBlob(bytes, deriveAuthBlobKey(kMachine)));
    const std::optional<AuthBlobRecord> now = runTask(secureBlobStore().readAuthBlob());
    ASSERT_TRUE(now);
    EXPECT_FALSE(now->accessToken);
    EXPECT_EQ(now->fingerprint, kFingerprint);

    // Without a fingerprint nothing is written and a blob with tokens goes.
    writeAll(SecureBlobStore::authBlobPath(),
             seal({{"v", 1}, {"site", "brindlewave"}, {"access_token", "old-acc"}}, kMachine));
    ASSERT_TRUE(prefs.remove(QString::fromLatin1(kFingerprintKey)));
    // With no fingerprint the write is refused. The save that follows must then remove the old
    // blob, which would otherwise keep its tokens on disk.
    EXPECT_FALSE(runTask(secureBlobStore().writeAuthBlob(std::nullopt, QStringLiteral("epoch"))));
    runTask(SecureStorage::saveTokens(QStringLiteral("acc-secret-1"), QStringLiteral("ref-secret-1")));
    EXPECT_FALSE(QFile::exists(SecureBlobStore::authBlobPath()));
}

TEST_F(SecureStorageTest, TheBlobReadsOnlyWhenEveryCheckPasses)
{
    // The baseline that passes. The copies below change one field, and some rows change only the
    // key or the format byte, so a rejected row points at the check it is named after.
    const Json good = {{"v", 1}, {"ts", 5}, {"site", "brindlewave"}, {"fingerprint", kFingerprint.toStdString()}};
    const QByteArray sealedGood = seal(good, kMachine);
    struct Row
    {
        const char *name;
        QByteArray bytes;
        bool reads;
    };
    Json otherSite = good;
    otherSite["site"] = "elsewhere";
    Json version2 = good;
    version2["v"] = 2;
    Json versionText = good;
    versionText["v"] = "1";
    // Only the first two of the eleven rows read. The sizes in the names are totals that include
    // the leading format byte: 1 + 30 gives 31 bytes and 1 + 65536 gives 65537.
    const Row rows[] = {
        {"machine key", sealedGood, true},
        {"legacy key", seal(good, QString::fromLatin1(kAuthBlobFallbackInput)), true},
        {"another machine", seal(good, QStringLiteral("someone-else")), false},
        {"30 bytes", QByteArray(30, '\x01'), false},
        {"31 bytes that do not open", QByteArray(1, '\x01') + QByteArray(30, 'x'), false},
        {"65537 bytes", QByteArray(1, '\x01') + QByteArray(65536, 'x'), false},
        {"format byte 2", seal(good, kMachine, 0x02), false},
        {"another site", seal(otherSite, kMachine), false},
        {"v is 2", seal(version2, kMachine), false},
        {"v is a text", seal(versionText, kMachine), false},
        {"not an object", seal(Json::array({1}), kMachine), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        writeAll(SecureBlobStore::authBlobPath(), row.bytes);
        EXPECT_EQ(runTask(secureBlobStore().readAuthBlob()).has_value(), row.reads);
    }
    // Counted over all the rows: only the legacy one opens with the fallback key. A blob that
    // neither key opens must not report a fallback.
    EXPECT_EQ(countLogged(QStringLiteral("decrypted with fallback salt")), 1);

    // Empty fields read as absent.
    writeAll(SecureBlobStore::authBlobPath(),
             seal({{"v", 1}, {"site", "brindlewave"}, {"access_token", ""}, {"refresh_token", "r"}, {"fingerprint", ""}},
                  kMachine));
    const std::optional<AuthBlobRecord> record = runTask(secureBlobStore().readAuthBlob());
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->accessToken);
    EXPECT_FALSE(record->fingerprint);
    EXPECT_EQ(record->refreshToken, QStringLiteral("r"));

    // A machine without an identifier keys with the fallback text.
    device.guid.clear();
    // Processes are faked as well, so an identifier cannot come from the output of a system
    // command.
    test::ScopedFakeProcessRunner noIoreg;
    // A new identifier object, as the fixture's may already hold the one it found before the guid
    // was emptied.
    MachineIdentifier none;
    const ScopedOverride useNone(installedMachineIdentifier(), &none);
    ASSERT_TRUE(runTask(secureBlobStore().writeAuthBlob(kFingerprint, std::nullopt)));
    EXPECT_TRUE(decodeAuthBlob(readAll(SecureBlobStore::authBlobPath()),
                               deriveAuthBlobKey(QString::fromLatin1(kAuthBlobFallbackInput))));
}

TEST_F(SecureStorageTest, AnUndeletableBlobBecomesAVerifiedTokenlessOne)
{
    StuckBlobStore stuck;
    const ScopedOverride useStuck(installedSecureBlobStore(), static_cast<SecureBlobStore *>(&stuck));
    writeAll(SecureBlobStore::authBlobPath(),
             seal({{"v", 1}, {"site", "brindlewave"}, {"access_token", "old-acc"}, {"refresh_token", "old-ref"}},
                  kMachine));
    // Gives the replacement something to carry: a blob without tokens is written only when there
    // is a fingerprint.
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kFingerprintKey), kFingerprint));
    // True although the file is still there. The clear is judged by whether tokens can still be
    // read from the blob, not by whether the file is gone.
    EXPECT_TRUE(runTask(SecureStorage::clearTokens()));
    const std::optional<AuthBlobRecord> left = runTask(stuck.readAuthBlob());
    ASSERT_TRUE(left);
    EXPECT_FALSE(left->accessToken);
    EXPECT_FALSE(left->refreshToken);
    EXPECT_EQ(left->fingerprint, kFingerprint);
    EXPECT_EQ(countLogged(QStringLiteral("replaced it with a verified tokenless blob")), 1);
    // The replacement must not leave a temporary copy beside the blob.
    EXPECT_FALSE(QFile::exists(SecureBlobStore::authBlobPath() + QStringLiteral(".tmp")));
    // The clear also uses up this process's one blob restore, so nothing can bring tokens back
    // from the file afterwards.
    EXPECT_TRUE(restoreState.blobRestoreAttempted);
    EXPECT_EQ(restoreState.tokenSource, QStringLiteral("none"));

    // Without a fingerprint there is nothing to replace it with.
    EXPECT_FALSE(runTask(stuck.deleteVerified(std::nullopt, std::nullopt)));
    EXPECT_EQ(countLogged(QStringLiteral("durable credential clear could not be verified")), 1);
}

TEST_F(SecureStorageTest, ARefusedTokenRemovalFailsTheClearWithBothAttemptsLogged)
{
    FlakyRemovalStore flaky;
    const ScopedOverride useFlaky(installedCredentialStore(), static_cast<CredentialStore *>(&flaky));
    runTask(SecureStorage::saveTokens(QStringLiteral("acc-secret-1"), QStringLiteral("ref-secret-1")));
    // The store's answer decides: a removal reported as failed makes the whole clear fail, even
    // though the entry is gone.
    EXPECT_FALSE(runTask(SecureStorage::clearTokens()));
    EXPECT_EQ(countLogged(QStringLiteral("clearTokens prefs verification attempt 1 failed (removeAccess=true,"
                                         "removeRefresh=false,forcedSnapshot=null)")),
              1);
    EXPECT_EQ(countLogged(QStringLiteral("clearTokens prefs verification attempt 2 failed")), 1);
    // The two halves are reported apart. The blob was cleared, so the refused token removal alone
    // makes the result false.
    EXPECT_EQ(countLogged(QStringLiteral("durable token clear incomplete (blob=true,prefs=false)")), 1);
    // Nothing is left to read, since the flaky store removes the entry before it reports the
    // failure.
    EXPECT_EQ(tokens.read(QString::fromLatin1(kRefreshTokenKey)), std::nullopt);

    // A later clear that goes through is verified.
    EXPECT_TRUE(runTask(SecureStorage::clearTokens()));
}

TEST_F(SecureStorageTest, TheAccountWipeRemovesItsKeysInOrderAndTheRuntimeLog)
{
    struct Row
    {
        const char *name;
        Json user;
        bool pinnedRemoved;
    };
    // The tokens' one-time move out of the preferences is behind us.
    (void)tokens.read(QString::fromLatin1(kAccessTokenKey));
    // The integer 42 leads to the pinned entry made for 42. An id of 0, the text "42" and a
    // missing id do not, so the entry stays in those rows.
    const Row rows[] = {
        {"integer id", {{"id", 42}}, true},
        {"id 0", {{"id", 0}}, false},
        {"id as text", {{"id", "42"}}, false},
        {"no id", {{"email", "a@b.c"}}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString &name : accountStateKeys())
            ASSERT_TRUE(prefs.setString(name, QStringLiteral("x")));
        // Stored after the filler values, so that they cannot overwrite the record the id is read
        // from.
        ASSERT_TRUE(SecureStorage::saveUserInfo(row.user));
        // Made for 42 in every row, so the row with the text "42" shows that a text is not turned
        // into a number.
        const QString pinned = QString::fromLatin1(kLanPinnedIpsKeyPrefix) + QStringLiteral("42");
        ASSERT_TRUE(prefs.setString(pinned, QStringLiteral("[]")));
        ASSERT_TRUE(prefs.setString(QStringLiteral("client_unrelated"), QStringLiteral("kept")));
        // Drops the writes made by the setup; what is compared below is the wipe alone.
        prefs.clearWriteLog();

        runTask(SecureStorage::clearAccountState(false));
        QStringList expected = accountStateKeys();
        // The pinned entry is expected last, after the fixed keys.
        if (row.pinnedRemoved)
            expected << pinned;
        // Compares the whole sequence, so a key that is missing, extra or out of place fails the
        // row.
        EXPECT_EQ(prefs.writtenKeys(), expected);
        EXPECT_EQ(prefs.contains(pinned), !row.pinnedRemoved);
        EXPECT_TRUE(prefs.contains(QStringLiteral("client_unrelated")));
        // Three of the rows leave the pinned entry behind, so it is removed by hand before the
        // next one.
        ASSERT_TRUE(prefs.remove(pinned));
    }
    // A fixed count, so adding or dropping an account key has to be done knowingly, here as well.
    EXPECT_EQ(accountStateKeys().size(), 20);

    // The purge takes both generations of the runtime log.
    runtimeLogFile().enqueueRuntimeLogLine(QStringLiteral("a line"));
    runtimeLogFile().flushRuntimeLog();
    const QString logPath = runtimeLogFile().logPath();
    ASSERT_TRUE(QFile::exists(logPath));
    writeAll(runtimeLogFile().rolledPath(), "older");
    // Still waiting in memory when the wipe runs. If the line stayed queued, a later flush could
    // create the log again after it was removed.
    runtimeLogFile().enqueueRuntimeLogLine(QStringLiteral("waiting"));
    runTask(SecureStorage::clearAll());
    EXPECT_FALSE(QFile::exists(logPath));
    EXPECT_FALSE(QFile::exists(runtimeLogFile().rolledPath()));
    EXPECT_TRUE(runtimeLogFile().pendingLines().isEmpty());
    // The runtime log is reached through a global function, so its state is put back for whatever
    // test comes next.
    resetRuntimeLogFileForTesting();
}

TEST_F(SecureStorageTest, TheUserRecordAndRegisterLinksReadBackOrReportARefusal)
{
    EXPECT_EQ(SecureStorage::getUserInfo(), std::nullopt);
    // Empty text, an array and text that is not JSON: none of them is an object, and all read as
    // no user record instead of throwing.
    for (const char *text : {"", "[1,2]", "not json"}) {
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kUserInfoKey), QString::fromLatin1(text)));
        EXPECT_EQ(SecureStorage::getUserInfo(), std::nullopt) << text;
    }
    ASSERT_TRUE(SecureStorage::saveUserInfo({{"id", 3}}));
    EXPECT_EQ(SecureStorage::getUserInfo(), (Json{{"id", 3}}));
    ASSERT_TRUE(SecureStorage::saveRegisterUrls({{QStringLiteral("Web"), QStringLiteral("https://x.test/r")}}));
    // Both sides are parsed before they are compared, so spacing and the order of keys do not
    // matter.
    EXPECT_EQ(Json::parse(prefs.getString(QString::fromLatin1(kRegisterUrlsKey))->toStdString()),
              Json::parse(R"([{"label":"Web","url":"https://x.test/r"}])"));

    prefs.refuseWrites(true);
    // A refused write comes back as a false result with a text, so the caller can tell it from a
    // saved record.
    const IoResult refused = SecureStorage::saveUserInfo({{"id", 4}});
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error, QStringLiteral("saveUserInfo failed: prefs flush returned false"));
    prefs.refuseWrites(false);
}

TEST_F(SecureStorageTest, TheBlobRestoreFollowsTheInstallEpochsAndRunsOncePerProcess)
{
    struct Case
    {
        const char *name;
        std::optional<QString> prefEpoch;
        std::optional<QString> blobEpoch;
        std::optional<QString> refusedFor; // nothing: restored
    };
    // Restoring needs both epochs equal or both absent. With e1 in the preferences, a blob with e1
    // is restored, one with e2 is refused as epoch_mismatch and one without an epoch as legacy. An
    // epoch in the blob alone is refused too, under a reason of its own.
    const QList<Case> cases = {
        {"same epoch", QStringLiteral("e1"), QStringLiteral("e1"), std::nullopt},
        {"neither has one", std::nullopt, std::nullopt, std::nullopt},
        {"other install", QStringLiteral("e1"), QStringLiteral("e2"), QStringLiteral("epoch_mismatch")},
        {"blob from before epochs", QStringLiteral("e1"), std::nullopt, QStringLiteral("legacy_blob_in_v0_6_state")},
        {"preferences from before epochs", std::nullopt, QStringLiteral("e2"),
         QStringLiteral("missing_pref_epoch_with_v0_6_blob")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        // Stands for a new process. Without it the attempted flag of the first case would stop the
        // restore in all the later ones.
        restoreState = {};
        (void)tokens.removeVerified(QString::fromLatin1(kAccessTokenKey));
        (void)tokens.removeVerified(QString::fromLatin1(kRefreshTokenKey));
        // Removed so that a fingerprint found after the restore can only have come from the blob.
        ASSERT_TRUE(prefs.remove(QString::fromLatin1(kFingerprintKey)));
        if (c.prefEpoch)
            ASSERT_TRUE(prefs.setString(QString::fromLatin1(kInstallEpochKey), *c.prefEpoch));
        else
            ASSERT_TRUE(prefs.remove(QString::fromLatin1(kInstallEpochKey)));
        Json blob = {{"v", 1}, {"site", "brindlewave"}, {"access_token", "old-acc"}, {"refresh_token", "old-ref"},
                     {"fingerprint", kFingerprint.toStdString()}};
        // The field is left out altogether when there is no epoch, as in a blob written before
        // there were any.
        if (c.blobEpoch)
            blob["install_epoch"] = c.blobEpoch->toStdString();
        writeAll(SecureBlobStore::authBlobPath(), seal(blob, kMachine));

        BlobTokenRestore restore;
        runTask(restore.restoreOnce());
        // Set whether the blob was accepted or refused: a refusal also uses up the one try.
        EXPECT_TRUE(restoreState.blobRestoreAttempted);
        if (!c.refusedFor) {
            EXPECT_EQ(restoreState.tokenSource, QStringLiteral("blob"));
            EXPECT_EQ(tokens.read(QString::fromLatin1(kRefreshTokenKey)), QStringLiteral("old-ref"));
            EXPECT_EQ(prefs.getString(QString::fromLatin1(kFingerprintKey)), kFingerprint);
            // The fingerprint goes to the preferences but the tokens do not; they are kept in the
            // token store.
            EXPECT_FALSE(prefs.contains(QString::fromLatin1(kRefreshTokenKey)));
            // Only lengths are logged: old-acc and old-ref have 7 characters each and the
            // fingerprint 64.
            EXPECT_EQ(countLogged(QStringLiteral("[SecureStorage] restored from auth.bin (access_len=7, refresh_len=7, "
                                                 "fp_len=64)")),
                      1);
        } else {
            // A refused blob has a source name of its own, which tells it apart from the none that
            // a clear leaves.
            EXPECT_EQ(restoreState.tokenSource, QStringLiteral("blob-rejected"));
            EXPECT_FALSE(tokens.read(QString::fromLatin1(kRefreshTokenKey)));
            EXPECT_EQ(countLogged(QStringLiteral("_restoreFromBlobOnce refused (reason=") + *c.refusedFor), 1);
        }

        // A second restore in the process does nothing, whatever the first did.
        (void)tokens.removeVerified(QString::fromLatin1(kRefreshTokenKey));
        // Brings the preferences into line with the blob where it has an epoch. In the e1 and e2
        // case both are now e2, which would be restored, so only the attempted flag can hold the
        // second try back.
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kInstallEpochKey), c.blobEpoch.value_or(QString())));
        // Kept from the first try, because the second must not change the recorded source either.
        const std::optional<QString> source = restoreState.tokenSource;
        runTask(restore.restoreOnce());
        EXPECT_FALSE(tokens.read(QString::fromLatin1(kRefreshTokenKey)));
        EXPECT_EQ(restoreState.tokenSource, source);
    }
}

} // namespace
