/*
 * Derives the storage key from an installation id and checks where that id lives, moves and gets
 * lost. The derivation is compared with HMACs computed directly by OpenSSL, and sealed blobs are
 * round-tripped under random keys. The InstallationId tests swap in-memory preferences and a
 * counting credential store for the installed ones, then request keys through the coroutine API.
 * The key cache is shared by the whole process, so the fixture resets it around each test, and
 * dropping the cached key forces a new lookup within one.
 */
#include "platform/credential_store.h"
#include "platform/crypto.h"
#include "platform/preferences.h"
#include "platform/random_hex.h"
#include "storage/vault/sealed_blob.h"
#include "storage/files/storage_error.h"
#include "storage/vault/storage_key.h"
#include "storage/files/vault_file_ops.h"
#include "storage/storage_test_support.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QRegularExpression>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <vector>

namespace bw {
namespace {

// HMAC-SHA-256 straight from OpenSSL, apart from the code under test.
QByteArray referenceHmac(const QByteArray &key, const QByteArray &message)
{
    // SHA-256 yields 32 bytes, so the buffer is filled exactly and len comes back as 32.
    unsigned char out[32];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(message.constData()),
         size_t(message.size()), out, &len);
    return QByteArray(reinterpret_cast<const char *>(out), int(len));
}

TEST(StorageKey, MatchesTheReferenceDerivation)
{
    const QString id = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    // The id keys the first HMAC and the salt is its message; the result keys a second HMAC over
    // the label followed by one byte of value 1. Swapping key and message in the first step would
    // give a different key for every id.
    const QByteArray intermediate = referenceHmac(id.toUtf8(), storageSalt().toUtf8());
    const QByteArray expected = referenceHmac(intermediate, storageInfoLabel() + QByteArray(1, '\x01'));

    EXPECT_EQ(deriveConfigKey(id), expected);
    EXPECT_EQ(deriveConfigKey(id).size(), 32);
    EXPECT_EQ(deriveConfigKey(id), deriveConfigKey(id));
    // The id starts with 0, so the replacement changes exactly one digit.
    EXPECT_NE(deriveConfigKey(id), deriveConfigKey(QString(id).replace(0, 1, QLatin1Char('1'))));
    EXPECT_EQ(storageSalt().size(), 64);
    EXPECT_EQ(storageInfoLabel().size(), 17);
}

TEST(StorageKey, HexNames)
{
    EXPECT_EQ(hexByte(0), QStringLiteral("00"));
    EXPECT_EQ(hexByte(10), QStringLiteral("0a"));
    EXPECT_EQ(hexByte(255), QStringLiteral("ff"));
    const struct
    {
        QString (*make)();
        int digits;
    } cases[] = {{randomHex24, 24}, {randomHex32, 32}, {randomHex64, 64}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.digits);
        const QString a = c.make();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{%1}$").arg(c.digits)).match(a).hasMatch()) << a.toStdString();
        // Two equal draws of even the shortest name, 24 hex digits or 96 bits, are practically
        // impossible, so equality means a fixed result.
        EXPECT_NE(a, c.make());
    }
}

TEST(SealedBlob, SealsAndOpens)
{
    const QByteArray key = crypto::randomBytes(32);
    const QByteArray sealed = aesGcmSeal("profile document", key);
    // Nonce 12, text 16, tag 16: GCM does not pad, so the ciphertext is as long as the text.
    ASSERT_EQ(sealed.size(), 12 + 16 + 16);
    // A nonce used twice under one key breaks GCM's protection, so sealing the same text again
    // must draw a new one.
    EXPECT_NE(aesGcmSeal("profile document", key).left(12), sealed.left(12));
    auto opened = decryptConfigBlob(sealed, key);
    ASSERT_TRUE(opened) << opened.error().toStdString();
    EXPECT_EQ(*opened, QByteArray("profile document"));

    // An empty document seals to 28 bytes and must open as an empty value, distinct from an error.
    auto empty = decryptConfigBlob(aesGcmSeal("", key), key);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());

    auto tooShort = decryptConfigBlob(sealed.left(27), key);
    ASSERT_FALSE(tooShort);
    EXPECT_EQ(tooShort.error(), QStringLiteral("Encrypted data too short"));

    QByteArray tampered = sealed;
    // The last byte belongs to the tag; the text itself is untouched and still must not be handed
    // out.
    tampered[tampered.size() - 1] = char(tampered.back() ^ 1);
    EXPECT_FALSE(decryptConfigBlob(tampered, key));
    EXPECT_FALSE(decryptConfigBlob(sealed, crypto::randomBytes(32)));
}

