#include "update/installer_fallback.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "shell/open_external_url.h"
#include "shell/startup_failure_report.h"
#include "update/update_check_rules.h"
#include "update/update_service.h"

#include <QUrl>

namespace bw {

namespace {

// The browser takes web addresses only; anything else is treated as an
// address that does not parse.
bool isWebUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (parsed.scheme() == QLatin1String("https") || parsed.scheme() == QLatin1String("http"));
}

} // namespace

InstallerFallbackLinks InstallerFallbackLinks::real()
{
    InstallerFallbackLinks links;
    links.openUrl = [](QString url) { return openUrlInBrowser(std::move(url)); };
    links.fetchLatestInfo = [] { return updateService().fetchLatestInfo(); };
    links.resolveArchDownload = [](UpdateInfo info) {
        return updateService().downloadEngine().resolveArchDownload(std::move(info));
    };
    links.notify = [](const QString &text) { globalState().showNotifier(text); };
    links.supportSiteUrl = supportWebsiteUrl();
    return links;
}

QStringList installerCandidates(const QString &url, const QStringList &mirrors)
{
    QStringList out;
    if (!url.isEmpty())
        out.append(url);
    for (const QString &m : mirrors)
        if (!m.isEmpty())
            out.append(m);
    return out;
}

PickedInstaller pickInstallerSource(const UpdateInfo &info, const std::optional<ArchDownload> &arch,
                                    bool preferPortable)
{
    if (preferPortable && !info.portableUrl.isEmpty() && !info.portableSha256.isEmpty())
        return {InstallerSource::portable, info.portableUrl};
    if (arch) {
        const QStringList c = installerCandidates(arch->url, arch->mirrors);
        if (!c.isEmpty())
            return {InstallerSource::arch, c.first()};
    }
    if (const QStringList c = installerCandidates(info.downloadUrl, info.mirrors); !c.isEmpty())
        return {InstallerSource::download, c.first()};
    if (!info.fallbackPage.isEmpty())
        return {InstallerSource::fallbackPage, info.fallbackPage};
    return {InstallerSource::none, QString()};
}

bool looksLikeInstallerUrl(const QString &url)
{
    QString u = url.trimmed().toLower();
    if (const qsizetype q = u.indexOf(u'?'); q >= 0)
        u.truncate(q);
    if (const qsizetype h = u.indexOf(u'#'); h >= 0)
        u.truncate(h);
    for (const char *ext : {".exe", ".zip", ".apk", ".dmg", ".pkg"})
        if (u.endsWith(QLatin1String(ext)))
            return true;
    return false;
}

ResolvedRecoveryUrl resolveRecoveryUrl(const std::optional<ArchDownload> &arch, const UpdateInfo &info,
                                       bool preferPortable, const QString &fallbackUrl)
{
    const PickedInstaller picked = pickInstallerSource(info, arch, preferPortable);
    const QString &u = picked.url;
    switch (picked.source) {
    case InstallerSource::none:
        return {QStringLiteral("no installer URL in latest info → supportUrl fallback"), fallbackUrl};
    case InstallerSource::fallbackPage:
        if (looksLikeInstallerUrl(u) && !isInstallerExtensionOk(u))
            return {QStringLiteral("fallback_page looks like a wrong-platform installer (%1) → supportUrl").arg(u),
                    fallbackUrl};
        return {std::nullopt, u};
    case InstallerSource::portable:
    case InstallerSource::arch:
    case InstallerSource::download:
        break;
    }
    if (isInstallerExtensionOk(u))
        return {std::nullopt, u};
    const QString &fb = info.fallbackPage;
    if (!fb.isEmpty() && fb != u && (!looksLikeInstallerUrl(fb) || isInstallerExtensionOk(fb)))
        return {QStringLiteral("resolved installer URL wrong extension for host (%1) → fallbackPage fallback").arg(u),
                fb};
    return {QStringLiteral("resolved installer URL wrong extension for host (%1) → supportUrl fallback").arg(u),
            fallbackUrl};
}

QString fallbackPageUrl(const UpdateInfo &info, const std::optional<ArchDownload> &arch)
{
    if (!info.fallbackPage.isEmpty())
        return info.fallbackPage;
    if (arch && !arch->url.isEmpty())
        return arch->url;
    for (const QString &m : info.mirrors)
        if (!m.isEmpty())
            return m;
    return info.downloadUrl;
}

QCoro::Task<bool> openInstallerFallbackPage(UpdateInfo info, InstallerFallbackLinks links)
{
    QString url;
    try {
        // The architecture entry is asked for only when no page is served.
        std::optional<ArchDownload> arch;
        if (info.fallbackPage.isEmpty() && links.resolveArchDownload)
            arch = co_await links.resolveArchDownload(info);
        url = fallbackPageUrl(info, arch);
    } catch (...) {
        co_return false;
    }
    if (url.isEmpty() || !isWebUrl(url))
        co_return false;
    try {
        const bool opened = co_await links.openUrl(url);
        if (!opened)
            warn(QStringLiteral("[UpdateService] openFallbackPage: launchUrl 返回 false(%1)").arg(url));
        co_return opened;
    } catch (...) {
        warn(QStringLiteral("[UpdateService] openFallbackPage: launchUrl 失败(%1): ").arg(url) +
             exceptionText(std::current_exception()));
        co_return false;
    }
}

QCoro::Task<void> openRecoveryDownload(InstallerFallbackLinks links)
{
    QString target = links.supportSiteUrl;
    try {
        const std::optional<UpdateInfo> info = co_await links.fetchLatestInfo();
        if (!info) {
            warn(QStringLiteral("[UpdateService] recovery: fetchLatestInfo null (老 server / 无 status=1 记录?) → "
                                "supportUrl fallback"));
        } else {
            std::optional<ArchDownload> arch;
            if (links.resolveArchDownload)
                arch = co_await links.resolveArchDownload(*info);
            const ResolvedRecoveryUrl resolved = resolveRecoveryUrl(arch, *info, false, links.supportSiteUrl);
            target = resolved.url;
            if (resolved.reason)
                warn(QStringLiteral("[UpdateService] recovery: ") + *resolved.reason);
        }
    } catch (...) {
        warn(QStringLiteral("[UpdateService] recovery resolve failed: ") + exceptionText(std::current_exception()) +
             QStringLiteral(" → supportUrl fallback"));
        target = links.supportSiteUrl;
    }
    const QString notice = QString::fromUtf8(kRecoveryOpenFailedNotice);
    try {
        bool opened = false;
        if (isWebUrl(target))
            opened = co_await links.openUrl(target);
        if (!opened) {
            warn(QStringLiteral("[UpdateService] recovery launchUrl returned false: ") + target);
            if (links.notify)
                links.notify(notice);
        }
    } catch (...) {
        warn(QStringLiteral("[UpdateService] recovery launchUrl failed: ") + exceptionText(std::current_exception()));
        if (links.notify)
            links.notify(notice);
    }
}

} // namespace bw
