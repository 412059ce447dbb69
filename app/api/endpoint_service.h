#pragma once

#include "api/api_catalogs.h"

#include <QString>

#include <optional>
#include <utility>

namespace bw {

inline constexpr const char *kEndpointCatalogKey = "client_endpoint_catalog";

// Holds the service's catalogue of web links as the service last sent it,
// and the site host that last worked. The pages that open links build on it.
class EndpointService final
{
public:
    const EndpointCatalog &catalog() const { return m_catalog; }
    const std::optional<QString> &stickyHost() const { return m_stickyHost; }
    std::optional<qint64> stickyChosenAtMs() const { return m_stickyChosenAtMs; }
    // Remembers the host of the link that worked.
    void setStickyHost(const QString &host);

    // Adopts a served catalogue unless it has no links or the version is the
    // current one; drops the sticky host when the new links no longer have it,
    // and stores the catalogue.
    void updateFromServer(EndpointCatalog catalog);
    // True only on the first call: the cached catalogue is read once a run.
    bool takeFirstCacheLoad() { return !std::exchange(m_cacheLoadTaken, true); }

private:
    bool m_cacheLoadTaken = false;
    EndpointCatalog m_catalog;
    std::optional<QString> m_stickyHost;
    std::optional<qint64> m_stickyChosenAtMs;
};

// The process-wide service, created on first use with the default catalogue.
EndpointService &endpointService();

} // namespace bw
