#pragma once

#include "api/api_catalogs.h"
#include "platform/one_shot.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace bw {

inline constexpr const char *kEndpointCatalogKey = "client_endpoint_catalog";
inline constexpr qint64 kStickyHostFreshMs = 24LL * 60 * 60 * 1000;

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

    // The service's site hosts: builtInHost and the host of every catalogue
    // link, in lower case.
    QStringList knownServiceHosts(const QString &builtInHost) const;
    // Where a page may open, in the order the race prefers them: the sticky
    // host, the catalogue's hosts, the built-in host; a name equal to an
    // earlier one in lower case is skipped.
    QStringList serviceHostCandidates(const QString &builtInHost) const;
    // The sticky host while it is at most 24 h old and still one of ours.
    std::optional<QString> freshStickyHost(const QString &builtInHost, qint64 nowMs) const;
    // The host race in progress, which later callers join.
    std::optional<OneShot<std::optional<QString>>> &pendingRace() { return m_pendingRace; }

private:
    bool m_cacheLoadTaken = false;
    EndpointCatalog m_catalog;
    std::optional<QString> m_stickyHost;
    std::optional<qint64> m_stickyChosenAtMs;
    std::optional<OneShot<std::optional<QString>>> m_pendingRace;
};

// The process-wide service, created on first use with the default catalogue.
EndpointService &endpointService();

} // namespace bw
