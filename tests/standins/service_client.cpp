#include "service_client.h"

#include "platform/clock.h"
#include "platform/crypto.h"
#include "support/run_task.h"

#include <QDateTime>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

namespace bw::test {

namespace {

// Reads one HTTP/1.1 reply (Content-Length framed) from what arrived so far.
bool parseReply(const QByteArray &raw, HttpReply &reply)
{
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    // For "HTTP/1.1 200 OK" the second word gives 200. A missing or malformed one gives 0.
    reply.status = statusLine.value(1).toInt();
    // The same reply is parsed again each time more bytes arrive, so headers from an earlier,
    // incomplete pass must go.
    reply.headers.clear();
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips a line with no colon or with nothing before it.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        reply.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n". With `end` at 100 and a length of 20, the reply is
    // complete from 124 bytes on. Without a Content-Length the length stays 0 and the body is
    // taken as empty.
    if (raw.size() < end + 4 + length)
        return false;
    reply.body = raw.mid(end + 4, length);
    // With exceptions off, a body that is not JSON comes back as a discarded value, which is
    // turned into null below.
    reply.json = Json::parse(reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
    if (reply.json.is_discarded())
        reply.json = nullptr;
    // Set last: until then the status and headers may be filled in from a reply whose body is
    // still arriving.
    reply.answered = true;
    return true;
}

HttpReply exchange(QTcpSocket &socket, const QByteArray &request, bool encrypted, int waitMs = 5000)
{
    HttpReply reply;
    auto *ssl = qobject_cast<QSslSocket *>(&socket);
    // A socket that drops back to unconnected also ends the wait, so a refused connection or
    // failed handshake is reported at once instead of after the time limit. `ssl` is null for a
    // plain socket and is used only when `encrypted` is set.
    const bool ready = waitUntil([&] {
        return socket.state() == QAbstractSocket::UnconnectedState
               || (encrypted ? ssl->isEncrypted() : socket.state() == QAbstractSocket::ConnectedState);
    });
    if (!ready || socket.state() == QAbstractSocket::UnconnectedState) {
        ADD_FAILURE() << "could not connect: " << socket.errorString().toStdString();
        return reply;
    }
    socket.write(request);
    QByteArray raw;
    waitUntil([&] {
        raw += socket.readAll();
        return parseReply(raw, reply) || socket.state() == QAbstractSocket::UnconnectedState;
    }, waitMs);
    // Picks up bytes that came in after the last look, so a reply finished just as the wait ended
    // still counts.
    raw += socket.readAll();
    if (!reply.answered)
        parseReply(raw, reply);
    socket.abort();
    return reply;
}

QByteArray requestBytes(const QString &method, const QString &target, const QString &host,
                        const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    QByteArray out = method.toLatin1() + ' ' + target.toUtf8() + " HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    // A POST with an empty body still states a length of 0; a GET without a body sends no length
    // at all.
    if (!body.isEmpty() || method == u"POST")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n" + body;
    return out;
}

} // namespace

// Returns the first match, ignoring case. A missing header and an empty one both give an empty
// array.
QByteArray HttpReply::header(const char *name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

ServiceClient::ServiceClient(quint16 port, QString caPath, QString hostName)
    : m_port(port), m_caPath(std::move(caPath)), m_hostName(std::move(hostName))
{
}

HttpReply ServiceClient::get(const QString &path, const Options &options)
{
    return send(QStringLiteral("GET"), path, {}, options);
}

HttpReply ServiceClient::post(const QString &path, const Json &body, const Options &options)
{
    return send(QStringLiteral("POST"), path, QByteArray::fromStdString(body.dump()), options);
}

HttpReply ServiceClient::send(const QString &method, const QString &target, const QByteArray &body,
                              const Options &options)
{
    QList<QPair<QByteArray, QByteArray>> headers = {{"content-type", "application/json"},
                                                     {"X-Site", "brindlewave"},
                                                     {"X-Device-Fingerprint", QByteArray(64, 'a')},
                                                     {"X-Platform", "macos"},
                                                     {"X-App-Version", "1.0.0"},
                                                     {"X-App-Build", "100"}};
    if (options.auth && !accessToken.isEmpty())
        headers.append({"authorization", "Bearer " + accessToken.toUtf8()});
    QByteArray sent = body;
    // Swaps the middle byte for 'x', or for 'y' if it is 'x' already, so the body always changes
    // but its length does not. The signature below uses `body`, not `sent`, which is what makes
    // the two disagree. An empty body is left as it is.
    if (options.tamper && !sent.isEmpty())
        sent[sent.size() / 2] = sent[sent.size() / 2] == 'x' ? 'y' : 'x';
    if (options.sign) {
        // "/a?b=1" is signed as "/a", although the request line carries the full target.
        const QString path = target.section(u'?', 0, 0);
        const QByteArray ts = QByteArray::number(clock().nowMs() / 1000 + clockShiftS);
        const QByteArray nonce = options.nonce.isEmpty() ? crypto::randomHex(16).toLatin1() : options.nonce.toLatin1();
        // The signed text is METHOD|path|seconds|nonce|md5 of the body in hex. Field order and
        // separators are part of the rule, so changing either changes the signature.
        const QByteArray text = method.toUpper().toUtf8() + '|' + path.toUtf8() + '|' + ts + '|' + nonce + '|'
                                + crypto::toHex(crypto::md5(body)).toLatin1();
        headers.append({"X-Timestamp", ts});
        headers.append({"X-Nonce", nonce});
        headers.append({"X-Signature", crypto::toHex(crypto::hmacSha256(signingKey.toUtf8(), text)).toLatin1()});
    }
    // Applied after signing, so a test can replace even the signature or timestamp. Names match
    // without regard to case, which avoids sending the same header twice.
    for (const auto &extra : options.extraHeaders) {
        auto same = std::find_if(headers.begin(), headers.end(), [&](const auto &h) {
            return h.first.compare(extra.first, Qt::CaseInsensitive) == 0;
        });
        if (same != headers.end())
            same->second = extra.second;
        else
            headers.append(extra);
    }

    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Replaces the default CA list, so a certificate from a system authority is not accepted here.
    tls.setCaCertificates(QSslCertificate::fromPath(m_caPath));
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setSslConfiguration(tls);
    // Errors are reported but not ignored, so the handshake still fails and `exchange` adds its
    // own failure.
    QObject::connect(&socket, &QSslSocket::sslErrors, [](const QList<QSslError> &errors) {
        for (const QSslError &e : errors)
            ADD_FAILURE() << "TLS: " << e.errorString().toStdString();
    });
    // The connection goes to the loopback address, while the certificate is checked against
    // `m_hostName`.
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port, m_hostName);
    return exchange(socket, requestBytes(method, target, m_hostName, headers, sent), true, options.waitMs);
}

HttpReply ServiceClient::page(const QString &method, const QString &target)
{
    Options o;
    o.sign = false;
    o.auth = false;
    return send(method, target, {}, o);
}

// Control requests can carry a whole scripted reply (tests send 16 MiB), which
// a Debug or sanitized build on a loaded machine moves slowly (over 30 s seen
// with the cores taken four times over); the limit only guards against a
// hang, as the reply's own wait does, and a passing call returns as soon as
// its reply is in.
constexpr int kPlainWaitMs = 120000;

HttpReply ServiceClient::plain(quint16 port, const QString &method, const QString &target, const QByteArray &body)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return exchange(socket,
                    requestBytes(method, target, QStringLiteral("127.0.0.1"),
                                 {{"content-type", "application/json"}}, body),
                    false, kPlainWaitMs);
}

} // namespace bw::test
