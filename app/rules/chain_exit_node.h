#pragma once

// The user's own exit node behind the chain proxy, its stored JSON record and
// the rules that decide whether it may be injected into a configuration.

#include "platform/json.h"

#include <QString>

#include <optional>

namespace bw {

// The exit entry's fixed name inside a configuration.
inline constexpr char kExitNodeEntryName[] = "🏠 自定义出口节点";
inline const QString kChainExitProxyName = QString::fromUtf8(kExitNodeEntryName);

struct ChainExitNode
{
    // Not part of the stored record: the switch lives in the preferences.
    bool enabled = false;
    QString displayName;
    QString type;
    QString server;
    int port = 0;
    // The whole proxy entry as the core will see it; holds the credentials.
    Json rawProxyFields = Json::object();
    // Milliseconds since the Unix epoch of the last successful test.
    std::optional<qint64> lastTestEpochMs;
    // The user accepted that UDP leaves the machine directly.
    bool allowUdpDirect = false;
    bool operator==(const ChainExitNode &) const = default;
};

// The node that stands for "not configured".
inline ChainExitNode notConfiguredChainExit()
{
    return {};
}

struct ChainExitNodeChanges
{
    std::optional<bool> enabled;
    std::optional<QString> displayName;
    std::optional<QString> type;
    std::optional<QString> server;
    std::optional<int> port;
    std::optional<Json> rawProxyFields;
    std::optional<qint64> lastTestEpochMs;
    std::optional<bool> allowUdpDirect;
    // Wins over a given lastTestEpochMs.
    bool clearLastTestEpochMs = false;
};
ChainExitNode chainExitNodeCopy(const ChainExitNode &node, const ChainExitNodeChanges &changes);

// Type, server, port and raw fields all present.
bool isChainExitComplete(const ChainExitNode &node);
// The built entry carries UDP: not http, and "udp" is the boolean true. The
// save's question and the switch's check both ask this one rule.
bool exitEntryCarriesUdp(int port, const Json &rawProxyFields, const QString &server, const QString &type);
bool chainExitCarriesUdp(const ChainExitNode &node);
bool isChainExitInjectable(const ChainExitNode &node);

// The raw fields with type, server and port set (a present key keeps its
// place) and any "dialer-proxy" removed.
Json buildChainedProxyEntry(int port, const Json &rawProxyFields, const QString &server, const QString &type);

// The stored record: "v" 2, "site", then the node's fields; the enabled flag
// is not written.
Json chainExitNodeToJson(const ChainExitNode &node);
// None when the record breaks any rule of its format; enabled comes from the
// switch, since the record does not hold it.
std::optional<ChainExitNode> chainExitNodeFromJson(const Json &record, bool enabled);

} // namespace bw
