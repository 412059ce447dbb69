// The once-per-run seeding of auth.bin from the preferences and the store.

#include "account/blob_seed.h"
#include "account/blob_token_restore.h"
#include "account/secure_blob_store.h"
#include "api/session_tokens.h"
#include "models/records/app_log.h"
#include "platform/credential_store.h"
#include "platform/machine_identifier.h"
#include "platform/paths.h"
#include "storage/vault/sealed_blob.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;

// writeBlob derives its key from this GUID and FixedDeviceInformation reports the same one. If the
// two differed, the key used to seal a blob here would no longer belong to the machine that the
// code under test sees.
const QString kMachine = QStringLiteral("4C4C4544-0042-3510-8052-B2C04F563132");
const QString kFingerprint = QString(64, u'f');

class FixedDeviceInformation final : public DeviceInformation
{
public:
    QString systemGuid() const override { return kMachine; }
};

class BlobSeedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_usePreferences.emplace(installedPreferences(), &prefs);
        m_useStore.emplace(installedCredentialStore(), &store);
        m_useTokens.emplace(installedSessionTokenStore(), &tokens);
        m_useRestoreState.emplace(installedSessionTokenRestoreState(), &restoreState);
        m_useRestore.emplace(installedSessionTokenRestore(), &restore);
        m_useMachine.emplace(installedMachineIdentifier(), &machine);
        m_useDevice.emplace(installedDeviceInformation(), &device);
        // The sink captures this fixture, so it has to be taken out again in TearDown before the
        // fixture is destroyed; a later log entry would otherwise be appended to a dead list.
        setAppLogListSink([this](const Log &l) { logs.append(l); });
    }
    void TearDown() override
    {
        setAppLogListSink({});
        // The overrides end in the reverse order of their start in SetUp, so each one restores
        // what was installed when it began.
        m_useDevice.reset();
        m_useMachine.reset();
        m_useRestore.reset();
        m_useRestoreState.reset();
        m_useTokens.reset();
        m_useStore.reset();
        m_usePreferences.reset();
    }

    // Writes auth.bin by hand, which lets a test start from contents of its own choosing, such as
    // an older record. It returns void because the ASSERT macros need that; a failed ASSERT leaves
    // this helper but does not stop the calling test.
    static void writeBlob(const Json &object)
    {
        const QString path = SecureBlobStore::authBlobPath();
        // QFile creates the file but not its parent directory, so the directory has to exist
        // before the open.
        ASSERT_TRUE(ensurePrivateDir(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const SecretBytes key = deriveAuthBlobKey(kMachine);
        // The file is one format byte, one zero byte and then the sealed JSON. The zero byte is
        // built with an explicit length, because a "\0" literal would be taken as an empty string
        // and add nothing.
        const QByteArray bytes = QByteArray(1, kAuthBlobFormat) + QByteArray(1, '\0')
                                 + aesGcmSeal(QByteArray::fromStdString(object.dump()), key);
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Matches a part of the payload, so a test can look for a whole line or for the words that the
    // seeding and upgrade lines share.
    bool logged(const QString &part) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const Log &l) { return l.payload.contains(part); });
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore store;
    SessionTokenStore tokens;
    SessionTokenRestoreState restoreState;
    BlobTokenRestore restore;
    MachineIdentifier machine;
    FixedDeviceInformation device;
    // Empty until SetUp fills them. They are declared after the objects they point to and are
    // therefore destroyed before them, even if TearDown did not reset them.
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    std::optional<ScopedOverride<CredentialStore *>> m_useStore;
    std::optional<ScopedOverride<SessionTokenStore *>> m_useTokens;
    std::optional<ScopedOverride<SessionTokenRestoreState *>> m_useRestoreState;
    std::optional<ScopedOverride<SessionTokenRestore *>> m_useRestore;
    std::optional<ScopedOverride<MachineIdentifier *>> m_useMachine;
    std::optional<ScopedOverride<DeviceInformation *>> m_useDevice;
    QList<Log> logs;
};

