// The proxy dictionary "scutil --proxy" prints, read back after the app set
// or cleared the system proxy. Whatever the output, the state that reads is
// printed again as scutil prints it and reads the same, and the verdict on
// it never calls a proxy ours that does not point at our loopback port.

#include "system_proxy/proxy_readers.h"
#include "support/fuzz_support.h"

namespace {

using namespace bw;

void printEntry(QString &out, const char *prefix, bool enabled, const std::optional<QString> &host,
                const std::optional<int> &port)
{
    const QString p = QLatin1String(prefix);
    out += QStringLiteral("  ") + p + QStringLiteral("Enable : ") + (enabled ? u'1' : u'0') + u'\n';
    if (host)
        out += QStringLiteral("  ") + p + QStringLiteral("Proxy : ") + *host + u'\n';
    if (port)
        out += QStringLiteral("  ") + p + QStringLiteral("Port : ") + QString::number(*port) + u'\n';
}

QString print(const ScutilProxyState &s)
{
    QString out = QStringLiteral("<dictionary> {\n");
    printEntry(out, "HTTP", s.httpEnabled, s.httpHost, s.httpPort);
    printEntry(out, "HTTPS", s.httpsEnabled, s.httpsHost, s.httpsPort);
    printEntry(out, "SOCKS", s.socksEnabled, s.socksHost, s.socksPort);
    out += QStringLiteral("  ProxyAutoConfigEnable : ") + (s.autoConfigEnabled ? u'1' : u'0') + u'\n';
    out += QStringLiteral("  ProxyAutoDiscoveryEnable : ") + (s.autoDiscoveryEnabled ? u'1' : u'0') + u'\n';
    if (s.autoConfigUrl)
        out += QStringLiteral("  ProxyAutoConfigURLString : ") + *s.autoConfigUrl + u'\n';
    return out + QStringLiteral("}\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const qint64 port = qint64(data[0]) << 8 | data[1];
    const ScutilProxyState state = parseMacProxyReadback(QString::fromUtf8(fuzz::bytesOf(data + 2, size - 2)));
    BW_FUZZ_CHECK(parseMacProxyReadback(print(state)) == state);

    const MacosApplyVerdict verdict = classifyScutilForPort(state, port);
    if (verdict != MacosApplyVerdict::notApplied) {
        BW_FUZZ_CHECK(port > 0);
        for (const auto &[enabled, host, p] : {std::tuple(state.httpEnabled, state.httpHost, state.httpPort),
                                               std::tuple(state.httpsEnabled, state.httpsHost, state.httpsPort)}) {
            BW_FUZZ_CHECK(enabled && host && isLoopbackHost(*host) && p && *p == port);
        }
    }
    (void)describeProxyState(state);
    return 0;
}
