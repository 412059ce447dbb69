/*
 * Reacts to changes in the list of connection kinds. A new list clears and later refills the local
 * address, may ask for a public-IP check, restarts the delayed clock check, and calls the recovery
 * hook when offline turns to online. The address lookup and the drift test are free functions,
 * while the drift monitor is one shared object that outlives any single watch. An alive flag
 * guards the address refresh, which can outlast the watch that began it.
 */
#include "shell/connectivity_watch.h"

#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "platform/network_connectivity.h"
#include "platform/preferences.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace bw {
namespace {

// The first two names match anywhere and in any case, the last two only whole: eth0 passes, eth01
// does not.
bool preferredName(const QString &name)
{
    const QString lower = name.toLower();
    return lower.contains(QLatin1String("wlan")) || lower.contains(QLatin1String("wi-fi")) ||
           lower == QLatin1String("en0") || lower == QLatin1String("eth0");
}

bool hasIpv4(const InterfaceFacts &facts)
{
    return std::any_of(facts.addresses.cbegin(), facts.addresses.cend(),
                       [](const QHostAddress &a) { return a.protocol() == QAbstractSocket::IPv4Protocol; });
}

} // namespace

QStringList currentConnectionKinds()
{
    return connectivitySource().kinds();
}

bool isConnectivityRecovered(std::optional<bool> &lastConnected, const QStringList &kinds)
{
    const bool connected = std::any_of(kinds.cbegin(), kinds.cend(),
                                       [](const QString &k) { return k != QLatin1String("none"); });
    // An unset optional is not equal to false, so the first report never counts as a recovery. The
    // old value must be read before it is overwritten: "none" then "wifi" gives true, a second
    // "wifi" gives false.
    const bool recovered = lastConnected == false && connected;
    lastConnected = connected;
    return recovered;
}

bool interfaceSortsBefore(const InterfaceFacts &a, const InterfaceFacts &b)
{
    const bool pa = preferredName(a.name);
    const bool pb = preferredName(b.name);
    // The name outranks the address family: wlan0 with only IPv6 comes before eth1 with IPv4.
    if (pa != pb)
        return pa;
    return hasIpv4(a) && !hasIpv4(b);
}

bool addressSortsBefore(const QHostAddress &a, const QHostAddress &b)
{
    const bool va = a.protocol() == QAbstractSocket::IPv4Protocol;
    const bool vb = b.protocol() == QAbstractSocket::IPv4Protocol;
    return va && !vb;
}

QString pickLocalIp(QList<InterfaceFacts> interfaces)
{
    // Stable sorting keeps the system's order among equals.
    std::stable_sort(interfaces.begin(), interfaces.end(), interfaceSortsBefore);
    for (InterfaceFacts &facts : interfaces) {
        if (facts.addresses.isEmpty())
            continue;
        std::stable_sort(facts.addresses.begin(), facts.addresses.end(), addressSortsBefore);
        return facts.addresses.first().toString();
    }
    return {};
}

QString readLocalIp()
{
    QList<InterfaceFacts> interfaces;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        InterfaceFacts facts{iface.name(), {}};
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.isLoopback() || ip.isLinkLocal())
                continue;
            facts.addresses.append(ip);
        }
        // An interface whose addresses were all filtered out is still added; pickLocalIp skips it.
        interfaces.append(facts);
    }
    return pickLocalIp(interfaces);
}

std::optional<QString> computeTimeDriftWarning()
{
    const std::optional<qint64> offset = preferences().getInt(QStringLiteral("client_server_time_offset"));
    const std::optional<qint64> fetchedAt = preferences().getInt(QStringLiteral("client_server_time_fetched_at"));
    if (!offset || !fetchedAt)
        return std::nullopt;
    if (clock().nowMs() - *fetchedAt > TimeDriftMonitor::kFetchFreshMs)
        return std::nullopt;
    // The offset counts in either direction: -150000 ms warns, while exactly 120000 ms does not.
    if (std::abs(*offset) <= TimeDriftMonitor::kDriftLimitMs)
        return std::nullopt;
    return QStringLiteral("设备时间与标准时间偏差较大，可能影响正常使用。请在系统设置中开启自动同步时间");
}

