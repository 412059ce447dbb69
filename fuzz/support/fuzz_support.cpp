/*
 * Helpers for fuzz targets: they split raw input, compare JSON trees, and seal or open vault
 * bytes. Sealing takes one of two routes. The fuzz key is a constant and needs no setup, while the
 * storage key is derived once, after ensureApp has put a temporary root, in-memory preferences and
 * an unavailable credential store in place for the whole process. A broken setup step ends in
 * fail, so no target runs on half an environment.
 */
#include "support/fuzz_support.h"

#include "platform/credential_store.h"
#include "platform/json_preferences.h"
#include "platform/paths.h"
#include "storage/vault/sealed_blob.h"
#include "storage/vault/storage_key.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bw::fuzz {

namespace {

// No secret service answers, as on a bare machine: the installation id lives
// in the preferences.
class NoCredentialStore final : public CredentialStore
{
public:
    bool isAvailable() const override { return false; }
    std::optional<QString> read(const QString &, const QString &) const override { return std::nullopt; }
    bool save(const QString &, const QString &, const QString &) override { return false; }
    bool remove(const QString &, const QString &) override { return true; }
};

class MemoryPreferences final : public JsonPreferences
{
protected:
    // Reports success without writing, so values last only as long as the object.
    bool persist(const QString &, const Json &) override { return true; }
};

} // namespace

void fail(const char *file, int line, const char *what)
{
    std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, what);
    // abort does not promise to flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

std::uint8_t Input::byte()
{
    return m_pos < m_size ? m_data[m_pos++] : 0;
}

QByteArray Input::take(std::size_t n)
{
    // Clamps to what is left, keeping m_pos at or below m_size: with 10 bytes and m_pos at 8,
    // take(5) returns 2 bytes and a further call returns none.
    const std::size_t count = std::min(n, m_pos < m_size ? m_size - m_pos : 0);
    QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(count));
    m_pos += count;
    return out;
}

QByteArray Input::rest()
{
    // m_size is never less than what remains, so the clamp in take yields exactly the tail.
    return take(m_size);
}

bool jsonAlike(const Json &a, const Json &b, Numbers numbers)
{
    // With anyKind, integer 1 and float 1.0 pass here and are compared by value at the end; with
    // sameKind they already differ.
    if (a.type() != b.type() && !(numbers == Numbers::anyKind && a.is_number() && b.is_number()))
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        // Both iterators advance together, which the equal sizes make safe for ib. A key at a
        // different position counts as a difference.
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !jsonAlike(ia.value(), ib.value(), numbers))
                return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!jsonAlike(a[i], b[i], numbers))
                return false;
        return true;
    }
    // NaN never equals itself, so the final comparison would call two matching NaN values
    // different.
    if (a.is_number_float() && b.is_number_float() && std::isnan(a.get<double>()))
        return std::isnan(b.get<double>());
    return a == b;
}

void ensureApp()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    // QCoreApplication holds argc by reference and keeps using argv, so both must outlive it.
    static int argc = 1;
    static char name[] = "brindlewave-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // Lives as long as the process: the readers keep writing below it.
    static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/brindlewave-fuzz-XXXXXX"));
    if (!root.isValid())
        fail(__FILE__, __LINE__, "no temporary app root");
    Paths::testRoot().exchange(root.path());
    static MemoryPreferences prefs;
    static NoCredentialStore credentials;
    // A fixed installation id gives a fixed storage key, so a profile sealed
    // for the seed corpus opens in every later run.
    if (!prefs.setString(QString::fromLatin1(kInstallationIdKey), QStringLiteral("fuzz-installation-id")))
        fail(__FILE__, __LINE__, "installation id not stored");
    // The installed pointers refer to function statics, which stay valid after this returns. The
    // id is stored beforehand, so whoever reads through them finds it.
    installedPreferences().exchange(&prefs);
    installedCredentialStore().exchange(&credentials);
}

QByteArray fuzzKey()
{
    return QByteArray(32, '\x5a');
}

QByteArray sealUnderFuzzKey(QByteArrayView plaintext)
{
    return aesGcmSeal(plaintext, fuzzKey());
}

Expected<QByteArray, QString> openUnderFuzzKey(QByteArrayView sealed)
{
    return decryptConfigBlob(sealed, fuzzKey());
}

QByteArray encodeSidecarUnderFuzzKey(QByteArrayView mainCipher, QByteArrayView payloadCipher,
                                     const QString &payloadKey, qint64 profileId)
{
    return encodeVaultSidecar(mainCipher, fuzzKey(), payloadCipher, payloadKey, profileId);
}

VaultSidecarPayload decodeSidecarUnderFuzzKey(QByteArrayView mainCipher, qint64 profileId, QByteArrayView sidecar)
{
    return decodeVaultSidecar(mainCipher, fuzzKey(), profileId, sidecar);
}

namespace {
const QByteArray &storageKey()
{
    // Must come before the static below: its initializer runs a task on the event loop and needs
    // the fixed installation id in place.
    ensureApp();
    // Kept for the life of the process: every run seals under it.
    static const QByteArray key = run(configEncryptionKey()).toByteArray();
    return key;
}
} // namespace

QByteArray sealUnderStorageKey(QByteArrayView plaintext)
{
    return aesGcmSeal(plaintext, storageKey());
}

bool opensUnderStorageKey(QByteArrayView sealed)
{
    // Only success or failure is reported; the plaintext and any error are dropped.
    return decryptConfigBlob(sealed, storageKey()).hasValue();
}

} // namespace bw::fuzz
