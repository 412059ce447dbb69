/*
 * Parses the text printed by networksetup and scutil, builds the networksetup flags and judges
 * whether a proxy state points at our port. Nothing here starts a process or keeps state between
 * calls; the functions work on the text or values handed to them. The parsers of proxy fields
 * match labels exactly and skip other lines, so a field that is not printed keeps its default. For
 * scutil, parseMacProxyReadback fills the state, which classifyScutilForPort then judges and
 * describeProxyState puts into one line.
 */
#include "system_proxy/proxy_readers.h"

#include "models/records/app_log.h"

#include <QSet>

namespace bw {

namespace {

QStringList trimmedLines(const QString &output)
{
    QStringList lines;
    for (const QString &line : output.split(QLatin1Char('\n')))
        lines.append(line.trimmed());
    return lines;
}

std::optional<QString> restAfter(const QString &line, QLatin1String prefix)
{
    // The label must open the line, so "Authenticated Proxy Enabled: 0" is not mistaken for
    // "Enabled:".
    if (!line.startsWith(prefix))
        return std::nullopt;
    return line.mid(prefix.size()).trimmed();
}

std::optional<int> intOf(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

bool isDottedQuadLoopback(const QString &host)
{
    if (!host.startsWith(QLatin1String("127.")))
        return false;
    // The prefix alone proves nothing: 127.0.0.1.example.com also starts with "127." but splits
    // into six parts. The short form 127.1 is refused too.
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        // At most three characters, so the conversion below cannot overflow.
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part)
            if (!c.isDigit() || c.unicode() > 127)
                return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool pointsAtLoopbackPort(bool enabled, const std::optional<QString> &host, const std::optional<int> &port, qint64 want)
{
    return enabled && host && !host->isEmpty() && isLoopbackHost(*host) && port && *port == want;
}

QString describeEntry(bool enabled, const std::optional<QString> &host, const std::optional<int> &port)
{
    if (!enabled)
        return QStringLiteral("off");
    return host.value_or(QStringLiteral("null")) + QLatin1Char(':') +
           (port ? QString::number(*port) : QStringLiteral("null"));
}

} // namespace

QString formatServiceProxy(const ServiceProxySetting &setting)
{
    return setting.host + QLatin1Char(':') + QString::number(setting.port);
}

NetworkServiceList parseNetworkServiceList(const QString &output)
{
    NetworkServiceList list;
    bool first = true;
    bool sawHeader = false;
    for (const QString &line : trimmedLines(output)) {
        if (line.isEmpty())
            continue;
        if (first) {
            first = false;
            // Only the first non-empty line can be the header, and it needs both the word and the
            // "(*)" sign, so a service called "Asterisk" is kept as a service.
            if (!line.startsWith(QLatin1Char('*')) && line.contains(QLatin1String("asterisk"), Qt::CaseInsensitive) &&
                line.contains(QLatin1String("(*)"))) {
                sawHeader = true;
                continue;
            }
        }
        // A leading star marks a disabled service: "*Wi-Fi" is listed as disabled under the name
        // "Wi-Fi", and a star with no name is dropped.
        if (line.startsWith(QLatin1Char('*'))) {
            const QString name = line.mid(1).trimmed();
            if (!name.isEmpty())
                list.disabled.append(name);
        } else {
            list.enabled.append(line);
        }
    }
    const bool found = !list.enabled.isEmpty() || !list.disabled.isEmpty();
    // A header with no services below it is still recognized, which tells an empty list from
    // output that held nothing usable.
    list.status = sawHeader || found ? NetworkServiceScanOutcome::recognized : NetworkServiceScanOutcome::unrecognized;
    return list;
}

QStringList enabledServiceNames(const QString &output)
{
    return parseNetworkServiceList(output).enabled;
}

// Looser than parseNetworkServiceList: the word asterisk drops a line wherever it stands, disabled
// names are discarded, and nothing tells whether the output was recognized.
QStringList parseEnabledServices(const QString &output)
{
    QStringList names;
    for (const QString &line : trimmedLines(output)) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('*')) ||
            line.contains(QLatin1String("asterisk"), Qt::CaseInsensitive))
            continue;
        names.append(line);
    }
    return names;
}

std::optional<ServiceProxySetting> parseGetProxyOutput(const QString &output)
{
    const ProxySlot slot = parseProxySlotOutput(output);
    // networksetup still prints the server and port of a proxy that is switched off, so the
    // enabled flag has to be checked as well. Callers that want those remembered values use
    // parseProxySlotOutput.
    if (!slot.enabled || !slot.hasServer())
        return std::nullopt;
    return ServiceProxySetting{slot.server, slot.port};
}

ProxySlot parseProxySlotOutput(const QString &output)
{
    ProxySlot slot;
    std::optional<int> port;
    for (const QString &line : trimmedLines(output)) {
        if (const auto v = restAfter(line, QLatin1String("Enabled:")))
            slot.enabled = v->toLower() == QLatin1String("yes");
        else if (const auto s = restAfter(line, QLatin1String("Server:")))
            slot.server = *s;
        else if (const auto p = restAfter(line, QLatin1String("Port:")))
            port = intOf(*p);
    }
    // A port that is unreadable, 0 or above 65535 leaves the slot's default in place, while the
    // server and the enabled flag are kept.
    if (port && *port > 0 && *port < 65536)
        slot.port = *port;
    return slot;
}

