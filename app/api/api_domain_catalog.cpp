#include "api/api_domain_catalog.h"

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <algorithm>

namespace bw {

namespace {

// The other brand's rows share the table and are skipped wherever it is read.
constexpr auto kOtherSite = "quenmoor";

bool admissible(const QString &host, const QStringList &list)
{
    return !host.isEmpty() && !host.contains(QStringLiteral("PLACEHOLDER")) && !list.contains(host);
}

} // namespace

const QList<ApiHostEntry> &builtInApiCatalog()
{
    // clang-format off
    static const QList<ApiHostEntry> rows = {
        {"api.quenmoor.test", 1, 100, kOtherSite},
        {"api2.quenmoor.test", 1, 100, kOtherSite},
        {"api3.quenmoor.test", 1, 100, kOtherSite},
        {"api4.quenmoor.test", 1, 100, kOtherSite},
        {"gw1.quenmoor.test", 2, 100, kOtherSite},
        {"gw2.quenmoor.test", 2, 100, kOtherSite},
        {"gw3.quenmoor.test", 2, 100, kOtherSite},
        {"edge1.quenmoor.test", 3, 50, kOtherSite},
        {"edge2.quenmoor.test", 3, 100, kOtherSite},
        {"quenmoor.test", 1, 100, kOtherSite},
        {"quenmoor-api.test", 1, 100, kOtherSite},
        {"qmgate.test", 1, 100, kOtherSite},
        {"api.brindlewave.test", 1, 100, kApiSite},
        {"api2.brindlewave.test", 1, 100, kApiSite},
        {"api3.brindlewave.test", 1, 100, kApiSite},
        {"api4.brindlewave.test", 1, 100, kApiSite},
        {"gw1.brindlewave.test", 2, 100, kApiSite},
        {"gw2.brindlewave.test", 2, 100, kApiSite},
        {"gw3.brindlewave.test", 2, 100, kApiSite},
        {"edge1.brindlewave.test", 3, 50, kApiSite},
        {"edge2.brindlewave.test", 3, 100, kApiSite},
        {"brindlewave.test", 1, 100, kApiSite},
        {"brindlewave-api.test", 1, 100, kApiSite},
        {"bwgate.test", 1, 100, kApiSite},
        {"198.51.100.10", 4, 100, nullptr},
        {"203.0.113.10", 4, 100, nullptr},
    };
    // clang-format on
    return rows;
}

QList<ApiHostEntry> builtInApiHosts()
{
    QList<ApiHostEntry> out;
    for (const ApiHostEntry &row : builtInApiCatalog())
        if (row.site == nullptr || QLatin1String(row.site) == QLatin1String(kApiSite))
            out.append(row);
    std::stable_sort(out.begin(), out.end(), [](const ApiHostEntry &a, const ApiHostEntry &b) {
        return a.tier != b.tier ? a.tier < b.tier : a.weight < b.weight;
    });
    return out;
}

QStringList builtInApiHostNames()
{
    QStringList out;
    for (const ApiHostEntry &row : builtInApiHosts())
        out << QString::fromLatin1(row.host);
    return out;
}

ApiDomainCatalog::ApiDomainCatalog() : m_alive(std::make_shared<bool>(true)) {}

ApiDomainCatalog::~ApiDomainCatalog()
{
    *m_alive = false;
}

QStringList ApiDomainCatalog::candidateHosts(bool includeReady, bool includeCooling) const
{
    QStringList list;
    const auto offer = [&](const QString &raw) {
        const QString host = raw.trimmed();
        if (list.size() >= kCandidateHostLimit || !admissible(host, list))
            return false;
        if (m_health.isCooling(host) ? !includeCooling : !includeReady)
            return false;
        list << host;
        return true;
    };
    if (m_preferredHost)
        offer(*m_preferredHost);
    if (list.size() < kCandidateHostLimit)
        for (const QString &domain : m_cachedDomains)
            if (offer(domain))
                break;
    const QList<ApiHostEntry> rows = builtInApiHosts();
    for (int tier = 1; tier <= 3 && list.size() < kCandidateHostLimit; ++tier)
        for (const ApiHostEntry &row : rows)
            if (row.tier == tier && offer(QString::fromLatin1(row.host)))
                break;
    for (const ApiHostEntry &row : rows)
        if (row.tier <= 3 && list.size() < kCandidateHostLimit)
            offer(QString::fromLatin1(row.host));
    return list;
}

QStringList ApiDomainCatalog::scanHosts() const
{
    QStringList offered;
    const auto offer = [&](const QString &raw) {
        const QString host = raw.trimmed();
        if (admissible(host, offered))
            offered << host;
    };
    if (m_preferredHost)
        offer(*m_preferredHost);
    for (const QString &domain : m_cachedDomains)
        offer(domain);
    for (const ApiHostEntry &row : builtInApiHosts())
        offer(QString::fromLatin1(row.host));

    QStringList ready;
    QStringList cooling;
    for (const QString &host : offered)
        (m_health.isCooling(host) ? cooling : ready) << host;
    std::stable_sort(cooling.begin(), cooling.end(), [this](const QString &a, const QString &b) {
        return m_health.cooldownUntil(a).value_or(0) < m_health.cooldownUntil(b).value_or(0);
    });
    return ready + cooling;
}

void ApiDomainCatalog::loadDomainState()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_preferredHost = preferences().getString(QString::fromLatin1(kLastDomainKey));
    m_cachedDomains = preferences().getStringList(QString::fromLatin1(kCachedDomainsKey)).value_or(QStringList());
}

void ApiDomainCatalog::clearLastDomain()
{
    (void)preferences().remove(QString::fromLatin1(kLastDomainKey));
    (void)preferences().remove(QString::fromLatin1(kLastDomainSuccessAtKey));
}

void ApiDomainCatalog::adoptServerDomains(const QStringList &domains)
{
    if (domains.isEmpty())
        return;
    m_cachedDomains = domains;
    if (!preferences().setStringList(QString::fromLatin1(kCachedDomainsKey), domains))
        appLog(QStringLiteral("[DomainResolver] server domain list not stored: prefs flush returned false"),
               LogLevel::warning);
    if (m_preferredHost && !domains.contains(*m_preferredHost) && !builtInApiHostNames().contains(*m_preferredHost)) {
        m_preferredHost.reset();
        clearLastDomain();
    }
}

bool ApiDomainCatalog::adoptWorkingDomain(const QString &host)
{
    m_preferredHost = host;
    m_health.clearCooldown(host);
    const bool stored = preferences().setString(QString::fromLatin1(kLastDomainKey), host);
    return preferences().setInt(QString::fromLatin1(kLastDomainSuccessAtKey), clock().nowMs()) && stored;
}

} // namespace bw
