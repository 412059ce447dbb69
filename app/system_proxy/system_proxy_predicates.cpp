#include "system_proxy/system_proxy_predicates.h"

namespace bw {

bool snapshotIsManagedElsewhere(const SystemProxySnapshot &snapshot)
{
    if (snapshot.autoProxyUrl && !snapshot.autoProxyUrl->isEmpty())
        return true;
    for (const ServiceProxySetting &s : snapshot.firstByKind)
        if (!s.host.isEmpty() && !isLoopbackHost(s.host))
            return true;
    return false;
}

QList<ServiceProxySetting> systemProxyEndpoints(const SystemProxySnapshot &snapshot)
{
    QList<ServiceProxySetting> out;
    for (const ServiceProxySetting &s : snapshot.firstByKind)
        if (!out.contains(s))
            out.append(s);
    return out;
}

QString formatEndpoint(const ServiceProxySetting &setting)
{
    const QString port = QString::number(setting.port);
    if (setting.host.contains(QLatin1Char(':')))
        return QLatin1Char('[') + setting.host + QStringLiteral("]:") + port;
    return setting.host + QLatin1Char(':') + port;
}

TunResidualVerdict classifyResidualProxy(const ScutilProxyState &state, int port)
{
    if (state.autoConfigEnabled || state.autoDiscoveryEnabled)
        return TunResidualVerdict::affects;
    const struct
    {
        bool enabled;
        std::optional<QString> host;
        std::optional<int> port;
    } entries[] = {{state.httpEnabled, state.httpHost, state.httpPort},
                   {state.httpsEnabled, state.httpsHost, state.httpsPort},
                   {state.socksEnabled, state.socksHost, state.socksPort}};
    bool own = false;
    for (const auto &e : entries) {
        if (!e.enabled)
            continue;
        const QString host = e.host.value_or(QString());
        if (!host.isEmpty() && isLoopbackHost(host) && e.port == port) {
            own = true;
            continue;
        }
        return TunResidualVerdict::affects;
    }
    return own ? TunResidualVerdict::needsLivenessProbe : TunResidualVerdict::none;
}

QCoro::Task<bool> tunShadowedByResidualProxy(int port, ScutilReader read, DeadPortProbe dead)
{
    const std::optional<ScutilProxyState> state = co_await read();
    if (!state)
        co_return false;
    switch (classifyResidualProxy(*state, port)) {
    case TunResidualVerdict::affects:
        co_return true;
    case TunResidualVerdict::needsLivenessProbe:
        co_return co_await dead(QStringLiteral("127.0.0.1"), port);
    case TunResidualVerdict::none:
        break;
    }
    co_return false;
}

} // namespace bw
