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

void DlEndpointResolver::adoptStoredCatalog(const std::optional<DownloadCatalog> &stored)
{
    if (m_loaded)
        return;
    m_loaded = true;
    if (!stored || stored->hosts.isEmpty())
        return;
    m_catalog = *stored;
    m_version = stored->version;
    m_hosts.append(QList<DownloadHost>(stored->hosts.cbegin(), stored->hosts.cend()));
}

void initDlEndpointResolver(DlEndpointResolver &resolver)
{
    std::optional<DownloadCatalog> stored;
    try {
        const std::optional<QString> text = preferences().getString(QString::fromLatin1(kDlCatalogKey));
        if (text && !text->isEmpty()) {
            const Json object = Json::parse(text->toStdString(), nullptr, false);
            if (object.is_object())
                stored = parseDownloadCatalog(object);
        }
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[DlEndpointResolver] init load failed: ") + QString::fromUtf8(error.what()),
               LogLevel::warning);
    }
    resolver.adoptStoredCatalog(stored);
}

DlEndpointResolver &dlEndpointResolver()
{
    static DlEndpointResolver resolver;
    return resolver;
}

} // namespace bw
