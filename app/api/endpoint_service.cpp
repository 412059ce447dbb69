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

EndpointService &endpointService()
{
    static EndpointService service;
    return service;
}

} // namespace bw
