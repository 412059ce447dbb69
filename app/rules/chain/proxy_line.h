#pragma once

// The one-line proxy addresses exit-node vendors hand out (a SOCKS5 or HTTP
// URL, or host, port, user name and password joined by colons), read into
// parts the quick-fill form shows, and the node YAML written from that form.
// Pure functions: no logging, no state.

#include <QString>

#include <optional>

namespace bw {

// The longest line read, after trimming: one address never needs more, and a
// whole configuration belongs in the YAML editor.
inline constexpr qsizetype kProxyLineMaxChars = 2048;

struct ProxyLineParse
{
    bool ok = false;
    // The message for the user when not ok.
    QString error;
    // "socks5" or "http", when the line named a scheme.
    std::optional<QString> protocol;
    // An IPv6 address without its brackets.
    QString host;
    // 1 to 65535 when ok.
    int port = 0;
    // Both present only when the line carried credentials.
    std::optional<QString> username;
    std::optional<QString> password;
    // The line had no scheme, so the user must choose the protocol.
    bool needsProtocol = false;

    bool hasCredentials() const { return username.has_value(); }
    bool operator==(const ProxyLineParse &) const = default;
};

// The protocol a URL scheme stands for, compared in lower case; none for a
// scheme the form cannot produce.
std::optional<QString> protocolForScheme(const QString &scheme);

ProxyLineParse parseProxyLine(const QString &text);

// "%XY" escapes decoded as UTF-8. A text that is not made of whole escapes
// and other characters, or whose bytes are not valid UTF-8, comes back as it
// was written: a password that happens to hold "%" must not be altered.
QString percentDecodeCredential(const QString &text);

// The node YAML of the form, one key per line, each line ending in "\n".
// Texts are JSON strings, which a YAML reader takes as double-quoted
// scalars, so any credential survives the paste unchanged; tls counts only
// for "http".
QString buildQuickFillYaml(const QString &host, const QString &password, int port, const QString &protocol,
                           bool tls, const QString &username);

// The port field of the form: an integer from 1 to 65535 once trimmed.
std::optional<int> parseProxyPort(const QString &text);

} // namespace bw
