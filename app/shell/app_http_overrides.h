#pragma once

// The proxy every HTTP client of the app takes when it brings no settings of
// its own: while the proxy runs, the app's own requests (IP lookups, profile
// downloads, diagnostics) leave through the local core like the rest of the
// machine's traffic; requests to this machine never do.

#include "platform/state/provider_container.h"

#include <QNetworkProxyFactory>
#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

namespace bw {

struct AppProxyState
{
    bool running = false;
    qint64 mixedPort = 7890;
};

// "DIRECT" for 127.0.0.1 and for a host in directHosts (names the API client's
// host map sends to this machine); else "PROXY localhost:<mixed port>" while
// running, "DIRECT" otherwise. Logs "find <scheme>://<host> proxy:<running>":
// never the path or query, which can carry tokens.
QString resolveAppProxy(const QUrl &url, const AppProxyState &state, const QSet<QString> &directHosts);

// The application-wide factory over resolveAppProxy. Qt may ask it from its
// network threads, so it answers from a copy of the state that the UI loop
// keeps current.
class AppProxyFactory final : public QNetworkProxyFactory
{
public:
    explicit AppProxyFactory(QSet<QString> directHosts);

    void setState(const AppProxyState &state);
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

private:
    const QSet<QString> m_directHosts;
    std::atomic<bool> m_running{false};
    std::atomic<qint64> m_mixedPort{7890};
};

// Installs the factory for the whole application, fed from the container's
// run state and mixed port for as long as the returned object lives.
class AppHttpOverrides final
{
public:
    AppHttpOverrides(ProviderContainer &container, QSet<QString> directHosts);
    ~AppHttpOverrides();
    AppHttpOverrides(const AppHttpOverrides &) = delete;
    AppHttpOverrides &operator=(const AppHttpOverrides &) = delete;

private:
    void refresh();

    ProviderContainer &m_container;
    AppProxyFactory *m_factory; // owned by Qt once installed
    Subscription m_running;
    Subscription m_port;
};

} // namespace bw
