#include "rules/exit_node_validation.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <string_view>

namespace bw {

namespace {

// Other protocols proved unstable behind the chain and are refused outright.
constexpr std::array<std::string_view, 5> kSupportedProtocols{"http", "socks5", "ss", "trojan", "vmess"};

constexpr std::array<const char *, 5> kBooleanKeys{"tls", "skip-cert-verify", "udp", "tfo", "mptcp"};
constexpr std::array<const char *, 7> kTextKeys{"sni",         "fingerprint",    "servername", "certificate",
                                                "private-key", "interface-name", "ip-version"};
constexpr std::array<const char *, 1> kIntegerKeys{"routing-mark"};

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

const Json *field(const Json &node, const char *key)
{
    if (!node.is_object())
        return nullptr;
    const auto it = node.find(key);
    return it == node.end() ? nullptr : &*it;
}

bool presentAndNotNull(const Json *value)
{
    return value && !value->is_null();
}

// How a value reads as text: a text as itself, a number or a truth value as
// written, a list or mapping as its compact JSON. Null and absent read as "".
QString textForm(const Json *value)
{
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return fromStd(value->get_ref<const std::string &>());
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return fromStd(value->dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool isSupportedProtocol(const QString &type)
{
    const std::string t = toStd(type);
    for (const auto p : kSupportedProtocols)
        if (t == p)
            return true;
    return false;
}

std::optional<QString> checkSocksOrHttp(const QString &type, const Json &node)
{
    if (auto error = checkFieldTypes(node, type))
        return error;
    if (auto error = checkCredentialPair(node, type))
        return error;
    // Null got past the type groups above; here only a real true or false
    // will do, since the entry's udp decides where UDP traffic goes.
    if (const Json *udp = field(node, "udp")) {
        if (!udp->is_boolean())
            return type + str(" 节点的 udp 字段必须是 true 或 false");
        if (type == QLatin1String("http") && udp->get<bool>())
            return str("HTTP 代理不支持 UDP,请删掉 udp 字段或改成 false。(HTTP 出口只承载 TCP;保存时会问你是否接受 UDP "
                       "走本机直连)");
    }
    if (const Json *tls = field(node, "tls"); tls && !tls->is_boolean())
        return type + str(" 节点的 tls 字段必须是 true 或 false");
    return std::nullopt;
}

} // namespace

ExitNodeParseResult ExitNodeParseResult::failed(const QString &error)
{
    ExitNodeParseResult result;
    result.error = error;
    return result;
}

QString supportedProtocolsText()
{
    QStringList names;
    for (const auto p : kSupportedProtocols)
        names.append(QString::fromLatin1(p.data(), qsizetype(p.size())));
    names.sort();
    return names.join(QStringLiteral(" / "));
}

std::optional<Json> extractSingleNode(const Json &value)
{
    const Json *node = nullptr;
    if (value.is_object()) {
        if (const Json *proxies = field(value, "proxies"); proxies && proxies->is_array()) {
            if (proxies->size() == 1)
                node = &(*proxies)[0];
        } else if (value.contains("type") && value.contains("server") && value.contains("port")) {
            node = &value;
        }
    } else if (value.is_array() && value.size() == 1) {
        node = &value[0];
    }
    // The reader already gives text keys and plain lists and mappings, so the
    // node needs no further conversion.
    if (!node || !node->is_object())
        return std::nullopt;
    return *node;
}

std::optional<int> parseExitPort(const Json &value)
{
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n >= 1 && n <= 65535 ? std::optional<int>(int(n)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n >= 1 && n <= 65535 ? std::optional<int>(int(n)) : std::nullopt;
    }
    if (value.is_string()) {
        bool ok = false;
        const qlonglong n = fromStd(value.get_ref<const std::string &>()).trimmed().toLongLong(&ok, 10);
        return ok && n >= 1 && n <= 65535 ? std::optional<int>(int(n)) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> checkFieldTypes(const Json &node, const QString &label)
{
    for (const char *key : kBooleanKeys)
        if (const Json *v = field(node, key); presentAndNotNull(v) && !v->is_boolean())
            return label + str(" 节点的 ") + str(key) + str(" 必须是 true 或 false");
    for (const char *key : kTextKeys)
        if (const Json *v = field(node, key); presentAndNotNull(v) && !v->is_string())
            return label + str(" 节点的 ") + str(key) + str(" 必须是字符串");
    for (const char *key : kIntegerKeys)
        if (const Json *v = field(node, key); presentAndNotNull(v) && !v->is_number_integer())
            return label + str(" 节点的 ") + str(key) + str(" 必须是整数");
    if (const Json *headers = field(node, "headers"); presentAndNotNull(headers)) {
        if (!headers->is_object())
            return label + str(" 节点的 headers 必须是键值对");
        for (auto it = headers->begin(); it != headers->end(); ++it)
            if (!it.value().is_string())
                return label + str(" 节点 headers 里「") + fromStd(it.key()) + str("」的值必须是字符串");
    }
    return std::nullopt;
}

std::optional<QString> checkCredentialPair(const Json &node, const QString &label)
{
    for (const char *key : {"username", "password"}) {
        const Json *v = field(node, key);
        if (!presentAndNotNull(v) || v->is_string())
            continue;
        QString error = label + str(" 节点的 ") + str(key) + str(" 必须是字符串");
        // A bare 123456 reads as a number; quoting it is the whole fix.
        if (v->is_number())
            error += str("(纯数字请加引号,如 ") + str(key) + str(": \"") + textForm(v) + str("\")");
        return error;
    }
    const QString username = textForm(field(node, "username")).trimmed();
    const QString password = textForm(field(node, "password")).trimmed();
    if (username.isEmpty() && !password.isEmpty())
        return label + str(" 节点填了密码却没有用户名");
    if (!username.isEmpty() && password.isEmpty())
        return label + str(" 节点填了用户名却没有密码");
    return std::nullopt;
}

std::optional<QString> checkProtocolFields(const QString &type, const Json &node)
{
    const auto missing = [&](const char *key) { return textForm(field(node, key)).isEmpty(); };
    if (type == QLatin1String("ss")) {
        if (missing("cipher"))
            return str("shadowsocks 节点缺少 cipher 字段");
        if (missing("password"))
            return str("shadowsocks 节点缺少 password 字段");
    } else if (type == QLatin1String("trojan")) {
        if (missing("password"))
            return str("trojan 节点缺少 password 字段");
    } else if (type == QLatin1String("vmess")) {
        if (missing("uuid"))
            return str("vmess 节点缺少 uuid 字段");
    } else if (type == QLatin1String("socks5") || type == QLatin1String("http")) {
        return checkSocksOrHttp(type, node);
    }
    return std::nullopt;
}

ExitNodeParseResult validateExitNode(const Json &node)
{
    const QString type = textForm(field(node, "type")).trimmed().toLower();
    if (type.isEmpty())
        return ExitNodeParseResult::failed(str("缺少 type 字段"));
    if (!isSupportedProtocol(type))
        return ExitNodeParseResult::failed(str("暂不支持的协议类型「") + type + str("」，目前仅支持 ")
                                           + supportedProtocolsText()
                                           + str("。其他协议在链式代理下不稳定，已在客户端禁用。"));

    const Json *rawServer = field(node, "server");
    if (presentAndNotNull(rawServer) && !rawServer->is_string())
        return ExitNodeParseResult::failed(str("server 必须是字符串(域名或 IP,别写成列表 / 对象)"));
    const QString server = textForm(rawServer).trimmed();
    if (server.isEmpty())
        return ExitNodeParseResult::failed(str("缺少 server 字段"));

    const Json *rawPort = field(node, "port");
    const std::optional<int> port = rawPort ? parseExitPort(*rawPort) : std::nullopt;
    if (!port)
        return ExitNodeParseResult::failed(str("port 字段无效，应为 1-65535 的整数"));

    if (auto error = checkProtocolFields(type, node))
        return ExitNodeParseResult::failed(*error);

    ExitNodeParseResult result;
    result.ok = true;
    const QString name = textForm(field(node, "name")).trimmed();
    result.displayName = name.isEmpty() ? server : name;
    result.type = type;
    result.server = server;
    result.port = *port;
    result.entry = normaliseExitEntry(node, type, server, *port);
    return result;
}

Json normaliseExitEntry(const Json &node, const QString &type, const QString &server, int port)
{
    Json entry = node.is_object() ? node : Json::object();
    entry.erase("dialer-proxy");
    // A socks5 exit carries UDP unless the node says otherwise; HTTP has no
    // UDP channel at all, and only false can have come this far.
    if (type == QLatin1String("socks5") && !entry.contains("udp"))
        entry["udp"] = true;
    else if (type == QLatin1String("http"))
        entry.erase("udp");
    entry["name"] = kExitNodeEntryName;
    entry["type"] = toStd(type);
    entry["server"] = toStd(server);
    entry["port"] = port;
    return entry;
}

bool exitCarriesUdp(const ExitNodeParseResult &parsed)
{
    return parsed.ok && exitEntryCarriesUdp(parsed.port, parsed.entry, parsed.server, parsed.type);
}

} // namespace bw
