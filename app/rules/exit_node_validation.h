#pragma once

// A pasted exit node, reduced to one node and checked field by field before
// anything is stored. Every refusal is a result carrying the text the user
// sees; nothing here throws.

#include "platform/json.h"
#include "rules/chain_exit_node.h"

#include <QString>

#include <optional>

namespace bw {

struct ExitNodeParseResult
{
    bool ok = false;
    // The message for the user when not ok.
    QString error;
    // The node's own non-empty name, else the server.
    QString displayName;
    // Lower case, one of the supported protocols.
    QString type;
    // Trimmed.
    QString server;
    // 1 to 65535.
    int port = 0;
    // What the core will be given: an object.
    Json entry = Json::object();

    static ExitNodeParseResult failed(const QString &error);
    bool operator==(const ExitNodeParseResult &) const = default;
};

// Whether the parsed exit carries UDP once injected; the same rule the chain
// switch applies to the saved node.
bool exitCarriesUdp(const ExitNodeParseResult &parsed);

// "http / socks5 / ss / trojan / vmess".
QString supportedProtocolsText();

// The one node of a parsed paste: a bare node (a mapping with "type",
// "server" and "port"), the one element of a "proxies" list, or the one
// element of a top-level list. None when there is not exactly one, or it is
// not a mapping.
std::optional<Json> extractSingleNode(const Json &value);

// The checks run in a fixed order and the first failure is the result.
ExitNodeParseResult validateExitNode(const Json &node);

// The node's keys in their order, without "dialer-proxy"; a socks5 node that
// says nothing of UDP carries it, an http node never does; "name", "type",
// "server" and "port" are set, new keys at the end.
Json normaliseExitEntry(const Json &node, const QString &type, const QString &server, int port);

// An integer from 1 to 65535, or a text that trims to one.
std::optional<int> parseExitPort(const Json &value);

// Each answers the first problem's text, or none.
std::optional<QString> checkProtocolFields(const QString &type, const Json &node);
std::optional<QString> checkFieldTypes(const Json &node, const QString &label);
std::optional<QString> checkCredentialPair(const Json &node, const QString &label);

} // namespace bw
