#pragma once

// The API client's start-up: the remembered working domain (used without a
// probe while it is fresh, of this build and on the allow-list), the header
// values, and the one queued seeding of the credential blob.

#include "platform/expected.h"
#include "platform/replaceable.h"

#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

class ApiClient;

inline constexpr qint64 kCachedDomainMaxAgeMs = 86'400'000;
inline constexpr qsizetype kDeviceInfoHeaderLimit = 1024;

// The facts "X-Device-Info" carries ("model", "os_version", "hostname").
// The diagnostics install the collector; until they do, collecting fails and
// the header is left out.
class DeviceFactsSource
{
public:
    virtual ~DeviceFactsSource() = default;
    virtual Expected<QMap<QString, QString>, QString> collectDeviceInfo();
};

DeviceFactsSource &deviceFactsSource();
inline Replaceable<DeviceFactsSource *> &installedDeviceFactsSource()
{
    return processWideSlot<DeviceFactsSource *>();
}

// Keeps auth.bin in step with the preferences once per run; the owner of the
// blob installs it. Without one there is no blob to seed.
class CredentialBlobSeeder
{
public:
    virtual ~CredentialBlobSeeder() = default;
    virtual QCoro::Task<> seedBlobFromPrefsIfAbsent() { co_return; }
};

CredentialBlobSeeder &credentialBlobSeeder();
inline Replaceable<CredentialBlobSeeder *> &installedCredentialBlobSeeder()
{
    return processWideSlot<CredentialBlobSeeder *>();
}

// The header value from collected facts, or nothing (with its warning).
std::optional<QString> deviceInfoHeaderFrom(const Expected<QMap<QString, QString>, QString> &facts);

// The two rules that throw a remembered working domain away.
void invalidateDomainOnBuildChange(ApiClient &client);
void validateCachedWorkingDomain(ApiClient &client);

// The process-wide client's start-up: one run, every caller awaits it.
QCoro::Task<> initApiClient();

} // namespace bw
