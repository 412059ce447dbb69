#include "api/dl_endpoint_resolver.h"

#include "api/startup_chores.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <algorithm>

namespace bw {

namespace {

bool ofProductSite(const std::optional<QString> &site)
{
    return !site || *site == QLatin1String(kDlProductSite);
}

} // namespace

MirrorHost toMirrorHost(const DownloadHost &host)
{
    return MirrorHost{host.host, host.tier, host.site, host.sni_bypass};
}

const QList<MirrorHost> &builtInMirrorHosts()
{
    // Deployment settings: names under .test and addresses of the
    // documentation ranges; the two sites share their last address.
    static const QList<MirrorHost> hosts = {
        {QStringLiteral("dl1.quenmoor.test"), 1, QStringLiteral("quenmoor"), false},
        {QStringLiteral("dl2.quenmoor.test"), 2, QStringLiteral("quenmoor"), false},
        {QStringLiteral("dl3.quenmoor.test"), 3, QStringLiteral("quenmoor"), false},
        {QStringLiteral("198.51.100.41"), 4, QStringLiteral("quenmoor"), true},
        {QStringLiteral("203.0.113.45"), 5, QStringLiteral("quenmoor"), true},
        {QStringLiteral("dl1.brindlewave.test"), 1, QStringLiteral("brindlewave"), false},
        {QStringLiteral("dl2.brindlewave.test"), 2, QStringLiteral("brindlewave"), false},
        {QStringLiteral("dl3.brindlewave.test"), 3, QStringLiteral("brindlewave"), false},
        {QStringLiteral("198.51.100.44"), 4, QStringLiteral("brindlewave"), true},
        {QStringLiteral("203.0.113.45"), 5, QStringLiteral("brindlewave"), true},
    };
    return hosts;
}

bool isBuiltInMirrorHost(const QString &host)
{
    const QString lower = host.toLower();
    return std::any_of(builtInMirrorHosts().cbegin(), builtInMirrorHosts().cend(),
                       [&](const MirrorHost &m) { return m.host.toLower() == lower; });
}

DownloadStallSettings downloadStallSettings(const std::optional<DownloadCatalog> &catalog)
{
    DownloadStallSettings out;
    if (catalog && catalog->stall_kbps)
        out.stallKbps = std::clamp<qint64>(*catalog->stall_kbps, 5, 500);
    if (catalog && catalog->stall_window_s)
        out.windowMs = std::clamp<qint64>(*catalog->stall_window_s, 5, 60) * 1000;
    if (catalog && catalog->min_progress)
        out.minProgress = std::clamp(*catalog->min_progress, 0.05, 0.5);
    return out;
}

QList<MirrorHost> DlEndpointResolver::serverHosts() const
{
    QList<MirrorHost> out;
    for (const DownloadHost &h : m_hosts)
        out.append(toMirrorHost(h));
    return out;
}

QList<MirrorHost> DlEndpointResolver::resolve()
{
    waitForDlEndpointResolverLoad(*this);
    loadStickyHost();
    QList<MirrorHost> merged;
    for (const MirrorHost &m : builtInMirrorHosts())
        if (ofProductSite(m.site))
            merged.append(m);
    for (const MirrorHost &m : serverHosts()) {
        if (!ofProductSite(m.site))
            continue;
        const QString lower = m.host.toLower();
        const auto same = std::find_if(merged.begin(), merged.end(),
                                       [&](const MirrorHost &e) { return e.host.toLower() == lower; });
        if (same != merged.end())
            *same = m;
        else
            merged.append(m);
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const MirrorHost &a, const MirrorHost &b) { return a.priority < b.priority; });
    if (!m_stickyHost || !m_stickyAt || clock().nowMs() - *m_stickyAt > kDlStickyTtlMs)
        return merged;
    const QString sticky = m_stickyHost->toLower();
    const auto first = std::find_if(merged.cbegin(), merged.cend(),
                                    [&](const MirrorHost &e) { return e.host.toLower() == sticky; });
    if (first == merged.cend())
        return merged;
    QList<MirrorHost> out{*first};
    for (const MirrorHost &m : merged)
        if (m.host.toLower() != sticky)
            out.append(m);
    return out;
}

void DlEndpointResolver::loadStickyHost()
{
    if (m_stickyLoaded)
        return;
    m_stickyLoaded = true;
    try {
        const std::optional<QString> host = preferences().getString(QString::fromLatin1(kDlStickyHostKey));
        const std::optional<qint64> at = preferences().getInt(QString::fromLatin1(kDlStickyAtKey));
        if (host && !host->isEmpty() && at && *at > 0) {
            m_stickyHost = *host;
            m_stickyAt = *at;
        }
    } catch (...) {
        appLog(QStringLiteral("[DlEndpointResolver] sticky load failed: ") + exceptionText(std::current_exception()));
    }
}

void DlEndpointResolver::rememberStickyHost(const QString &host)
{
    if (host.isEmpty())
        return;
    m_stickyHost = host;
    m_stickyAt = clock().nowMs();
    persistStickyHost(host);
}

void DlEndpointResolver::persistStickyHost(const QString &host)
{
    try {
        const bool ok = preferences().setString(QString::fromLatin1(kDlStickyHostKey), host)
                        && preferences().setInt(QString::fromLatin1(kDlStickyAtKey), m_stickyAt.value_or(clock().nowMs()));
        if (!ok)
            appLog(QStringLiteral("[DlEndpointResolver] sticky persist failed: the preference store refused the write"));
    } catch (...) {
        appLog(QStringLiteral("[DlEndpointResolver] sticky persist failed: ") + exceptionText(std::current_exception()));
    }
}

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