std::optional<QString> parseAutoProxyUrlOutput(const QString &output)
{
    bool enabled = false;
    QString url;
    for (const QString &line : trimmedLines(output)) {
        if (const auto v = restAfter(line, QLatin1String("Enabled:")))
            enabled = v->toLower() == QLatin1String("yes");
        else if (const auto u = restAfter(line, QLatin1String("URL:")))
            url = *u;
    }
    // networksetup prints "(null)" where no URL is set, so that text must not pass for an address.
    if (!enabled || url.isEmpty() || url == QLatin1String("(null)"))
        return std::nullopt;
    return url;
}

QString getProxyFlag(ProxyKind kind)
{
    switch (kind) {
    case ProxyKind::web:
        return QStringLiteral("-getwebproxy");
    case ProxyKind::secure:
        return QStringLiteral("-getsecurewebproxy");
    case ProxyKind::socks:
        break;
    }
    return QStringLiteral("-getsocksfirewallproxy");
}

QString setProxyFlag(ProxyKind kind)
{
    // Dropping the four characters of "-get" turns "-getwebproxy" into "-setwebproxy";
    // proxyStateFlag then makes "-setwebproxystate" of it. A change to a get flag therefore
    // changes all three.
    return QStringLiteral("-set") + getProxyFlag(kind).mid(4);
}

QString proxyStateFlag(ProxyKind kind)
{
    return setProxyFlag(kind) + QStringLiteral("state");
}

bool anyExitCode14(const QList<int> &codes)
{
    return codes.contains(14);
}

ScutilProxyState parseMacProxyReadback(const QString &output)
{
    ScutilProxyState s;
    for (const QString &raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        const bool on = value == QLatin1String("1");
        // Used for the automatic configuration URL alone. An empty host is stored as empty text,
        // which pointsAtLoopbackPort refuses.
        const std::optional<QString> text = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        if (key == QLatin1String("HTTPEnable"))
            s.httpEnabled = on;
        else if (key == QLatin1String("HTTPProxy"))
            s.httpHost = value;
        else if (key == QLatin1String("HTTPPort"))
            s.httpPort = intOf(value);
        else if (key == QLatin1String("HTTPSEnable"))
            s.httpsEnabled = on;
        else if (key == QLatin1String("HTTPSProxy"))
            s.httpsHost = value;
        else if (key == QLatin1String("HTTPSPort"))
            s.httpsPort = intOf(value);
        else if (key == QLatin1String("SOCKSEnable"))
            s.socksEnabled = on;
        else if (key == QLatin1String("SOCKSProxy"))
            s.socksHost = value;
        else if (key == QLatin1String("SOCKSPort"))
            s.socksPort = intOf(value);
        else if (key == QLatin1String("ProxyAutoConfigEnable"))
            s.autoConfigEnabled = on;
        else if (key == QLatin1String("ProxyAutoDiscoveryEnable"))
            s.autoDiscoveryEnabled = on;
        else if (key == QLatin1String("ProxyAutoConfigURLString"))
            s.autoConfigUrl = text;
    }
    return s;
}

bool isLoopbackHost(const QString &host)
{
    static const QSet<QString> names = {QStringLiteral("127.0.0.1"), QStringLiteral("::1"),
                                        QStringLiteral("0:0:0:0:0:0:0:1"), QStringLiteral("localhost"),
                                        QStringLiteral("loopback")};
    const QString lower = host.toLower();
    return names.contains(lower) || isDottedQuadLoopback(lower);
}

// Both the web and the secure web proxy must be on and at the port; SOCKS is not considered. For
// port 7890, a secure proxy at 7891 gives notApplied.
MacosApplyVerdict classifyScutilForPort(const ScutilProxyState &state, qint64 port)
{
    if (port <= 0)
        return MacosApplyVerdict::notApplied;
    const bool ours = pointsAtLoopbackPort(state.httpEnabled, state.httpHost, state.httpPort, port) &&
                      pointsAtLoopbackPort(state.httpsEnabled, state.httpsHost, state.httpsPort, port);
    if (!ours)
        return MacosApplyVerdict::notApplied;
    // Tested only after our proxy is found in place, so shadowedByAutoConfig means that our
    // entries are set while automatic configuration or discovery is on as well.
    if (state.autoConfigEnabled || state.autoDiscoveryEnabled)
        return MacosApplyVerdict::shadowedByAutoConfig;
    return MacosApplyVerdict::applied;
}

QString describeProxyState(const ScutilProxyState &s)
{
    QString text = QStringLiteral("http=") + describeEntry(s.httpEnabled, s.httpHost, s.httpPort) +
                   QStringLiteral(" https=") + describeEntry(s.httpsEnabled, s.httpsHost, s.httpsPort) +
                   QStringLiteral(" socks=") + describeEntry(s.socksEnabled, s.socksHost, s.socksPort) +
                   QStringLiteral(" pac=") + boolText(s.autoConfigEnabled);
    if (s.autoConfigUrl)
        text += QLatin1Char('(') + *s.autoConfigUrl + QLatin1Char(')');
    return text + QStringLiteral(" wpad=") + boolText(s.autoDiscoveryEnabled);
}

} // namespace bw
