#include "shell/app_links_service.h"

#include "models/records/app_log.h"
#include "platform/channel_call.h"
#include "platform/host_messenger.h"
#include "platform/method_channel.h"

#include <QUrl>
#include <QUrlQuery>

namespace bw {

QString loggableLink(const QString &link)
{
    const QUrl url(link);
    if (!url.isValid() || url.scheme().isEmpty())
        return QStringLiteral("(unreadable link)");
    return url.scheme() + QStringLiteral("://") + url.host();
}

std::optional<QString> installConfigUrl(const QString &link)
{
    const QUrl url(link);
    if (!url.isValid() || url.scheme().compare(QLatin1String(kAppLinkScheme), Qt::CaseInsensitive) != 0 ||
        url.host() != QLatin1String(kInstallConfigHost))
        return std::nullopt;
    const QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("url")))
        return std::nullopt;
    return query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
}

AppLinksService::~AppLinksService()
{
    cancelAppLinksSubscription();
}

QCoro::Task<void> AppLinksService::initAppLinksListen(Handler handler)
{
    appLog(QStringLiteral("initAppLinksListen"));
    cancelAppLinksSubscription();
    m_handler = std::move(handler);
    const qint64 generation = ++m_generation;
    MethodMessenger *messenger = installedHostMessenger().current();
    if (messenger == nullptr)
        co_return;
    messenger->setHandler(QLatin1String(kAppLinkEventsChannel),
                          [this](const QString &method, const QVariant &arguments, MethodReplySink reply) {
                              if (method != QLatin1String("link") || arguments.typeId() != QMetaType::QString) {
                                  reply(MethodReply::notImplemented());
                                  return;
                              }
                              onAppLink(arguments.toString());
                              reply(MethodReply::success());
                          });
    const std::optional<MethodReply> waiting =
        co_await callChannel(*messenger, QLatin1String(kAppLinksChannel), QStringLiteral("listen"), QVariant(),
                             kAppLinksListenTimeoutMs);
    // A later subscription (or a cancel) took over while the host answered.
    if (generation != m_generation || !m_handler)
        co_return;
    if (!waiting || !waiting->isSuccess())
        co_return;
    for (const QString &link : waiting->value.toStringList())
        onAppLink(link);
}

void AppLinksService::cancelAppLinksSubscription()
{
    if (!m_handler)
        return;
    m_handler = {};
    ++m_generation;
    if (MethodMessenger *messenger = installedHostMessenger().current()) {
        messenger->setHandler(QLatin1String(kAppLinkEventsChannel), {});
        messenger->invoke(QLatin1String(kAppLinksChannel), QStringLiteral("cancel"), QVariant(), [](MethodReply) {});
    }
}

void AppLinksService::onAppLink(const QString &link)
{
    const std::optional<QString> url = installConfigUrl(link);
    QString line = QStringLiteral("onAppLink: ") + loggableLink(link);
    if (url)
        line += QStringLiteral(" url=") + loggableLink(*url);
    appLog(line);
    if (url && m_handler)
        m_handler(*url);
}

AppLinksService &appLinksService()
{
    static AppLinksService own;
    return installedAppLinksService().currentOr(own);
}

} // namespace bw