// Runs four starting states through the same seeding: a missing blob is seeded, a blob without an
// epoch is upgraded, and a blob with an epoch or a missing fingerprint leaves everything as it
// was.
TEST_F(BlobSeedTest, ABlobIsSeededOrUpgradedOnlyWhenItLacksAnEpoch)
{
    struct Row
    {
        const char *name;
        std::optional<Json> blob;
        bool fingerprint;
        QString line; // empty: nothing written
    };
    const Json legacy = {{"v", 1}, {"site", "brindlewave"}, {"access_token", "old-acc"}, {"refresh_token", "old-ref"},
                         {"fingerprint", kFingerprint.toStdString()}};
    // Differs from the legacy record in having an epoch and no tokens, so this row must come
    // through without a write.
    Json current = legacy;
    current.erase("access_token");
    current.erase("refresh_token");
    current["install_epoch"] = "e1";
    const Row rows[] = {
        {"no blob", std::nullopt, true, "[SecureStorage] seeded auth.bin from prefs (install_epoch_len=2)"},
        {"a blob from before epochs", legacy, true,
         "[SecureStorage] upgraded-legacy auth.bin from prefs (install_epoch_len=2)"},
        {"a blob with its epoch", current, true, {}},
        {"nothing to seed from", std::nullopt, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one fixture, so every trace of the previous row is cleared first. Without
        // this the last row would find the blob of the third and no longer test an absent one.
        logs.clear();
        restoreState = {};
        QFile::remove(SecureBlobStore::authBlobPath());
        (void)tokens.removeVerified(QString::fromLatin1(kAccessTokenKey));
        (void)tokens.removeVerified(QString::fromLatin1(kRefreshTokenKey));
        if (row.blob)
            writeBlob(*row.blob);
        if (row.fingerprint)
            ASSERT_TRUE(prefs.setString(QString::fromLatin1(kFingerprintKey), kFingerprint));
        else
            ASSERT_TRUE(prefs.remove(QString::fromLatin1(kFingerprintKey)));
        // Set in all four rows, so the last row also shows that an epoch without a fingerprint is
        // not enough to seed from. "e1" has two characters, hence install_epoch_len=2 in the
        // expected lines.
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kInstallEpochKey), QStringLiteral("e1")));

        BlobSeedFromPrefs seed;
        runTask(seed.seedBlobFromPrefsIfAbsent());
        const std::optional<AuthBlobRecord> after = runTask(secureBlobStore().readAuthBlob());
        // No line expected means no change: the third row must still have its blob and the fourth
        // must still have none.
        if (row.line.isEmpty()) {
            EXPECT_FALSE(logged(QStringLiteral("auth.bin from prefs")));
            EXPECT_EQ(after.has_value(), row.blob.has_value());
            continue;
        }
        EXPECT_TRUE(logged(row.line));
        ASSERT_TRUE(after);
        // Holds for the legacy row too, whose blob came with both tokens.
        EXPECT_FALSE(after->accessToken);
        EXPECT_FALSE(after->refreshToken);
        EXPECT_EQ(after->fingerprint, kFingerprint);
        EXPECT_EQ(after->installEpoch, QStringLiteral("e1"));
    }
}

// Follows the tokens themselves: after the upgrade they are readable from the token store and the
// refresh token is gone from the blob.
TEST_F(BlobSeedTest, TokensOfALegacyBlobMoveToTheStoreBeforeTheBlobLosesThem)
{
    Json legacy = {{"v", 1}, {"site", "brindlewave"}, {"access_token", "old-acc"}, {"refresh_token", "old-ref"},
                   {"fingerprint", kFingerprint.toStdString()}};
    writeBlob(legacy);
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kFingerprintKey), kFingerprint));
    BlobSeedFromPrefs seed;
    runTask(seed.seedBlobFromPrefsIfAbsent());
    EXPECT_EQ(tokens.read(QString::fromLatin1(kAccessTokenKey)), QStringLiteral("old-acc"));
    EXPECT_EQ(tokens.read(QString::fromLatin1(kRefreshTokenKey)), QStringLiteral("old-ref"));
    const std::optional<AuthBlobRecord> after = runTask(secureBlobStore().readAuthBlob());
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->refreshToken);
    // This test sets no epoch preference, so the length is 0; the upgrade goes ahead all the same.
    EXPECT_TRUE(logged(QStringLiteral("[SecureStorage] upgraded-legacy auth.bin from prefs (install_epoch_len=0)")));
}

} // namespace
