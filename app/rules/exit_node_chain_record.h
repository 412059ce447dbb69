#pragma once

// The saved exit node as the chain proxy's page and switch see it.

#include "platform/json.h"

#include <QString>

#include <optional>

namespace bw {

struct ChainExitNode
{
    // The chain proxy switch.
    bool enabled = false;
    QString displayName;
    // One of "ss", "trojan", "vmess", "socks5", "http".
    QString type;
    // Trimmed.
    QString server;
    // 1 to 65535; 0 in the empty node.
    int port = 0;
    // The normalised entry the core is given, credentials included.
    Json rawProxyFields = Json::object();
    // Milliseconds since the Unix epoch of the last successful chain test.
    std::optional<qint64> lastTestEpochMs;
    // The user accepted that UDP leaves the machine directly when the exit
    // does not carry it.
    bool allowUdpDirect = false;
    bool operator==(const ChainExitNode &) const = default;
};

inline bool isChainExitComplete(const ChainExitNode &node)
{
    return !node.type.isEmpty() && !node.server.isEmpty() && node.port > 0 && node.rawProxyFields.is_object()
           && !node.rawProxyFields.empty();
}

} // namespace bw
