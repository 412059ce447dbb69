#include "rules/chain/chain_quick_fill_model.h"

#include "models/records/app_log.h"
#include "rules/chain/proxy_line.h"

namespace bw {

namespace {

QString utf8Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (const QChar lineBreak : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029)})
        text.replace(lineBreak, QLatin1Char(' '));
    return text;
}

} // namespace

template <typename T>
void ChainProxyQuickFillModel::assign(T &field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

void ChainProxyQuickFillModel::setLine(const QString &text)
{
    assign(m_line, oneLine(text));
}

void ChainProxyQuickFillModel::setHost(const QString &text)
{
    assign(m_host, text);
}

void ChainProxyQuickFillModel::setPort(const QString &text)
{
    assign(m_port, text);
}

void ChainProxyQuickFillModel::setUsername(const QString &text)
{
    assign(m_username, text);
}

void ChainProxyQuickFillModel::setPassword(const QString &text)
{
    assign(m_password, text);
}

void ChainProxyQuickFillModel::setProtocolText(const QString &protocol)
{
    std::optional<QString> chosen;
    if (protocol == QLatin1String("socks5") || protocol == QLatin1String("http"))
        chosen = protocol;
    assign(m_protocol, chosen);
}

void ChainProxyQuickFillModel::setTls(bool tls)
{
    assign(m_tls, tls);
}

void ChainProxyQuickFillModel::setExpanded(bool expanded)
{
    assign(m_expanded, expanded);
}

void ChainProxyQuickFillModel::setStatus(const QString &text, bool isError)
{
    if (m_status == text && m_statusIsError == isError)
        return;
    m_status = text;
    m_statusIsError = isError;
    emit changed();
}

void ChainProxyQuickFillModel::smartParseExitLine()
{
    const ProxyLineParse parsed = parseProxyLine(m_line);
    if (!parsed.ok) {
        appLog(utf8Text("[proxy-chain] 智能识别失败: ") + parsed.error);
        m_host.clear();
        m_port.clear();
        m_username.clear();
        m_password.clear();
        m_protocol.reset();
        m_tls = false;
        m_status = parsed.error;
        m_statusIsError = true;
    } else {
        m_host = parsed.host;
        m_port = QString::number(parsed.port);
        m_username = parsed.username.value_or(QString());
        m_password = parsed.password.value_or(QString());
        m_protocol = parsed.protocol;
        m_tls = parsed.protocol.has_value() && m_line.trimmed().toLower().startsWith(QLatin1String("https://"));
        m_expanded = true;
        m_status = parsed.needsProtocol
                       ? utf8Text("已识别地址,但这行没写协议 —— 请在下方选 SOCKS5 还是 HTTP(选错会连不上;供应商页面上通常标了)")
                       : utf8Text("已识别,请核对后点「填入下方」");
        m_statusIsError = false;
        // Flags only: the line's credentials never reach the log.
        appLog(utf8Text("[proxy-chain] 智能识别成功: protocol=") + parsed.protocol.value_or(QStringLiteral("?"))
               + QStringLiteral(" needsProtocol=") + flag(parsed.needsProtocol) + QStringLiteral(" hasAuth=")
               + flag(parsed.hasCredentials()));
    }
    emit changed();
}

void ChainProxyQuickFillModel::fillYamlFromQuickForm()
{
    if (!m_protocol) {
        setStatus(utf8Text("请先选择协议(SOCKS5 / HTTP)"), true);
        return;
    }
    const QString host = m_host.trimmed();
    if (host.isEmpty()) {
        setStatus(utf8Text("请填写主机"), true);
        return;
    }
    const std::optional<int> port = parseProxyPort(m_port);
    if (!port) {
        setStatus(utf8Text("端口无效,应为 1-65535 的整数"), true);
        return;
    }
    const QString protocol = *m_protocol;
    const bool tls = m_tls && protocol == QLatin1String("http");
    const QString yaml = buildQuickFillYaml(host, m_password, *port, protocol, tls, m_username);
    appLog(utf8Text("[proxy-chain] 快捷表单生成 YAML: type=") + protocol + QStringLiteral(" tls=") + flag(tls)
           + QStringLiteral(" hasAuth=") + flag(!m_username.trimmed().isEmpty()));
    if (m_fill)
        m_fill(yaml);
    {
        const QSignalBlocker batch(this);
        m_line.clear();
        m_host.clear();
        m_port.clear();
        m_username.clear();
        m_password.clear();
        m_protocol.reset();
        m_tls = false;
        m_expanded = false;
        m_status = utf8Text("已填入下方,请点「保存」");
        m_statusIsError = false;
    }
    emit changed();
}

} // namespace bw
