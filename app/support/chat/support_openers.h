#pragma once

// The ways out to the browser when the chat cannot be shown, and the last
// one when no browser opens: every known support address goes to the
// clipboard and a notice says so.

#include "api/api_catalogs.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr qint64 kSupportFallbackNoticeMs = 8000;

// What the openers need of the app; tests put fakes in.
class SupportOpenerHooks
{
public:
    virtual ~SupportOpenerHooks() = default;
    virtual QCoro::Task<bool> launchUrl(QString url);
    virtual bool copyToClipboard(const QString &text);
    // Replaces the notice on screen; the action, when given, is "重试".
    virtual void showNotice(const QString &text, qint64 durationMs, std::function<void()> retry);
    virtual EndpointCatalog catalog();
    // The service's site root and the chat's embed page with the website id.
    virtual QString serviceSiteUrl();
    virtual QString backupChatUrl();
};

inline Replaceable<SupportOpenerHooks *> &installedSupportOpenerHooks()
{
    return processWideSlot<SupportOpenerHooks *>();
}
SupportOpenerHooks &supportOpenerHooks();

// The addresses the fallback copies: primary, the catalogue's site links and
// the chat's embed page, each once, empty ones left out.
QStringList supportFallbackAddresses(const QString &primary, const EndpointCatalog &catalog, const QString &embedUrl);
QString supportFallbackNotice(const QStringList &addresses);

// context is the caller's view item: once it is gone nothing is shown.
QCoro::Task<> openServiceSite(QPointer<QObject> context);
QCoro::Task<> openBackupChatChannel(QPointer<QObject> context);
void openSupportWithFallback(QPointer<QObject> context, const QString &primaryUrl,
                             std::function<void()> retry = nullptr);

// The site root as the page's title-bar button opens it: no fallback.
QCoro::Task<> openServiceSiteQuietly();

} // namespace bw