// Counts how often the id is read from the store.
class CountingCredentialStore final : public CredentialStore
{
public:
    bool isAvailable() const override { return inner.isAvailable(); }
    std::optional<QString> read(const QString &service, const QString &account) const override
    {
        ++reads;
        return inner.read(service, account);
    }
    bool save(const QString &service, const QString &account, const QString &secret) override
    {
        ++saves;
        return inner.save(service, account, secret);
    }
    bool remove(const QString &service, const QString &account) override { return inner.remove(service, account); }

    test::MemoryCredentialStore inner;
    // Mutable because read is const in the interface yet has to count.
    mutable std::atomic<int> reads = 0;
    std::atomic<int> saves = 0;
};

class InstallationId : public ::testing::Test
{
protected:
    // Runs after the members below are built, and the destructor body before they are torn down,
    // so both resets happen while the in-memory stores are installed.
    InstallationId() { resetStorageKeyForTesting(); }
    ~InstallationId() override { resetStorageKeyForTesting(); }

    // Asks the inner store directly, so that checking the id does not raise the read count.
    std::optional<QString> storedInCredentials() const
    {
        return store.inner.read(QString::fromLatin1(kInstallationIdService),
                                QString::fromLatin1(kInstallationIdAccount));
    }
    std::optional<QString> storedInPrefs() const { return prefs.getString(QString::fromLatin1(kInstallationIdKey)); }

    // Starts n key requests at once and returns their keys.
    QList<QByteArray> concurrentKeys(int n)
    {
        QList<QByteArray> keys;
        auto all = [&]() -> QCoro::Task<> {
            // QCoro tasks start running when they are created, so all n requests are under way
            // before the first is awaited. Awaiting inside the first loop would run them one after
            // another and never test the sharing.
            std::vector<QCoro::Task<SecretBytes>> tasks;
            for (int i = 0; i < n; ++i)
                tasks.push_back(configEncryptionKey());
            for (auto &t : tasks) {
                const SecretBytes key = co_await std::move(t);
                keys.append(key.toByteArray());
            }
        };
        test::runTask(all());
        return keys;
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    CountingCredentialStore store;
    // Declared after prefs and store, so destruction undoes the overrides first, while the objects
    // they point to still exist.
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScopedOverride<CredentialStore *> useStore{installedCredentialStore(), &store};
    test::LogCapture log;
};

TEST_F(InstallationId, TenFirstRequestsShareOneLookup)
{
    const QList<QByteArray> keys = concurrentKeys(10);

    EXPECT_EQ(store.reads, 1);
    EXPECT_EQ(store.saves, 1);
    const auto id = storedInCredentials();
    ASSERT_TRUE(id);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(*id).hasMatch());
    // All ten keys must come from the one saved id; a second id made in parallel would show up
    // here.
    for (const QByteArray &key : keys)
        EXPECT_EQ(key, deriveConfigKey(*id));
    EXPECT_FALSE(storedInPrefs()) << "the id never goes into the preferences while a store answers";
    EXPECT_TRUE(installationIdCreatedThisRun());

    // Cached: no further lookup; dropped: derived again from the stored id.
    EXPECT_EQ(concurrentKeys(1).front(), keys.front());
    EXPECT_EQ(store.reads, 1);
    dropConfigEncryptionKey();
    EXPECT_EQ(concurrentKeys(1).front(), keys.front());
    EXPECT_EQ(store.reads, 2);
}

