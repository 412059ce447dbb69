#include "api/api_client_init.h"
#include "platform/placeholder.h"

#include "api/api_client.h"
#include "api/device_fingerprint.h"
#include "api/server_time.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <exception>

namespace bw {

namespace {

QString printableAscii(QString text)
{
    for (QChar &unit : text)
        if (unit.unicode() < 32 || unit.unicode() > 126)
            unit = u'?';
    return text;
}

void invalidate(ApiClient &client)
{
    client.domainCatalog().clearLastDomain();
    client.domainCatalog().setPreferredHost(std::nullopt);
    client.setWorkingDomain(std::nullopt);
    client.resetBreaker();
}

} // namespace

Expected<QMap<QString, QString>, QString> DeviceFactsSource::collectDeviceInfo()
{
    placeholderReached(QStringLiteral("diagnostics.deviceFacts"));
    return unexpected(QStringLiteral("no device facts collector on this build"));
}

DeviceFactsSource &deviceFactsSource()
{
    static DeviceFactsSource fallback;
    return installedDeviceFactsSource().currentOr(fallback);
}

CredentialBlobSeeder &credentialBlobSeeder()
{
    static CredentialBlobSeeder fallback;
    return installedCredentialBlobSeeder().currentOr(fallback);
}

std::optional<QString> deviceInfoHeaderFrom(const Expected<QMap<QString, QString>, QString> &facts)
{
    if (!facts) {
        warn(QStringLiteral("[ApiClient] Failed to build X-Device-Info header, omitting: ") + facts.error());
        return std::nullopt;
    }
    Json object = Json::object();
    for (auto it = facts->cbegin(); it != facts->cend(); ++it)
        object[it.key().toStdString()] = printableAscii(it.value()).toStdString();
    const QString text = QString::fromStdString(object.dump());
    if (text.size() > kDeviceInfoHeaderLimit) {
        warn(QStringLiteral("[ApiClient] X-Device-Info too large (") + QString::number(text.size())
             + QStringLiteral(" bytes); omitting to avoid invalid-JSON truncation"));
        return std::nullopt;
    }
    return text;
}

void invalidateDomainOnBuildChange(ApiClient &client)
{
    try {
        const QString key = QString::fromLatin1(kLastAppBuildKey);
        const std::optional<QString> last = preferences().getString(key);
        const QString current = apiClientIdentity().appBuild.value_or(QStringLiteral("0"));
        if (last == current)
            return;
        if (last) {
            info(QStringLiteral("[ApiClient] App build changed (") + *last + QStringLiteral(" -> ") + current
                 + QStringLiteral("); invalidating cached working domain to force fresh probe."));
            invalidate(client);
        }
        (void)preferences().setString(key, current);
    } catch (const std::exception &) {
        // A broken store must not stop the start-up; the next probe decides.
    }
}

void validateCachedWorkingDomain(ApiClient &client)
{
    try {
        const std::optional<QString> host = client.workingDomain();
        const std::optional<qint64> adoptedAt =
            preferences().getInt(QString::fromLatin1(kLastDomainSuccessAtKey));
        if (!host || !adoptedAt)
            return;
        const qint64 age = clock().nowMs() - *adoptedAt;
        if (age > kCachedDomainMaxAgeMs) {
            info(QStringLiteral("[ApiClient] Cached working domain is ") + QString::number(age / 60000)
                 + QStringLiteral("min old (>24h); invalidating to force fresh probe."));
            invalidate(client);
            return;
        }
        const QStringList cached =
            preferences().getStringList(QString::fromLatin1(kCachedDomainsKey)).value_or(QStringList());
        const QStringList builtIn = builtInApiHostNames();
        if (cached.contains(*host) || builtIn.contains(*host))
            return;
        warn(QStringLiteral("[ApiClient] Cached working domain \"") + *host + QStringLiteral("\" not in allow-list (cached=")
             + QString::number(cached.size()) + QStringLiteral(", builtIn=") + QString::number(builtIn.size())
             + QStringLiteral("); likely cross-site pollution, invalidating."));
        invalidate(client);
    } catch (const std::exception &) {
        // As above: the start-up goes on with what it has.
    }
}

QCoro::Task<> ApiClient::initApiClient()
{
    if (m_initRun) {
        const OneShot<bool> run = *m_initRun;
        (void)co_await run;
        co_return;
    }
    m_initRun.emplace();
    OneShot<bool> run = *m_initRun;
    try {
        co_await runInit();
    } catch (const std::exception &e) {
        warn(QStringLiteral("[ApiClient] start-up failed: ") + QString::fromUtf8(e.what()));
    }
    run.complete(true);
}

QCoro::Task<> ApiClient::runInit()
{
    m_catalog.loadDomainState();
    m_catalog.setProbeHook([this] { return m_http.get(); });

    if (const std::optional<qint64> offset = readServerTimeOffset())
        setServerTimeOffset(*offset);

    co_await ensureFingerprint();

    ApiClientIdentity &identity = apiClientIdentity();
    const std::optional<PackageInfo> &package = globalState().packageInfo();
    identity.appVersion = package && !package->version.isEmpty() ? package->version : QStringLiteral("unknown");
    identity.appBuild = package && !package->buildNumber.isEmpty() ? package->buildNumber : QStringLiteral("0");
    identity.platform = QStringLiteral("macos");
    identity.deviceInfoHeader = deviceInfoHeaderFrom(deviceFactsSource().collectDeviceInfo());

    m_workingDomain = preferences().getString(QString::fromLatin1(kLastDomainKey));
    invalidateDomainOnBuildChange(*this);
    validateCachedWorkingDomain(*this);

    if (!m_workingDomain || m_workingDomain->contains(QStringLiteral("PLACEHOLDER"))) {
        if (const std::optional<QString> found = co_await m_catalog.resolveWorkingDomain(false))
            useWorkingDomain(*found);
    }
    // Queued, not awaited: the start-up never waits for the blob.
    (void)credentialBlobSeeder().seedBlobFromPrefsIfAbsent();
}

QCoro::Task<> initApiClient()
{
    co_await apiClient().initApiClient();
}

} // namespace bw
