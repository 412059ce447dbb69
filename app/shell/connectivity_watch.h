#pragma once

// The root's reactions to the machine's connectivity: the local address shown
// is refreshed, the public-IP display re-checks, the device clock is checked
// against the service's time, and a network that comes back while the core
// recovery has given up gets one more retry.

#include "platform/clock.h"
#include "platform/state/provider_container.h"

#include <QList>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

// The connection kinds the connectivity source reports now ("wifi",
// "ethernet", "vpn", "none" ...).
QStringList currentConnectionKinds();

// True only when the stored value was false and the kinds now hold one other
// than "none"; the stored value becomes that answer's "connected". A value not
// yet known never counts as false.
bool isConnectivityRecovered(std::optional<bool> &lastConnected, const QStringList &kinds);

// The local-IP lookup's order: wireless and the first wired interface first,
// then those with an IPv4 address; IPv4 addresses before others.
struct InterfaceFacts
{
    QString name;
    QList<QHostAddress> addresses;
};
bool interfaceSortsBefore(const InterfaceFacts &a, const InterfaceFacts &b);
bool addressSortsBefore(const QHostAddress &a, const QHostAddress &b);
// The first address of the first interface (in that order) that has one;
// empty when none has.
QString pickLocalIp(QList<InterfaceFacts> interfaces);
// The machine's interfaces without loopback and link-local addresses.
QString readLocalIp();

// The device clock against the service's: at most one warning per run.
class TimeDriftMonitor final
{
public:
    static constexpr qint64 kCheckDelayMs = 10000;
    static constexpr qint64 kFetchFreshMs = 86400000;
    static constexpr qint64 kDriftLimitMs = 120000;

    void scheduleTimeDriftCheck();
    void refreshTimeDriftWarning();
    // Sets the warning back to none; a second warning still never comes.
    void dismissWarning();
    const std::optional<QString> &warning() const { return m_warning; }
    // Called whenever the warning changes.
    void setWarningListener(std::function<void(const std::optional<QString> &)> listener)
    {
        m_listener = std::move(listener);
    }

private:
    std::unique_ptr<Timer> m_pending;
    std::optional<QString> m_warning;
    std::optional<qint64> m_warnedAt;
    bool m_warned = false;
    std::function<void(const std::optional<QString> &)> m_listener;
};
std::optional<QString> computeTimeDriftWarning();
TimeDriftMonitor &timeDriftMonitor();

// What the reactions reach beyond the providers.
struct ConnectivityPorts
{
    // The app controller has attached.
    std::function<bool()> attached;
    std::function<void()> onNetworkRecovered;
};

class ConnectivityWatch final
{
public:
    static constexpr qint64 kLocalIpSettleMs = 300;

    ConnectivityWatch(ProviderContainer &container, ConnectivityPorts ports);
    ~ConnectivityWatch();
    ConnectivityWatch(const ConnectivityWatch &) = delete;
    ConnectivityWatch &operator=(const ConnectivityWatch &) = delete;

    // Follows the connectivity source in force now; a list equal to the last
    // one heard is dropped.
    void followPlatform();
    // A platform report: one equal to the previous report is dropped, as the
    // platform repeats itself when only a detail of a link changed.
    void onPlatformReport(const QStringList &kinds);
    void onConnectivityChanged(const QStringList &kinds);
    QCoro::Task<void> refreshLocalIp();

private:
    ProviderContainer &m_container;
    ConnectivityPorts m_ports;
    bool m_lastVpnPresent = false;
    std::optional<bool> m_lastOnline;
    std::optional<QStringList> m_lastReport;
    std::unique_ptr<QObject> m_follower;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
