#pragma once

#include "platform/method_channel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bw::host {

// The host's end of the app links: links from this process's command line
// and from later starts (handed over through the reopen listener) wait here
// until App listens, and go straight to App while it does. Texts that are
// not links of our scheme, or are too long, are dropped; at most kMaxWaiting
// wait, the oldest giving way.
class AppLinkFeed final
{
public:
    static constexpr qsizetype kMaxWaiting = 16;

    explicit AppLinkFeed(MethodMessenger &messenger);
    ~AppLinkFeed();
    AppLinkFeed(const AppLinkFeed &) = delete;
    AppLinkFeed &operator=(const AppLinkFeed &) = delete;

    void deliver(const QString &link);
    const QStringList &waiting() const { return m_waiting; }

private:
    void keep(const QString &link);

    MethodMessenger &m_messenger;
    QStringList m_waiting;
    bool m_listening = false;
};

// Whether text is a link of the app's scheme that the feed takes.
bool isAppLink(const QString &text);
// The first app link among the command-line arguments (the program name
// excluded).
std::optional<QString> appLinkFromArguments(const QStringList &arguments);

} // namespace bw::host
