#pragma once

#include "api/api_catalogs.h"

#include <QList>
#include <QString>

#include <optional>

namespace bw {

inline constexpr const char *kDlCatalogKey = "client_dl_catalog";

// Holds the self-update mirror catalogue the service last sent; the update
// download picks its hosts from here.
class DlEndpointResolver final
{
public:
    const std::optional<DownloadCatalog> &catalog() const { return m_catalog; }
    const std::optional<QString> &version() const { return m_version; }
    const QList<DownloadHost> &hosts() const { return m_hosts; }
    bool loaded() const { return m_loaded; }

    // Adopts a served catalogue: one without hosts clears the resolver and the
    // stored copy; one of the current version only marks the resolver loaded.
    void saveDlCatalog(const DownloadCatalog &catalog);
    // The start-up load of the stored copy: a catalogue with hosts is adopted
    // unless a served one arrived first; the resolver is loaded either way.
    void adoptStoredCatalog(const std::optional<DownloadCatalog> &stored);

private:
    std::optional<DownloadCatalog> m_catalog;
    std::optional<QString> m_version;
    QList<DownloadHost> m_hosts;
    bool m_loaded = false;
};

// The process-wide resolver, created on first use without a catalogue.
DlEndpointResolver &dlEndpointResolver();

// Loads the stored download catalogue into the resolver; never throws.
void initDlEndpointResolver(DlEndpointResolver &resolver);

} // namespace bw