void TimeDriftMonitor::scheduleTimeDriftCheck()
{
    // Each call restarts the wait, so a burst of changes leads to one check after the last.
    m_pending.reset();
    m_pending = clock().singleShot(kCheckDelayMs, [this] { refreshTimeDriftWarning(); });
}

void TimeDriftMonitor::refreshTimeDriftWarning()
{
    if (m_warned)
        return;
    std::optional<QString> text;
    try {
        text = computeTimeDriftWarning();
    } catch (...) {
        // m_warned is still false here, so a failed read leaves a later check free to warn.
        return;
    }
    if (!text)
        return;
    m_warnedAt = clock().nowMs();
    m_warned = true;
    m_warning = text;
    if (m_listener)
        m_listener(m_warning);
}

void TimeDriftMonitor::dismissWarning()
{
    if (!m_warning)
        return;
    m_warning.reset();
    if (m_listener)
        m_listener(m_warning);
}

TimeDriftMonitor &timeDriftMonitor()
{
    static TimeDriftMonitor monitor;
    return monitor;
}

ConnectivityWatch::ConnectivityWatch(ProviderContainer &container, ConnectivityPorts ports)
    : m_container(container), m_ports(std::move(ports))
{
}

ConnectivityWatch::~ConnectivityWatch()
{
    *m_alive = false;
}

void ConnectivityWatch::followPlatform()
{
    if (m_follower)
        return;
    ConnectivitySource &source = connectivitySource();
    m_follower = std::make_unique<QObject>();
    // The follower is the connection's context object, so destroying it with the watch ends the
    // delivery.
    QObject::connect(&source, &ConnectivitySource::kindsChanged, m_follower.get(),
                     [this](const QStringList &kinds) { onPlatformReport(kinds); });
}

void ConnectivityWatch::onPlatformReport(const QStringList &kinds)
{
    if (m_lastReport == kinds)
        return;
    m_lastReport = kinds;
    onConnectivityChanged(kinds);
}

void ConnectivityWatch::onConnectivityChanged(const QStringList &kinds)
{
    appLog(QStringLiteral("connectivityChanged [") + kinds.join(QStringLiteral(", ")) + QLatin1Char(']'));
    // The coroutine runs at once up to its sleep, and dropping the task does not stop it.
    QCoro::Task<void> refreshing = refreshLocalIp();

    const bool vpnPresent = kinds.contains(QStringLiteral("vpn"));
    // The counter rises only when the vpn entry neither came nor went: wifi to ethernet adds one,
    // wifi to wifi plus vpn adds none.
    if (vpnPresent == m_lastVpnPresent)
        m_container.update(checkIpNumProvider, [](qint64 n) -> std::optional<qint64> { return n + 1; });
    m_lastVpnPresent = vpnPresent;

    timeDriftMonitor().scheduleTimeDriftCheck();

    try {
        // Runs before the port tests so m_lastOnline stays current; a recovery seen before
        // attachment is used up and not reported later.
        const bool wentOnline = isConnectivityRecovered(m_lastOnline, kinds);
        if (wentOnline && m_ports.attached && m_ports.attached() && m_ports.onNetworkRecovered)
            m_ports.onNetworkRecovered();
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[recovery] onNetworkRecovered hook failed: ") + QString::fromUtf8(e.what()) +
                   QStringLiteral("\n(no stack)"),
               LogLevel::warning);
    }
}

QCoro::Task<void> ConnectivityWatch::refreshLocalIp()
{
    // Copied into the coroutine before it suspends, since the watch may be gone when the sleep
    // ends.
    std::weak_ptr<bool> alive = m_alive;
    ProviderContainer *container = &m_container;
    container->set(localIpProvider, std::optional<QString>());
    co_await clock().sleep(kLocalIpSettleMs);
    const auto still = alive.lock();
    if (!still || !*still)
        co_return;
    container->set(localIpProvider, std::optional<QString>(readLocalIp()));
}

} // namespace bw