TEST_F(InstallationId, WipingAHandedOutKeyLeavesTheCacheIntact)
{
    // Callers zero their key when they are done with it; that must never reach
    // the cached key, or later saves would be sealed under zeros.
    QByteArray first = concurrentKeys(1).front();
    // Built from pointer and length to get a buffer of its own; a plain QByteArray copy would
    // share the one about to be zeroed.
    const QByteArray expected(first.constData(), first.size());
    zeroBytes(first);
    EXPECT_EQ(concurrentKeys(1).front(), expected);
    // Repeated because the first key came from the request that derived it, while this one is
    // served from the cache.
    QByteArray cachedCopy = concurrentKeys(1).front();
    zeroBytes(cachedCopy);
    EXPECT_EQ(concurrentKeys(1).front(), expected);
}

TEST_F(InstallationId, MovesAnIdFromThePreferencesOnce)
{
    const QString old = randomHex64();
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kInstallationIdKey), old));

    EXPECT_EQ(concurrentKeys(1).front(), deriveConfigKey(old));
    EXPECT_EQ(storedInCredentials(), old);
    EXPECT_FALSE(storedInPrefs());
    EXPECT_FALSE(installationIdCreatedThisRun());

    dropConfigEncryptionKey();
    EXPECT_EQ(concurrentKeys(1).front(), deriveConfigKey(old));
    // The second lookup finds the id in the credential store, so it is neither moved nor saved
    // again.
    EXPECT_EQ(store.saves, 1);
}

TEST_F(InstallationId, AnEmptyStoredIdCountsAsAbsent)
{
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kInstallationIdKey), QString()));
    const QByteArray key = concurrentKeys(1).front();
    const auto id = storedInCredentials();
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 64);
    EXPECT_EQ(key, deriveConfigKey(*id));
    EXPECT_TRUE(installationIdCreatedThisRun());
}

TEST_F(InstallationId, WithoutACredentialStoreTheIdStaysInThePreferences)
{
    store.inner.setAvailable(false);
    const QByteArray key = concurrentKeys(1).front();
    const auto id = storedInPrefs();
    ASSERT_TRUE(id);
    EXPECT_EQ(key, deriveConfigKey(*id));

    dropConfigEncryptionKey();
    EXPECT_EQ(concurrentKeys(1).front(), key);
    // Two lookups ran without a store, but the notice is logged once.
    EXPECT_EQ(log.count(QStringLiteral("the installation id stays in the preferences")), 1);
}

TEST_F(InstallationId, ARefusedWriteFailsCachesNothingAndIsRetried)
{
    store.inner.setAvailable(false);
    prefs.refuseWrites(true);
    auto attempt = [&]() -> QCoro::Task<QString> {
        try {
            co_await configEncryptionKey();
        } catch (const StorageError &error) {
            co_return error.toString();
        }
        co_return QString();
    };
    EXPECT_EQ(test::runTask(attempt()), QStringLiteral("saveInstallationId failed: prefs flush returned false"));
    EXPECT_FALSE(storedInPrefs());

    // No reset or drop comes in between: the failed attempt must leave nothing cached, or this
    // request would repeat its error or return a key whose id was never stored.
    prefs.refuseWrites(false);
    const QByteArray key = concurrentKeys(1).front();
    ASSERT_TRUE(storedInPrefs());
    EXPECT_EQ(key, deriveConfigKey(*storedInPrefs()));
}

// A new id would give a different key, and everything sealed under the old one could no longer be
// opened. An error keeps the chance that the store gets its id back.
TEST_F(InstallationId, AStoreThatLosesTheMovedIdFailsInsteadOfMintingANewOne)
{
    concurrentKeys(1);
    ASSERT_TRUE(store.inner.remove(QString::fromLatin1(kInstallationIdService),
                                   QString::fromLatin1(kInstallationIdAccount)));
    dropConfigEncryptionKey();
    // The id is missing both when the store answers without it and when the store does not answer;
    // neither may pass for a first run.
    for (bool available : {true, false}) {
        SCOPED_TRACE(available);
        store.inner.setAvailable(available);
        auto attempt = [&]() -> QCoro::Task<bool> {
            try {
                co_await configEncryptionKey();
            } catch (const StorageError &) {
                co_return true;
            }
            co_return false;
        };
        EXPECT_TRUE(test::runTask(attempt()));
    }
    // The one save is from the first request, so neither failed attempt wrote a new id.
    EXPECT_EQ(store.saves, 1);
    EXPECT_FALSE(storedInPrefs());
}

} // namespace
} // namespace bw
