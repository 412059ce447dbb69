#pragma once

// The line maps of the failover manager: which line and protocol each proxy
// belongs to (sent by the service, kept in the preferences), how they follow
// the configuration's proxy renames, and which groups are watched on which
// proxy (the monitored selection).

#include "failover/failover_policy.h"
#include "models/records/core_proxies.h"
#include "models/values/ordered_map.h"
#include "platform/json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr int kLineMapCap = 2000;
inline constexpr const char *kSidecarMapKey = "client_failover_sidecar_map";
inline constexpr const char *kProtocolMapKey = "client_failover_protocol_map";
// The last configuration transform's proxy renames, so a start that applies
// the stored profile without fetching it still knows them.
inline constexpr const char *kRenameMapKey = "client_failover_rename_map";

// Proxy name to line id (at least 1).
using LineIdMap = OrderedMap<QString, qint64>;
// Proxy name to "ss", "ssr", "vmess" or "anytls".
using ProtocolMap = OrderedMap<QString, QString>;
// Old proxy name to new proxy name.
using ProxyRenameMap = OrderedMap<QString, QString>;
// Group name to the proxy it runs on; the order decides which group keeps a
// proxy that several select.
using MonitoredSelection = OrderedMap<QString, QString>;
// Group name to the member the user chose.
using SelectedMap = OrderedMap<QString, QString>;
// Groups a tick is limited to; none for all.
using TickRestriction = std::optional<QSet<QString>>;

// What the map changes do to the manager that owns them.
class LineMapsHost
{
public:
    virtual ~LineMapsHost() = default;
    virtual bool isManagerActive() = 0;
    virtual const FailoverPolicyDocument &policyDocument() const = 0;
    // Silently drops the states whose original proxy has no entry in lineIds.
    virtual void dropGroupStatesWithoutLine(const LineIdMap &lineIds) = 0;
    // Drops the states of groups outside the selection; how many went.
    virtual int dropGroupStatesOutside(const MonitoredSelection &selection) = 0;
    virtual int noCandidateCooldownCount() const = 0;
    virtual void clearNoCandidateCooldowns() = 0;
    virtual void armTickTimer() = 0;
    virtual void requestTick(const QString &reason, const TickRestriction &restriction) = 0;
    // fields is a JSON object whose key order is the event's.
    virtual void recordFailoverEvent(const QString &name, const Json &fields) = 0;
    virtual void publishGroupViews() = 0;
    virtual void publishManagerStatus() = 0;
};

// The maps as stored or as sent in reply meta: line ids that are integers or
// decimal texts of at least 1; protocol words trimmed and one of the four; at
// most kLineMapCap entries each. Anything but an object reads as empty.
LineIdMap readLineIdMap(const Json &json);
ProtocolMap readProtocolMap(const Json &json);

// Each stores its map through the preference write queue; an oversized map or
// a refused write is logged and leaves the map in memory as it is. Completes
// with whether the map was stored.
QCoro::Task<bool> saveFailoverSidecarMap(LineIdMap map);
QCoro::Task<bool> saveFailoverProtocolMap(ProtocolMap map);

class LineMaps
{
public:
    explicit LineMaps(LineMapsHost &host);

    const LineIdMap &lineIdMap() const { return m_lineIds; }
    const QHash<qint64, QString> &reverseMap() const { return m_reverse; }
    const ProtocolMap &protocolMap() const { return m_protocols; }
    bool renameProcessed() const { return m_renameProcessed; }
    bool showAll() const { return m_showAll; }
    const std::optional<QString> &selectionSignature() const { return m_signature; }

    // The manager's reset at sign-out: maps emptied, flags cleared; the stored
    // copies stay.
    void reset();

    void applySidecarMap(const LineIdMap &map);
    void applyProtocolMap(const ProtocolMap &map);
    void applyProxyRenameMap(const ProxyRenameMap &renames);

    // Reads the stored maps and renames; each is taken only while nothing of
    // its kind is held, so what arrived first this run is never replaced.
    void restoreLineMaps();

    bool isMonitorableProxy(const QString &proxy) const;
    QString resolveGroupTarget(const Group &group, const QList<Group> &groups, const SelectedMap &selectedMap) const;
    MonitoredSelection buildMonitoredSelection(const QList<Group> &groups, const SelectedMap &selectedMap);
    // Maps a tick asked for named groups onto the monitored groups that carry
    // the same lines.
    QSet<QString> remapRestriction(const QSet<QString> &requested, const MonitoredSelection &selection,
                                   const QList<Group> &groups, const SelectedMap &selectedMap) const;
    void toggleShowAllSelectorGroups(bool enabled, const QList<Group> &groups, const SelectedMap &selectedMap);

private:
    QString resolveTarget(const Group &group, const QList<Group> &groups, const SelectedMap &selectedMap,
                          QSet<QString> &visited) const;
    bool isFocused(const Group &group) const;
    template <typename Filter>
    MonitoredSelection resolveGroups(const QList<Group> &groups, const SelectedMap &selectedMap, Filter filter) const;
    void installLineIds(const LineIdMap &map);
    // A map of the service's proxy names under the names of the applied
    // configuration.
    template <typename Map>
    Map underConfigNames(const Map &map) const;

    LineMapsHost &m_host;
    LineIdMap m_lineIds;
    QHash<qint64, QString> m_reverse;
    ProtocolMap m_protocols;
    // The last configuration transform's renames, old name to new.
    ProxyRenameMap m_renames;
    bool m_renameProcessed = false;
    bool m_showAll = false;
    std::optional<QString> m_signature;
};

} // namespace bw
