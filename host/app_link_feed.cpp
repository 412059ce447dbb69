/*
 * Passes app links to App over a pair of channels: App sends listen or cancel on one, and links go
 * out as calls on the other. m_listening picks the path of each link, either straight out or into
 * m_waiting. The reply to listen empties that queue, and a failed send puts its link back and ends
 * the listening.
 */
#include "app_link_feed.h"

namespace bw::host {

bool isAppLink(const QString &text)
{
    if (text.size() > kAppLinkMaxLength)
        return false;
    const QString prefix = QLatin1String(kAppLinkScheme) + QStringLiteral("://");
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

std::optional<QString> appLinkFromArguments(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (isAppLink(arguments.at(i)))
            return arguments.at(i);
    }
    return std::nullopt;
}

AppLinkFeed::AppLinkFeed(MethodMessenger &messenger) : m_messenger(messenger)
{
    m_messenger.setHandler(QLatin1String(kAppLinksChannel),
                           [this](const QString &method, const QVariant &, MethodReplySink reply) {
                               if (method == QLatin1String("listen")) {
                                   m_listening = true;
                                   // Handing over and emptying the queue in one step keeps a
                                   // second listen from getting the same links again.
                                   reply(MethodReply::success(std::exchange(m_waiting, {})));
                               } else if (method == QLatin1String("cancel")) {
                                   m_listening = false;
                                   reply(MethodReply::success());
                               } else {
                                   reply(MethodReply::notImplemented());
                               }
                           });
}

AppLinkFeed::~AppLinkFeed()
{
    // The handler holds this, so it is replaced by an empty one before the feed goes.
    m_messenger.setHandler(QLatin1String(kAppLinksChannel), {});
}

void AppLinkFeed::keep(const QString &link)
{
    if (m_waiting.size() >= kMaxWaiting)
        m_waiting.removeFirst();
    m_waiting.append(link);
}

void AppLinkFeed::deliver(const QString &link)
{
    if (!isAppLink(link))
        return;
    if (!m_listening) {
        keep(link);
        return;
    }
    // App may have gone away without saying so; the link then waits for the
    // next listener. The feed lives as long as the messenger it answers on.
    m_messenger.invoke(QLatin1String(kAppLinkEventsChannel), QStringLiteral("link"), link,
                       [this, link](MethodReply reply) {
                           if (!reply.isSuccess()) {
                               // Turning m_listening off makes later links wait in the queue
                               // instead of failing one by one, until App calls listen again.
                               m_listening = false;
                               keep(link);
                           }
                       });
}

} // namespace bw::host
