#pragma once

// The device fingerprint every request carries: SHA-256 over a device anchor
// that the client makes once per machine and keeps in two copies (the
// preferences and a hidden file), so either copy restores the other. When
// both are lost, the same machine identifier (or installation id) makes the
// same anchor again.

#include "api/api_hooks.h"
#include "platform/replaceable.h"
#include "platform/serialized_prefs_write.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr auto kDeviceAnchorKey = "client_device_anchor";
inline constexpr auto kDeviceAnchorFileName = ".fp_anchor.brindlewave";
// Fixed for good: a new label gives every machine a new fingerprint.
inline constexpr auto kDeviceAnchorLabel = "bw-device-anchor1|";

// What the base headers say about this client.
struct ApiClientIdentity
{
    std::optional<QString> fingerprint;
    QString platform = QStringLiteral("macos");
    std::optional<QString> appVersion;
    std::optional<QString> appBuild;
    std::optional<QString> deviceInfoHeader;
    // "cache" or "regenerated_v2" once ensured.
    std::optional<QString> fingerprintSource;
};

ApiClientIdentity &apiClientIdentity();
inline Replaceable<ApiClientIdentity *> &installedApiClientIdentity() { return processWideSlot<ApiClientIdentity *>(); }

// Rewrites the credential blob with a new fingerprint; installed by its owner.
// Without one there is no blob to keep in step.
class CredentialBlobRewriter
{
public:
    virtual ~CredentialBlobRewriter() = default;
    virtual QCoro::Task<bool> rewriteWithFingerprint(QString fingerprint, std::optional<QString> installEpoch)
    {
        (void)fingerprint;
        (void)installEpoch;
        co_return false;
    }
};

CredentialBlobRewriter &credentialBlobRewriter();
inline Replaceable<CredentialBlobRewriter *> &installedCredentialBlobRewriter()
{
    return processWideSlot<CredentialBlobRewriter *>();
}

class DeviceAnchorStore
{
public:
    QCoro::Task<QString> getDeviceAnchor();
    static std::optional<QString> readAnchorPrefs();
    static std::optional<QString> readAnchorFile();
    static void _writePrefs(const QString &anchor);
    static void _writeFile(const QString &anchor);
    static QString anchorPath();
    // SHA-256 of the label and the first source there is: the machine
    // identifier, the installation id, 32 random bytes.
    static QCoro::Task<QString> makeAnchor();

private:
    std::optional<QString> m_anchor;
};

DeviceAnchorStore &deviceAnchorStore();
inline Replaceable<DeviceAnchorStore *> &installedDeviceAnchorStore() { return processWideSlot<DeviceAnchorStore *>(); }

// Empty on failure.
QCoro::Task<QString> computeFingerprint();
QCoro::Task<std::optional<QString>> getStoredFingerprint();
// Queued: stores it, then brings the credential blob in step when a session
// is stored.
QCoro::Task<> saveFingerprint(QString fingerprint, PrefsWriteContext context = {});
QCoro::Task<> ensureFingerprint();

// The headers every request starts from, in order, filtered to printable ASCII.
QCoro::Task<ApiHeaders> buildBaseHeaders(bool requiresAuth);

} // namespace bw
