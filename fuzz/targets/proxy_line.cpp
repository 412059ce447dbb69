// A pasted proxy line: any text gives a result, never a crash. A recognised
// line always has a real port and a host without white space, credentials
// come in pairs, and the node YAML written from it pastes back as a valid
// node with the same host, port and the credentials exactly as read.

#include "rules/chain/proxy_line.h"
#include "rules/exit_node_paste.h"
#include "support/fuzz_support.h"

namespace {

std::string member(const bw::Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string("<absent>");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    // The first byte picks TLS for the YAML; the rest is the line.
    const bool tls = size > 0 && (data[0] & 1) != 0;
    const QString line = size > 0 ? QString::fromUtf8(fuzz::bytesOf(data + 1, size - 1)) : QString();

    const ProxyLineParse parsed = parseProxyLine(line);
    if (!parsed.ok) {
        BW_FUZZ_CHECK(!parsed.error.isEmpty());
        return 0;
    }
    BW_FUZZ_CHECK(parsed.error.isEmpty());
    BW_FUZZ_CHECK(parsed.port >= 1 && parsed.port <= 65535);
    BW_FUZZ_CHECK(!parsed.host.isEmpty());
    for (const QChar c : parsed.host)
        BW_FUZZ_CHECK(!c.isSpace());
    BW_FUZZ_CHECK(parsed.needsProtocol == !parsed.protocol.has_value());
    BW_FUZZ_CHECK(!parsed.protocol || *parsed.protocol == QLatin1String("socks5")
                  || *parsed.protocol == QLatin1String("http"));
    BW_FUZZ_CHECK(parsed.username.has_value() == parsed.password.has_value());

    const QString protocol = parsed.protocol.value_or(QStringLiteral("socks5"));
    const QString username = parsed.username.value_or(QString());
    const QString password = parsed.password.value_or(QString());
    const QString yaml = buildQuickFillYaml(parsed.host, password, parsed.port, protocol, tls, username);
    const ExitNodeParseResult pasted = parseExitNodePaste(yaml);
    // Escapes can make the YAML of a line near its cap longer than a paste
    // may be; that is the one refusal allowed.
    if (yaml.trimmed().size() > kExitNodePasteMaxChars) {
        BW_FUZZ_CHECK(!pasted.ok);
        return 0;
    }
    BW_FUZZ_CHECK(pasted.ok);
    BW_FUZZ_CHECK(pasted.type == protocol);
    BW_FUZZ_CHECK(pasted.server == parsed.host);
    BW_FUZZ_CHECK(pasted.port == parsed.port);
    if (!username.trimmed().isEmpty()) {
        BW_FUZZ_CHECK(member(pasted.entry, "username") == toStd(username));
        BW_FUZZ_CHECK(member(pasted.entry, "password") == toStd(password));
    }
    const bool tlsWritten = pasted.entry.contains("tls") && pasted.entry["tls"] == Json(true);
    BW_FUZZ_CHECK(tlsWritten == (tls && protocol == QLatin1String("http")));
    return 0;
}
