/*
 * Derives the storage key from an installation id and caches it for the process. The id is looked
 * up in the credential store first and in the preferences as a fallback, and one found only in the
 * preferences is moved to the store. A preference flag remembers that the store holds it; from
 * then on a store that does not return the id is an error, because a new id would give another key
 * and the existing sealed files could not be opened. Callers that arrive during a lookup share it
 * through g_lookup. The globals have no lock; only credential store calls are sent to the
 * background.
 */
#include "storage/vault/storage_key.h"

#include "models/records/app_log.h"
#include "platform/background.h"
#include "platform/credential_store.h"
#include "platform/crypto.h"
#include "platform/preferences.h"
#include "platform/random_hex.h"
#include "platform/one_shot.h"
#include "storage/files/storage_error.h"

#include <string_view>

#ifndef BW_STORAGE_SALT
#error "BW_STORAGE_SALT must be set by the build"
#endif
#ifndef BW_STORAGE_INFO_LABEL
#error "BW_STORAGE_INFO_LABEL must be set by the build"
#endif

namespace bw {

namespace {

constexpr std::string_view kSalt = BW_STORAGE_SALT;
constexpr std::string_view kInfoLabel = BW_STORAGE_INFO_LABEL;
// The assertions check length only. The 64 digits are used as text, not decoded to 32 bytes.
static_assert(kSalt.size() == 64, "the storage salt is 64 hex digits");
static_assert(kInfoLabel.size() == 17, "the info label is 17 ASCII characters");

// Empty means that no key has been derived yet or that it was dropped.
SecretBytes g_cachedKey;
// Holds a value only while a lookup is running.
std::optional<OneShot<QString>> g_lookup;
bool g_createdThisRun = false;
bool g_warnedFallback = false;

QString prefKey()
{
    return QString::fromLatin1(kInstallationIdKey);
}

QString inStoreKey()
{
    return QString::fromLatin1(kInstallationIdInStoreKey);
}

void warnFallbackOnce(const QString &why)
{
    // One flag serves all reasons, so only the first fallback is logged, whatever its cause.
    if (std::exchange(g_warnedFallback, true))
        return;
    appLog(QStringLiteral("[secure-store] ") + why +
               QStringLiteral("; the installation id stays in the preferences"),
           LogLevel::warning);
}

// Distinguishes a store that does not answer from one that answers without a value;
// readInstallationId treats the two differently.
struct StoreProbe
{
    bool available = false;
    std::optional<QString> value;
};

// The credential store may block for its whole limit: ask it off the UI loop.
QCoro::Task<StoreProbe> probeCredentialStore()
{
    auto job = [] {
        CredentialStore &store = credentialStore();
        StoreProbe probe;
        probe.available = store.isAvailable();
        if (probe.available)
            probe.value = store.read(QString::fromLatin1(kInstallationIdService),
                                     QString::fromLatin1(kInstallationIdAccount));
        return probe;
    };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<bool> saveToCredentialStore(QString id)
{
    auto job = [id] {
        CredentialStore &store = credentialStore();
        return store.isAvailable() && store.save(QString::fromLatin1(kInstallationIdService),
                                                 QString::fromLatin1(kInstallationIdAccount), id);
    };
    co_return co_await runInBackground(std::move(job));
}

// Stops the lookup so that getOrCreateInstallationId does not take a missing answer for a first
// start and create a new id.
[[noreturn]] void failHeldByStore()
{
    throw StorageError(StorageError::Kind::state,
                       QStringLiteral("the installation id is kept in the credential store, which did not return it"));
}

void markInStore()
{
    // The flag is written only when not yet set, so repeated lookups cause no further writes.
    if (!preferences().getBool(inStoreKey()).value_or(false) && !preferences().setBool(inStoreKey(), true))
        appLog(QStringLiteral("[secure-store] could not record that the installation id moved to the credential "
                              "store: prefs flush returned false"),
               LogLevel::warning);
}

QCoro::Task<void> runLookup(OneShot<QString> lookup)
{
    try {
        QString id = co_await getOrCreateInstallationId();
        // Cleared before the waiters are resumed, so a later call starts afresh, also after a
        // failure, which is therefore not remembered. sameAs keeps a lookup that outlived a reset
        // from clearing its successor.
        if (g_lookup && g_lookup->sameAs(lookup))
            g_lookup.reset();
        lookup.complete(std::move(id));
    } catch (...) {
        if (g_lookup && g_lookup->sameAs(lookup))
            g_lookup.reset();
        lookup.fail(std::current_exception());
    }
}

} // namespace

// Chains two HMAC-SHA-256 calls: the first combines id and salt, the second its result with the
// 17-byte label plus one 0x01 byte, 18 bytes in all, giving a 32-byte key. The same id always
// gives the same key; changing the inputs, their order or the trailing byte would make files
// sealed earlier unreadable.
QByteArray deriveConfigKey(const QString &installationId)
{
    QByteArray ikm = installationId.toUtf8();
    QByteArray intermediate = crypto::hmacSha256(ikm, QByteArrayView(kSalt.data(), qsizetype(kSalt.size())));
    QByteArray info(kInfoLabel.data(), qsizetype(kInfoLabel.size()));
    info.append(char(0x01));
    QByteArray key = crypto::hmacSha256(intermediate, info);
    zeroBytes(ikm);
    zeroBytes(intermediate);
    return key;
}

QString storageSalt()
{
    return QString::fromLatin1(kSalt.data(), qsizetype(kSalt.size()));
}

QByteArray storageInfoLabel()
{
    return QByteArray(kInfoLabel.data(), qsizetype(kInfoLabel.size()));
}

// An absent or empty result means that no id is kept anywhere, which permits creating one. When
// the flag says the store has it, failing to get it throws instead.
QCoro::Task<std::optional<QString>> readInstallationId()
{
    const StoreProbe probe = co_await probeCredentialStore();
    Preferences &prefs = preferences();
    const bool heldByStore = prefs.getBool(inStoreKey()).value_or(false);
    const std::optional<QString> legacy = prefs.getString(prefKey());

    if (!probe.available) {
        if (heldByStore)
            failHeldByStore();
        warnFallbackOnce(QStringLiteral("no credential store answers"));
        co_return legacy;
    }
    if (probe.value && !probe.value->isEmpty()) {
        markInStore();
        // What is left of an earlier move (its removal was refused then).
        if (legacy && !prefs.remove(prefKey()))
            appLog(QStringLiteral("[secure-store] could not remove the moved installation id from the preferences"),
                   LogLevel::warning);
        co_return probe.value;
    }
    // The store answered but has no id although the flag says it should, so falling back to the
    // preferences is ruled out.
    if (heldByStore)
        failHeldByStore();
    if (!legacy || legacy->isEmpty())
        co_return legacy;
    // Move the id out of the preferences, once. It stays there when the store
    // refuses it, so the sealed files stay readable either way.
    if (!co_await saveToCredentialStore(*legacy)) {
        warnFallbackOnce(QStringLiteral("the credential store refused the installation id"));
        co_return legacy;
    }
    // Reached only after the store accepted the id; the copy in the preferences is removed last,
    // so the id is never without a home.
    markInStore();
    if (!prefs.remove(prefKey()))
        appLog(QStringLiteral("[secure-store] could not remove the moved installation id from the preferences"),
               LogLevel::warning);
    appLog(QStringLiteral("[secure-store] installation id moved to the credential store"));
    co_return legacy;
}

QCoro::Task<void> saveInstallationId(QString id)
{
    if (co_await saveToCredentialStore(id)) {
        markInStore();
        co_return;
    }
    warnFallbackOnce(QStringLiteral("no credential store keeps the installation id"));
    Preferences &prefs = preferences();
    bool kept = false;
    try {
        kept = prefs.setString(prefKey(), id);
    } catch (...) {
        // Removes what may be left of the refused id, so a later read does not pick it up. Errors
        // of this cleanup are swallowed so the caller sees the original one.
        try {
            (void)prefs.remove(prefKey());
        } catch (...) {
        }
        throw;
    }
    if (!kept) {
        try {
            (void)prefs.remove(prefKey());
        } catch (...) {
        }
        throw StorageError(StorageError::Kind::state,
                           QStringLiteral("saveInstallationId failed: prefs flush returned false"));
    }
}

QCoro::Task<QString> getOrCreateInstallationId()
{
    const std::optional<QString> stored = co_await readInstallationId();
    if (stored && !stored->isEmpty())
        co_return *stored;
    // Set before the save, so it stays true even when saving the new id fails.
    g_createdThisRun = true;
    QString id = randomHex64();
    co_await saveInstallationId(id);
    co_return id;
}

QCoro::Task<QString> storageKeyInputOnce()
{
    OneShot<QString> lookup;
    if (g_lookup) {
        lookup = *g_lookup;
    } else {
        // Stored before runLookup starts, because that runs at once and may finish without
        // suspending; storing it afterwards would leave a finished lookup behind. The local handle
        // is awaited since g_lookup may be cleared by then.
        g_lookup = lookup;
        runLookup(lookup);
    }
    co_return co_await lookup;
}

QCoro::Task<SecretBytes> configEncryptionKey()
{
    // Every caller gets its own clone and the cache stays put, so a caller
    // done with its key can never wipe the cache and have later saves sealed
    // under an all-zero key.
    if (!g_cachedKey.isEmpty())
        co_return g_cachedKey.clone();
    const QString id = co_await storageKeyInputOnce();
    SecretBytes key = SecretBytes::takeFrom(deriveConfigKey(id));
    // Several callers can resume from one lookup. The first fills the cache; the others derived
    // the same key and let theirs go.
    if (g_cachedKey.isEmpty())
        g_cachedKey = std::move(key);
    co_return g_cachedKey.clone();
}

// Clones already handed out keep working; the next request derives the key again.
void dropConfigEncryptionKey()
{
    g_cachedKey.clear();
}

// saveInsideHold reads this to decide whether a legacy plaintext file may be retired.
bool installationIdCreatedThisRun()
{
    return g_createdThisRun;
}

void resetStorageKeyForTesting()
{
    dropConfigEncryptionKey();
    g_lookup.reset();
    g_createdThisRun = false;
    g_warnedFallback = false;
}

} // namespace bw
