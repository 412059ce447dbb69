#include "api/dl_endpoint_resolver.h"

#include "models/records/app_log.h"
#include "platform/preferences.h"

namespace bw {

void DlEndpointResolver::saveDlCatalog(const DownloadCatalog &catalog)
{
    m_loaded = true;
    if (catalog.hosts.isEmpty()) {
        m_catalog.reset();
        m_version.reset();
        m_hosts.clear();
        (void)preferences().remove(QString::fromLatin1(kDlCatalogKey));
        return;
    }
    if (m_version && *m_version == catalog.version)
        return;
    m_catalog = catalog;
    m_version = catalog.version;
    m_hosts = QList<DownloadHost>(catalog.hosts.cbegin(), catalog.hosts.cend());
    if (!preferences().setString(QString::fromLatin1(kDlCatalogKey), fromStd(downloadCatalogToJson(catalog).dump())))
        appLog(QStringLiteral("[DlEndpointResolver] saveDlCatalog failed: the preference store refused the write"),
               LogLevel::warning);
}

DlEndpointResolver &dlEndpointResolver()
{
    static DlEndpointResolver resolver;
    return resolver;
}

} // namespace bw
