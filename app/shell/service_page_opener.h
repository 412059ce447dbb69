#pragma once

// Opens the service's own web pages on a host that answers from this
// machine. The site can be reached under several names (the built-in one and
// those of the catalogue the service sends), and some may be blocked on the
// user's network: a page of one of them opens on whichever answers a small
// HEAD request first, and that host is kept for 24 h. Any other address opens
// unchanged. Every open-in-browser action of the app goes through launchUrl;
// the chat web view's links of any other scheme than http and https are
// dropped by the opener, so no address reaches the system unchecked.

#include "api/api_http_client.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bw {

inline constexpr qint64 kServiceHostRaceMs = 1800;
inline constexpr qint64 kFaviconProbeMs = 1500;
inline constexpr int kFaviconProbeRedirects = 2;

// The host of the website setting (accountPageUrl()).
QString builtInSiteHost();

// True when the browser took the address. A service page opens on the
// resolved host over https with its path, query and fragment (its port and
// user information are dropped); a refused open does not fall back to the
// address as given.
QCoro::Task<bool> launchUrl(QString url);
// The fresh sticky host, else the race's winner, else the first candidate;
// nothing without candidates.
QCoro::Task<std::optional<QString>> resolveServiceHost();
// The first candidate whose probe succeeds within 1.8 s, or nothing. Callers
// that arrive during a race share its outcome.
QCoro::Task<std::optional<QString>> raceServiceHosts(QStringList candidates);
// host when a HEAD of its /favicon.ico answers 200 to 399, 401 or 403 within
// 1.5 s; nothing otherwise.
QCoro::Task<std::optional<QString>> probeFavicon(QString host, std::shared_ptr<ApiCancelToken> token);
// The app's opener (only http and https reach the browser); false for an
// address that does not parse or an opener that throws.
QCoro::Task<bool> openExternally(QString url);

} // namespace bw
