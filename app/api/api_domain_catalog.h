#pragma once

// Where requests can go: the gateway hosts built into the program, the
// domains the service sends, and the host that last answered well. The
// catalogue keeps that bookkeeping, probes one host's health and picks a
// working domain; the pipeline and the pool scan report every host's
// outcome into its health record.

#include "api/api_http_client.h"
#include "api/host_health.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

inline constexpr auto kLastDomainKey = "client_last_domain";
inline constexpr auto kLastDomainSuccessAtKey = "client_last_domain_success_at";
inline constexpr auto kCachedDomainsKey = "client_cached_domains";
inline constexpr auto kLastAppBuildKey = "client_last_app_build";
inline constexpr auto kProbePath = "/client-api/v1/system/app-config";
inline constexpr auto kApiSite = "brindlewave";

inline constexpr int kCandidateHostLimit = 4;
inline constexpr qint64 kProbeLimitMs = 3000;
inline constexpr qint64 kFirstStageBudgetMs = 6000;
inline constexpr qint64 kSecondStageBudgetMs = 3000;
inline constexpr qint64 kSequentialProbeBudgetMs = 20000;

// One row of the built-in catalogue. Tier 4 holds bare addresses that only
// the wide list uses; a row without a site belongs to every site.
struct ApiHostEntry
{
    const char *host;
    int tier;
    int weight;
    const char *site;
};

// All 26 rows, in catalogue order.
const QList<ApiHostEntry> &builtInApiCatalog();
// This site's rows and the site-less ones, by tier, then weight, then
// catalogue order.
QList<ApiHostEntry> builtInApiHosts();
QStringList builtInApiHostNames();

class ApiDomainCatalog final
{
public:
    ApiDomainCatalog();
    ApiDomainCatalog(const ApiDomainCatalog &) = delete;
    ApiDomainCatalog &operator=(const ApiDomainCatalog &) = delete;
    ~ApiDomainCatalog();

    ApiHostHealth &health() { return m_health; }
    const ApiHostHealth &health() const { return m_health; }
    const std::optional<QString> &preferredHost() const { return m_preferredHost; }
    void setPreferredHost(std::optional<QString> host) { m_preferredHost = std::move(host); }
    const QStringList &cachedDomains() const { return m_cachedDomains; }
    // Yields the client the probes go through; without it each probe makes
    // its own.
    void setProbeHook(std::function<ApiHttpClient *()> hook) { m_probeHook = std::move(hook); }

    // At most 4 hosts for the fast parallel probe.
    QStringList candidateHosts(bool includeReady, bool includeCooling) const;
    // Every usable host, those not cooling first.
    QStringList scanHosts() const;

    void loadDomainState();
    void clearLastDomain();
    void adoptServerDomains(const QStringList &domains);
    // False when the preferences refused the write; the host is preferred
    // and its cool-down is over either way.
    bool adoptWorkingDomain(const QString &host);

    // A healthy host, or nothing. Never throws.
    QCoro::Task<std::optional<QString>> resolveWorkingDomain(bool wide = false);
    QCoro::Task<std::optional<QString>> probeCandidates(QStringList hosts, qint64 budgetMs);
    QCoro::Task<std::optional<QString>> probeSequentially(QStringList hosts);
    // Adopts the host on success. Never penalizes it.
    QCoro::Task<bool> probeHost(QString host);

private:
    ApiHostHealth m_health;
    std::optional<QString> m_preferredHost;
    QStringList m_cachedDomains;
    bool m_loaded = false;
    std::function<ApiHttpClient *()> m_probeHook;
    // Probes outlive a budget; they look here before touching the catalogue.
    std::shared_ptr<bool> m_alive;
};

} // namespace bw
