#include "api/endpoint_service.h"

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <QSet>
#include <QUrl>

namespace bw {

void EndpointService::setStickyHost(const QString &host)
{
    m_stickyHost = host;
    m_stickyChosenAtMs = clock().nowMs();
}

void EndpointService::updateFromServer(EndpointCatalog catalog)
{
    if (!catalog.hasSiteLinks() || catalog.version == m_catalog.version)
        return;
    m_catalog = std::move(catalog);
    if (m_stickyHost) {
        QSet<QString> hosts;
        for (const SiteUrl &link : m_catalog.site_urls) {
            const QString host = QUrl(link.url).host().toLower();
            if (!host.isEmpty())
                hosts.insert(host);
        }
        if (!hosts.contains(m_stickyHost->toLower())) {
            m_stickyHost.reset();
            m_stickyChosenAtMs.reset();
        }
    }
    if (!preferences().setString(QString::fromLatin1(kEndpointCatalogKey),
                                 fromStd(endpointCatalogToJson(m_catalog).dump())))
        appLog(QStringLiteral("[EndpointService] updateFromServer: persist failed: the preference store refused the "
                              "write"),
               LogLevel::warning);
}

namespace {

QStringList catalogueHosts(const EndpointCatalog &catalog)
{
    QStringList hosts;
    for (const SiteUrl &link : catalog.site_urls) {
        const QString host = QUrl(link.url).host();
        if (!host.isEmpty())
            hosts.append(host);
    }
    return hosts;
}

} // namespace

QStringList EndpointService::knownServiceHosts(const QString &builtInHost) const
{
    QStringList hosts;
    if (!builtInHost.isEmpty())
        hosts.append(builtInHost.toLower());
    for (const QString &host : catalogueHosts(m_catalog))
        if (!hosts.contains(host.toLower()))
            hosts.append(host.toLower());
    return hosts;
}

QStringList EndpointService::serviceHostCandidates(const QString &builtInHost) const
{
    QStringList ordered;
    if (m_stickyHost && !m_stickyHost->isEmpty())
        ordered.append(*m_stickyHost);
    ordered += catalogueHosts(m_catalog);
    if (!builtInHost.isEmpty())
        ordered.append(builtInHost);
    QStringList candidates;
    QSet<QString> seen;
    for (const QString &host : ordered) {
        if (seen.contains(host.toLower()))
            continue;
        seen.insert(host.toLower());
        candidates.append(host);
    }
    return candidates;
}

std::optional<QString> EndpointService::freshStickyHost(const QString &builtInHost, qint64 nowMs) const
{
    if (!m_stickyHost || !m_stickyChosenAtMs || nowMs - *m_stickyChosenAtMs > kStickyHostFreshMs)
        return std::nullopt;
    if (!knownServiceHosts(builtInHost).contains(m_stickyHost->toLower()))
        return std::nullopt;
    return m_stickyHost;
}

EndpointService &endpointService()
{
    static EndpointService service;
    return service;
}

} // namespace bw
