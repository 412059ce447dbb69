#pragma once

#include "api/api_catalogs.h"

#include <QList>
#include <QString>

#include <optional>

namespace bw {

inline constexpr const char *kDlCatalogKey = "client_dl_catalog";
inline constexpr const char *kDlStickyHostKey = "client_dl_sticky_host_brindlewave";
inline constexpr const char *kDlStickyAtKey = "client_dl_sticky_at_brindlewave";
inline constexpr const char *kDlProductSite = "brindlewave";
// A host that carried a download stays first for this long.
inline constexpr qint64 kDlStickyTtlMs = 30 * 60 * 1000;

// One host the update package can be fetched from.
struct MirrorHost
{
    // A host name or an IPv4 address: no scheme, port or path.
    QString host;
    // Lower first.
    qint64 priority = 1;
    std::optional<QString> site;
    // Fetched over the direct client that accepts any certificate; its bytes
    // count only through the package digest.
    bool sniBypass = false;
    bool operator==(const MirrorHost &) const = default;
};

MirrorHost toMirrorHost(const DownloadHost &host);

// The ten mirrors this build ships with, both sites, in catalogue order.
const QList<MirrorHost> &builtInMirrorHosts();
// Whether host (any case) is one of them: only then is a package URL
// rewritten onto the resolver's hosts.
bool isBuiltInMirrorHost(const QString &host);

// The stall watchdog's settings, from the catalogue or their defaults, clamped.
struct DownloadStallSettings
{
    qint64 stallKbps = 50;
    qint64 windowMs = 10000;
    double minProgress = 0.1;
};
DownloadStallSettings downloadStallSettings(const std::optional<DownloadCatalog> &catalog);

// Holds the self-update mirror catalogue the service last sent and the host
// that carried the last download; the update download picks its hosts here.
class DlEndpointResolver final
{
public:
    const std::optional<DownloadCatalog> &catalog() const { return m_catalog; }
    const std::optional<QString> &version() const { return m_version; }
    const QList<DownloadHost> &hosts() const { return m_hosts; }
    QList<MirrorHost> serverHosts() const;
    bool loaded() const { return m_loaded; }

    // Adopts a served catalogue: one without hosts clears the resolver and the
    // stored copy; one of the current version only marks the resolver loaded.
    void saveDlCatalog(const DownloadCatalog &catalog);
    // The start-up load of the stored copy: a catalogue with hosts is adopted
    // unless a served one arrived first; the resolver is loaded either way.
    void adoptStoredCatalog(const std::optional<DownloadCatalog> &stored);

    // The hosts of this site in the order a download tries them: built-in and
    // served entries merged by host (a served one takes the built-in one's
    // place), sorted by priority, and a host that carried a download within
    // the last 30 minutes first. Waits for the stored catalogue's load.
    QList<MirrorHost> resolve();

    // Reads the sticky host once per process.
    void loadStickyHost();
    void rememberStickyHost(const QString &host);
    void persistStickyHost(const QString &host);
    const std::optional<QString> &stickyHost() const { return m_stickyHost; }
    const std::optional<qint64> &stickyAtMs() const { return m_stickyAt; }

private:
    std::optional<DownloadCatalog> m_catalog;
    std::optional<QString> m_version;
    QList<DownloadHost> m_hosts;
    bool m_loaded = false;
    std::optional<QString> m_stickyHost;
    std::optional<qint64> m_stickyAt;
    bool m_stickyLoaded = false;
};

// The process-wide resolver, created on first use without a catalogue.
DlEndpointResolver &dlEndpointResolver();

// Loads the stored download catalogue into the resolver; never throws.
void initDlEndpointResolver(DlEndpointResolver &resolver);

} // namespace bw
