#pragma once

// When the in-app install cannot be used, the user is sent to the browser to
// download the installer by hand: the update's download page, or (from the
// start-up trouble screen) the newest installer. Only web addresses reach
// the browser; every way ends in an opened page or a notice.

#include "models/records/update_info.h"
#include "platform/replaceable.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

enum class InstallerSource { portable, arch, download, fallbackPage, none };

// This machine's architecture entry of an offer; the download engine's
// choice in the running app.
using ArchDownloadResolver = std::function<QCoro::Task<std::optional<ArchDownload>>(UpdateInfo)>;

// What the fallbacks reach outside self-update; real() is the browser, the
// update check, the architecture entry above and the app's notices.
struct InstallerFallbackLinks
{
    std::function<QCoro::Task<bool>(QString url)> openUrl;
    std::function<QCoro::Task<std::optional<UpdateInfo>>()> fetchLatestInfo;
    ArchDownloadResolver resolveArchDownload;
    std::function<void(const QString &text)> notify;
    QString supportSiteUrl;
    static InstallerFallbackLinks real();
};

inline constexpr const char *kRecoveryOpenFailedNotice = "浏览器打开失败,请前往官网下载安装包";

// The url, then every non-empty mirror, in order; empty texts left out.
QStringList installerCandidates(const QString &url, const QStringList &mirrors);
struct PickedInstaller
{
    InstallerSource source = InstallerSource::none;
    QString url;
    bool operator==(const PickedInstaller &) const = default;
};
PickedInstaller pickInstallerSource(const UpdateInfo &info, const std::optional<ArchDownload> &arch,
                                    bool preferPortable);
// Ends ".exe", ".zip", ".apk", ".dmg" or ".pkg" once trimmed, lower-cased and
// cut before its query and fragment.
bool looksLikeInstallerUrl(const QString &url);
struct ResolvedRecoveryUrl
{
    // Why the URL is not the picked one; none when it is.
    std::optional<QString> reason;
    QString url;
    bool operator==(const ResolvedRecoveryUrl &) const = default;
};
// Never an installer of another platform: the download page when that is
// not one itself, else fallbackUrl.
ResolvedRecoveryUrl resolveRecoveryUrl(const std::optional<ArchDownload> &arch, const UpdateInfo &info,
                                       bool preferPortable, const QString &fallbackUrl);

// The URL the download page opens: the fallback page, the architecture
// entry, the first mirror, the download URL; empty when none.
QString fallbackPageUrl(const UpdateInfo &info, const std::optional<ArchDownload> &arch);
// Whether the page was opened; an address that is not http or https counts
// as one that does not parse and is never opened.
QCoro::Task<bool> openInstallerFallbackPage(UpdateInfo info, InstallerFallbackLinks links = InstallerFallbackLinks::real());
// The trouble screen's "re-download": the architecture package, the main
// package, the download page, the website; a failure to open shows
// kRecoveryOpenFailedNotice. Never throws.
QCoro::Task<void> openRecoveryDownload(InstallerFallbackLinks links = InstallerFallbackLinks::real());

} // namespace bw
