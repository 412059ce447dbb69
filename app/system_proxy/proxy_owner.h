#pragma once

// The record of the system proxy this app is responsible for, kept in the
// preferences across runs so that a leftover of our own (after a crash) can be
// told from another program's proxy; and the predicates that judge hosts,
// ports and owners.

#include "core/port_probe.h"
#include "platform/clock.h"
#include "platform/state/provider_container.h"
#include "system_proxy/proxy_inspector.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace bw {

inline constexpr const char *kProxyOwnerMarkerKey = "client_proxy_owner_marker";
inline constexpr qint64 kProxyOwnerMarkerStaleSeconds = 604800;

struct ProxyOwnerMarker
{
    QString host;
    int port = 0;
    QString proxyServer;
    QDateTime setAt;
    std::optional<qint64> pid;
    bool operator==(const ProxyOwnerMarker &) const = default;
};

ProxyOwnerMarker newProxyOwnerMarker(const QString &host, int port, const QDateTime &setAt,
                                     std::optional<qint64> pid = std::nullopt);
// The stored JSON text (schema 2).
QString proxyOwnerMarkerJson(const ProxyOwnerMarker &marker);
// Schema 1 or 2, or the legacy form of host, port and set_at; none otherwise.
std::optional<ProxyOwnerMarker> parseProxyOwnerMarker(const QString &text);

std::optional<ProxyOwnerMarker> readProxyOwnerMarker();
void writeProxyOwnerMarker(const ProxyOwnerMarker &marker);
void clearProxyOwnerMarker();

bool isLoopbackHost(const ServiceProxySetting &setting);
bool pointsAtOurPort(qint64 port, const ServiceProxySetting &setting, bool isStart, bool systemProxy);
PortOwnership classifyPortOwner(qint64 port);
bool isProxyOwnerMarkerStale(const ProxyOwnerMarker &marker);
ServiceProxySetting serviceProxySettingFromMarker(const ProxyOwnerMarker &marker);
// Verdicts are keyed by formatServiceProxy of the entry.
bool allEntriesLoopbackAndVerified(const QList<ServiceProxySetting> &entries, const QHash<QString, bool> &verdicts);
bool residualPointsAtPort(bool excluded, const QHash<QString, bool> &verdicts, qint64 port, bool found,
                          const QList<ServiceProxySetting> &entries);
bool hasAutoProxyUrl(const SystemProxySnapshot &snapshot);

// Writes the marker while our proxy is confirmed in effect and clears it when
// the proxy stops or system-proxy mode goes off; bursts of changes are
// collapsed into one evaluation a second after the last.
class ProxyOwnerTracker final
{
public:
    static constexpr qint64 kDebounceMs = 1000;

    // Once per process; a second attach does nothing.
    void attach(ProviderContainer &container);
    void detach();
    void evaluateProxyOwner();
    bool attached() const { return m_container != nullptr; }

private:
    void schedule();

    ProviderContainer *m_container = nullptr;
    Subscription m_state;
    Subscription m_unconfirmed;
    std::unique_ptr<Timer> m_pending;
    bool m_failureLogged = false;
};

ProxyOwnerTracker &proxyOwnerTracker();

} // namespace bw
