#pragma once

// The app's links ("brindlewave://install-config?url=…"): the host hands
// them over from the command line or from a second start, and this service
// turns the stream into calls of one handler. Only the host part and the
// "url" parameter are read; a link is logged without its path or query,
// because a subscription address carries the user's token.

#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr auto kInstallConfigHost = "install-config";
inline constexpr qint64 kAppLinksListenTimeoutMs = 1000;

// The link as the log shows it: scheme and host only.
QString loggableLink(const QString &link);
// The "url" parameter of an install-config link; none for any other link.
std::optional<QString> installConfigUrl(const QString &link);

class AppLinksService
{
public:
    using Handler = std::function<void(const QString &url)>;

    AppLinksService() = default;
    virtual ~AppLinksService();
    AppLinksService(const AppLinksService &) = delete;
    AppLinksService &operator=(const AppLinksService &) = delete;

    // Replaces the subscription with one for handler, then takes the links
    // the host kept until someone listened.
    QCoro::Task<void> initAppLinksListen(Handler handler);
    void cancelAppLinksSubscription();
    bool isSubscribed() const { return static_cast<bool>(m_handler); }

    // One incoming link: logged, and handed to the handler when it is an
    // install-config link with a url.
    void onAppLink(const QString &link);

private:
    Handler m_handler;
    qint64 m_generation = 0;
};

inline Replaceable<AppLinksService *> &installedAppLinksService() { return processWideSlot<AppLinksService *>(); }
// The installed service, or the process's own.
AppLinksService &appLinksService();

} // namespace bw
