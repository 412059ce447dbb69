#include "rules/chain/proxy_line.h"

#include "platform/json.h"

#include <QStringList>

namespace bw {

namespace {

QString lineText(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

ProxyLineParse failed(const QString &error)
{
    ProxyLineParse result;
    result.error = error;
    return result;
}

bool hasSpace(const QString &text)
{
    for (const QChar c : text)
        if (c.isSpace())
            return true;
    return false;
}

// The first piece of the line between white space: one proxy per line, and
// whatever follows a blank (a second URL, a comment) is not read.
QString firstPiece(const QString &text)
{
    qsizetype begin = 0;
    while (begin < text.size() && text.at(begin).isSpace())
        ++begin;
    qsizetype end = begin;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    return text.mid(begin, end - begin);
}

// The host and port check both line forms end with.
ProxyLineParse hostAndPort(const QString &rawHost, const QString &rawPort)
{
    const QString host = rawHost.trimmed();
    if (host.isEmpty())
        return failed(lineText("缺少主机"));
    if (hasSpace(host))
        return failed(lineText("主机里有空格,请只粘贴代理地址"));
    const std::optional<int> port = parseProxyPort(rawPort);
    if (!port)
        return failed(lineText("端口无效,应为 1-65535 的整数"));
    ProxyLineParse result;
    result.ok = true;
    result.host = host;
    result.port = *port;
    return result;
}

ProxyLineParse parseAuthority(const QString &rest, const std::optional<QString> &protocol)
{
    QString address = rest;
    std::optional<QString> username;
    std::optional<QString> password;
    // A password may itself hold "@"; the address never does.
    if (const qsizetype at = rest.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QString credentials = rest.left(at);
        address = rest.mid(at + 1);
        const qsizetype colon = credentials.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return failed(lineText("认证信息不完整:只有用户名没有密码"));
        username = percentDecodeCredential(credentials.left(colon));
        password = percentDecodeCredential(credentials.mid(colon + 1));
        // Blank counts as empty: the node's validation reads a blank user
        // name as none, and would refuse the pair this line produced.
        if (username->trimmed().isEmpty() || password->trimmed().isEmpty())
            return failed(lineText("认证信息不完整:用户名与密码必须成对"));
    }
    if (const qsizetype slash = address.indexOf(QLatin1Char('/')); slash >= 0)
        address.truncate(slash);
    if (address.isEmpty())
        return failed(lineText("缺少主机与端口"));

    QString host;
    QString port;
    if (address.startsWith(QLatin1Char('['))) {
        const qsizetype close = address.indexOf(QLatin1Char(']'));
        if (close < 0)
            return failed(lineText("IPv6 地址缺少右方括号"));
        host = address.mid(1, close - 1);
        const QString after = address.mid(close + 1);
        if (!after.startsWith(QLatin1Char(':')))
            return failed(lineText("缺少端口"));
        port = after.mid(1);
    } else {
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return failed(lineText("缺少端口"));
        host = address.left(colon);
        port = address.mid(colon + 1);
        if (host.contains(QLatin1Char(':')))
            return failed(lineText("IPv6 地址必须写成 [地址]:端口,例如 [2001:db8::1]:1080"));
    }

    ProxyLineParse result = hostAndPort(host, port);
    if (!result.ok)
        return result;
    result.protocol = protocol;
    result.username = username;
    result.password = password;
    result.needsProtocol = !protocol.has_value();
    return result;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// YAML reads these raw characters as line breaks (folding them inside a
// quoted scalar) or refuses them as unprintable; JSON leaves them raw, so
// they are written as escapes both read alike.
bool needsYamlEscape(char16_t u)
{
    return (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || u == 0xFEFF || u == 0xFFFE
           || u == 0xFFFF;
}

QString jsonString(const QString &text)
{
    const QString dumped = fromStd(Json(toStd(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
    QString out;
    out.reserve(dumped.size());
    for (const QChar c : dumped) {
        if (needsYamlEscape(c.unicode()))
            out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace

std::optional<QString> protocolForScheme(const QString &scheme)
{
    const QString s = scheme.toLower();
    if (s == QLatin1String("socks5") || s == QLatin1String("socks") || s == QLatin1String("socks5h"))
        return QStringLiteral("socks5");
    if (s == QLatin1String("http") || s == QLatin1String("https"))
        return QStringLiteral("http");
    return std::nullopt;
}

std::optional<int> parseProxyPort(const QString &text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

ProxyLineParse parseProxyLine(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return failed(lineText("请粘贴代理地址"));
    if (trimmed.size() > kProxyLineMaxChars)
        return failed(lineText("内容过长。智能粘贴只认一行代理地址,整段配置请用下面的 YAML 输入框"));

    const QString piece = firstPiece(trimmed);
    if (const qsizetype sep = piece.indexOf(QLatin1String("://")); sep >= 0) {
        const std::optional<QString> protocol = protocolForScheme(piece.left(sep));
        if (!protocol)
            return failed(lineText("认不出这一行的协议。智能粘贴目前只认 socks5 / http(s);如果你一次粘了多条代理,请只粘一条"));
        return parseAuthority(piece.mid(sep + 3), protocol);
    }
    if (piece.contains(QLatin1Char('@')) || piece.startsWith(QLatin1Char('[')))
        return parseAuthority(piece, std::nullopt);

    const QStringList parts = piece.split(QLatin1Char(':'));
    if (parts.size() == 2) {
        ProxyLineParse result = hostAndPort(parts[0], parts[1]);
        result.needsProtocol = result.ok;
        return result;
    }
    if (parts.size() == 4) {
        ProxyLineParse result = hostAndPort(parts[0], parts[1]);
        if (!result.ok)
            return result;
        const QString username = parts[2].trimmed();
        const QString password = parts[3].trimmed();
        if (username.isEmpty() || password.isEmpty())
            return failed(lineText("认证信息不完整。格式应为 主机:端口:用户名:密码"));
        result.username = username;
        result.password = password;
        result.needsProtocol = true;
        return result;
    }
    return failed(lineText("认不出这行内容。支持的形态:\n  socks5://用户名:密码@主机:端口\n  主机:端口:用户名:密码\n  主机:端口\n"
                      "(密码里含冒号或 @ 时,请用带 :// 的完整形态)"));
}

QString percentDecodeCredential(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QByteArray bytes;
    qsizetype plainStart = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i) != QLatin1Char('%')) {
            ++i;
            continue;
        }
        if (i + 2 >= text.size())
            return text;
        const int hi = hexValue(text.at(i + 1));
        const int lo = hexValue(text.at(i + 2));
        if (hi < 0 || lo < 0)
            return text;
        bytes += text.mid(plainStart, i - plainStart).toUtf8();
        bytes += char(hi * 16 + lo);
        i += 3;
        plainStart = i;
    }
    bytes += text.mid(plainStart).toUtf8();
    const QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes)
        return text;
    return decoded;
}

QString buildQuickFillYaml(const QString &host, const QString &password, int port, const QString &protocol,
                           bool tls, const QString &username)
{
    const QString quotedHost = jsonString(host);
    QString yaml = QStringLiteral("name: ") + quotedHost + QLatin1Char('\n');
    yaml += QStringLiteral("type: ") + protocol + QLatin1Char('\n');
    yaml += QStringLiteral("server: ") + quotedHost + QLatin1Char('\n');
    yaml += QStringLiteral("port: ") + QString::number(port) + QLatin1Char('\n');
    if (!username.trimmed().isEmpty() || !password.trimmed().isEmpty()) {
        yaml += QStringLiteral("username: ") + jsonString(username) + QLatin1Char('\n');
        yaml += QStringLiteral("password: ") + jsonString(password) + QLatin1Char('\n');
    }
    if (tls && protocol == QLatin1String("http"))
        yaml += QStringLiteral("tls: true\n");
    return yaml;
}

} // namespace bw
