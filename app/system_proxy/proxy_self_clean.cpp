#include "system_proxy/proxy_self_clean.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "platform/one_shot.h"
#include "system_proxy/proxy_inspector.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/unfinished_write.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

#include <exception>
#include <optional>

namespace bw {
namespace {

QString hostPort(const QString &host, int port)
{
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

std::optional<OneShot<bool>> &cleanInFlight()
{
    static std::optional<OneShot<bool>> inFlight;
    return inFlight;
}

QCoro::Task<bool> clearResidualProxy(int port, const QList<ServiceProxySetting> &leftovers)
{
    bool stopped = false;
    try {
        stopped = co_await clearAllSystemProxies(port, leftovers);
    } catch (...) {
        appLog(QStringLiteral("[proxy-conflict] clear: stopProxy threw: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
        co_return false;
    }
    if (!stopped) {
        appLog(QStringLiteral("[proxy-conflict] clear: stopProxy returned false/null (native apply incomplete) — "
                              "leaving residual for banner"),
               LogLevel::warning);
        co_return false;
    }
    if (co_await confirmSystemProxyCleared(port, leftovers))
        co_return true;
    appLog(QStringLiteral("[proxy-conflict] clear: stopProxy ran but system proxy not confirmed cleared (port=%1, or "
                          "unverifiable) — leaving residual for banner")
               .arg(port),
           LogLevel::warning);
    co_return false;
}

} // namespace

int currentMixedPort(ProviderContainer &container)
{
    const int port = int(container.read(patchClashConfigProvider).mixedPort);
    return port < 1 ? kDefaultMixedPort : port;
}

QCoro::Task<bool> clearResidualProxyOnce(int port, QList<ServiceProxySetting> leftovers)
{
    if (cleanInFlight()) {
        OneShot<bool> running = *cleanInFlight();
        co_return co_await running;
    }
    cleanInFlight().emplace();
    OneShot<bool> done = *cleanInFlight();
    bool cleared = false;
    try {
        co_await handBackUnfinishedWrite();
        cleared = co_await clearResidualProxy(port, leftovers);
    } catch (...) {
        cleared = false;
    }
    cleanInFlight().reset();
    done.complete(cleared);
    co_return cleared;
}

QCoro::Task<bool> isDeadLoopbackPort(QString host, int port)
{
    QPointer<QTcpSocket> socket = new QTcpSocket();
    OneShot<bool> settled;
    QObject::connect(socket, &QTcpSocket::connected, socket, [settled]() mutable { settled.complete(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [settled](QAbstractSocket::SocketError) mutable { settled.complete(false); });
    const QHostAddress address(host);
    if (address.isNull())
        socket->connectToHost(host, quint16(port));
    else
        socket->connectToHost(address, quint16(port));
    const std::optional<bool> connected = co_await settled.wait(kDeadPortProbeLimitMs);
    if (!socket.isNull()) {
        socket->abort();
        socket->deleteLater();
    }
    co_return !connected.value_or(false);
}

QCoro::Task<void> silentSelfClean(ProviderContainer &container)
{
    try {
        const CoreStatus status = container.read(coreStatusProvider);
        if (status == CoreStatus::connected || status == CoreStatus::connecting)
            co_return;
        // What the services hold is judged once a killed run's write is done.
        co_await handBackUnfinishedWrite();

        const SystemProxySnapshot snapshot = co_await readSystemProxySnapshotSafe();
        if (hasAutoProxyUrl(snapshot))
            co_return;
        for (const ServiceProxySetting &entry : snapshot.settings)
            if (!isLoopbackHost(entry))
                co_return;

        const std::optional<ProxyOwnerMarker> marker = readProxyOwnerMarker();
        if (!snapshot.anyFound || snapshot.settings.isEmpty()) {
            if (marker)
                clearProxyOwnerMarker();
            co_return;
        }

        bool allDead = true;
        for (const ServiceProxySetting &entry : snapshot.settings) {
            if (!co_await isDeadLoopbackPort(entry.host, entry.port)) {
                allDead = false;
                break;
            }
        }

        if (marker && !isProxyOwnerMarkerStale(*marker) && isLoopbackHost(marker->host) &&
            snapshot.settings.contains(ServiceProxySetting{marker->host, marker->port})) {
            if (allDead && co_await clearResidualProxyOnce(marker->port)) {
                clearProxyOwnerMarker();
                appLog(QStringLiteral("[proxy-conflict] silentSelfClean: cleaned ") +
                       hostPort(marker->host, marker->port) + QStringLiteral(" (marker=match)"));
            }
            co_return;
        }

        if (marker)
            clearProxyOwnerMarker();
        const int port = currentMixedPort(container);
        bool atOurPort = false;
        for (const ServiceProxySetting &entry : snapshot.settings)
            atOurPort = atOurPort || entry.port == port;
        if (!allDead || !atOurPort)
            co_return;
        if (co_await clearResidualProxyOnce(port)) {
            const ServiceProxySetting &first = snapshot.settings.first();
            appLog(QStringLiteral("[proxy-conflict] silentSelfClean: cleaned dead-self-or-collision ") +
                   hostPort(first.host, first.port) + QStringLiteral(" (marker=") +
                   (marker ? QStringLiteral("mismatch") : QStringLiteral("none")) +
                   QStringLiteral(", port=%1)").arg(port));
        }
    } catch (...) {
        appLog(QStringLiteral("[proxy-conflict] silentSelfClean failed (fail-open, no action): ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

} // namespace bw
