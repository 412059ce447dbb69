#include "shell/app_http_overrides.h"

#include "models/records/app_log.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"

#include <QNetworkProxy>

namespace bw {

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

} // namespace

QString resolveAppProxy(const QUrl &url, const AppProxyState &state, const QSet<QString> &directHosts)
{
    const QString host = url.host().toLower();
    if (host == kLoopback || directHosts.contains(host))
        return QStringLiteral("DIRECT");
    appLog(QStringLiteral("find ") + url.scheme() + QStringLiteral("://") + host + QStringLiteral(" proxy:") +
           (state.running ? QStringLiteral("true") : QStringLiteral("false")));
    if (state.running)
        return QStringLiteral("PROXY localhost:") + QString::number(state.mixedPort);
    return QStringLiteral("DIRECT");
}

AppProxyFactory::AppProxyFactory(QSet<QString> directHosts) : m_directHosts(std::move(directHosts)) {}

void AppProxyFactory::setState(const AppProxyState &state)
{
    m_mixedPort = state.mixedPort;
    m_running = state.running;
}

QList<QNetworkProxy> AppProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    // A socket that listens, or one that names no peer yet, has nothing to
    // send through the core, and an HTTP proxy could not carry it anyway.
    const bool listening = query.queryType() == QNetworkProxyQuery::TcpServer ||
                           query.queryType() == QNetworkProxyQuery::UdpSocket;
    if (listening || (query.url().host().isEmpty() && query.peerHostName().isEmpty()))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    QUrl url = query.url();
    if (url.host().isEmpty()) {
        url = QUrl();
        url.setScheme(query.protocolTag().isEmpty() ? QStringLiteral("tcp") : query.protocolTag());
        url.setHost(query.peerHostName());
    }
    const AppProxyState state{m_running.load(), m_mixedPort.load()};
    const QString directive = resolveAppProxy(url, state, m_directHosts);
    if (directive == QLatin1String("DIRECT"))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("localhost"), quint16(state.mixedPort))};
}

AppHttpOverrides::AppHttpOverrides(ProviderContainer &container, QSet<QString> directHosts)
    : m_container(container), m_factory(new AppProxyFactory(std::move(directHosts)))
{
    refresh();
    QNetworkProxyFactory::setApplicationProxyFactory(m_factory);
    m_running = m_container.listen(isStartProvider, [this](bool, bool) { refresh(); });
    m_port = m_container.listen(patchClashConfigProvider,
                                [this](const ClashConfig &, const ClashConfig &) { refresh(); });
}

AppHttpOverrides::~AppHttpOverrides()
{
    // Qt deletes the factory it holds when another is set.
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
}

void AppHttpOverrides::refresh()
{
    m_factory->setState(
        {m_container.read(isStartProvider), m_container.read(patchClashConfigProvider).mixedPort});
}

} // namespace bw
