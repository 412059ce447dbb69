#include "rules/chain_exit_node.h"

#include <QStringList>

namespace bw {

namespace {

constexpr auto kSiteWord = "brindlewave";

QString textOr(const Json &record, const char *key)
{
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

bool allowedType(int version, const QString &type)
{
    static const QStringList v1{QStringLiteral("ss"), QStringLiteral("trojan"), QStringLiteral("vmess")};
    static const QStringList v2 = v1 + QStringList{QStringLiteral("socks5"), QStringLiteral("http")};
    return (version == 1 ? v1 : v2).contains(type);
}

} // namespace

ChainExitNode chainExitNodeCopy(const ChainExitNode &node, const ChainExitNodeChanges &changes)
{
    ChainExitNode out = node;
    if (changes.enabled)
        out.enabled = *changes.enabled;
    if (changes.displayName)
        out.displayName = *changes.displayName;
    if (changes.type)
        out.type = *changes.type;
    if (changes.server)
        out.server = *changes.server;
    if (changes.port)
        out.port = *changes.port;
    if (changes.rawProxyFields)
        out.rawProxyFields = *changes.rawProxyFields;
    if (changes.lastTestEpochMs)
        out.lastTestEpochMs = changes.lastTestEpochMs;
    if (changes.allowUdpDirect)
        out.allowUdpDirect = *changes.allowUdpDirect;
    if (changes.clearLastTestEpochMs)
        out.lastTestEpochMs.reset();
    return out;
}

bool isChainExitComplete(const ChainExitNode &node)
{
    return !node.type.isEmpty() && !node.server.isEmpty() && node.port > 0 && node.rawProxyFields.is_object()
        && !node.rawProxyFields.empty();
}

Json buildChainedProxyEntry(int port, const Json &rawProxyFields, const QString &server, const QString &type)
{
    Json entry = rawProxyFields.is_object() ? rawProxyFields : Json::object();
    entry["type"] = toStd(type);
    entry["server"] = toStd(server);
    entry["port"] = port;
    entry.erase("dialer-proxy");
    return entry;
}

bool exitEntryCarriesUdp(int port, const Json &rawProxyFields, const QString &server, const QString &type)
{
    const Json entry = buildChainedProxyEntry(port, rawProxyFields, server, type);
    if (entry["type"] == "http")
        return false;
    const auto udp = entry.find("udp");
    return udp != entry.end() && udp->is_boolean() && udp->get<bool>();
}

bool chainExitCarriesUdp(const ChainExitNode &node)
{
    return exitEntryCarriesUdp(node.port, node.rawProxyFields, node.server, node.type);
}

bool isChainExitInjectable(const ChainExitNode &node)
{
    return isChainExitComplete(node) && (node.allowUdpDirect || chainExitCarriesUdp(node));
}

Json chainExitNodeToJson(const ChainExitNode &node)
{
    Json out = Json::object();
    out["v"] = 2;
    out["site"] = kSiteWord;
    out["displayName"] = toStd(node.displayName);
    out["type"] = toStd(node.type);
    out["server"] = toStd(node.server);
    out["port"] = node.port;
    out["rawProxyFields"] = node.rawProxyFields.is_object() ? node.rawProxyFields : Json::object();
    if (node.lastTestEpochMs)
        out["lastTestEpochMs"] = *node.lastTestEpochMs;
    if (node.allowUdpDirect)
        out["allowUdpDirect"] = true;
    return out;
}

std::optional<ChainExitNode> chainExitNodeFromJson(const Json &record, bool enabled)
{
    if (!record.is_object())
        return std::nullopt;
    const auto v = record.find("v");
    if (v == record.end() || !v->is_number_integer())
        return std::nullopt;
    const qint64 version = v->get<qint64>();
    if (version != 1 && version != 2)
        return std::nullopt;
    const auto site = record.find("site");
    if (site == record.end() || !site->is_string() || site->get<std::string>() != kSiteWord)
        return std::nullopt;

    ChainExitNode node;
    node.enabled = enabled;
    node.displayName = textOr(record, "displayName");
    node.type = textOr(record, "type");
    if (node.type.isEmpty() || !allowedType(int(version), node.type))
        return std::nullopt;
    node.server = textOr(record, "server").trimmed();
    if (node.server.isEmpty())
        return std::nullopt;
    const auto port = record.find("port");
    const qint64 portValue = port != record.end() && port->is_number_integer() ? port->get<qint64>() : 0;
    if (portValue < 1 || portValue > 65535)
        return std::nullopt;
    node.port = int(portValue);
    // JSON object keys are always texts, so an object is all that is asked.
    const auto raw = record.find("rawProxyFields");
    if (raw == record.end() || !raw->is_object() || raw->empty())
        return std::nullopt;
    node.rawProxyFields = *raw;
    const auto tested = record.find("lastTestEpochMs");
    if (tested != record.end() && tested->is_number_integer())
        node.lastTestEpochMs = tested->get<qint64>();
    const auto udp = record.find("allowUdpDirect");
    node.allowUdpDirect = version == 1 || (udp != record.end() && udp->is_boolean() && udp->get<bool>());
    return node;
}

} // namespace bw
