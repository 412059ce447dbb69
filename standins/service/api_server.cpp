/*
 * Takes each HTTPS request, picks a scripted fault for it if one matches, and turns both into one
 * outcome on the socket. A delay only postpones that step; the request is a copy and the socket a
 * guarded pointer, so both outlast the wait. Faults that never answer end early, faults with a
 * canned answer skip the handler, and the commit faults let the handler run first and then spoil
 * its reply. Timers for delayed and paced output are owned by the server and swept when the next
 * request arrives.
 */
#include "api_server.h"

#include "raw_http.h"

namespace bw::service {

namespace {

constexpr char kGatewayPage[] =
    "<html>\r\n<head><title>%1</title></head>\r\n<body>\r\n<center><h1>%1</h1></center>\r\n"
    "<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";

ApiReply gatewayReply(int status)
{
    const char *reason = status == 502   ? "Bad Gateway"
                         : status == 503 ? "Service Temporarily Unavailable"
                         : status == 504 ? "Gateway Time-out"
                                         : "Error";
    const QString title = QString::number(status) + u' ' + QString::fromLatin1(reason);
    // The page holds %1 twice, in the title and the heading, and a single arg() call fills both.
    return htmlReply(status, QString::fromLatin1(kGatewayPage).arg(title).toUtf8());
}

} // namespace

ApiServer::ApiServer(ClientApi &api, FaultPlan &faults, RequestLog &log, ServiceState &state, ChatRelay &chat,
                     QObject *parent)
    : QAbstractHttpServer(parent), m_api(api), m_faults(faults), m_log(log), m_state(state), m_chat(chat)
{
}

ApiServer::~ApiServer() = default;

int ApiServer::hungConnections() const
{
    int n = 0;
    // Entries are not removed when a client leaves, so the list may hold null or closed sockets.
    // Streams without a repeat are held here too and count while connected.
    for (const auto &s : m_hung)
        n += s && s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

bool ApiServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ApiRequest r = copyRequest(request);
    // The rule is taken on arrival, before any delay, so requests are matched in the order they
    // came in and not in the order they are answered.
    std::optional<FaultRule> fault = m_faults.take(r.method, r.path, r.host);
    QPointer<QTcpSocket> guard(socket);
    // Fired timers are let go here rather than from inside their own callback.
    std::erase_if(m_delays, [](const std::unique_ptr<Timer> &t) { return !t->isActive(); });
    if (fault && fault->delayMs > 0) {
        // The lambda keeps its own copies, because the server's request object need not live until
        // the timer fires. If the client leaves meanwhile, the guard reads as null and act() logs
        // client_gone.
        m_delays.push_back(clock().singleShot(fault->delayMs, [this, r, guard, fault] { act(r, guard, fault); }));
        return true;
    }
    act(std::move(r), guard, fault);
    return true;
}

void ApiServer::act(ApiRequest request, QPointer<QTcpSocket> socket, std::optional<FaultRule> fault)
{
    Json verdict = Json::object();
    const QString action = fault ? fault->action : QString();
    // Filled in before the socket check, so the log names the fault even when the client has
    // already gone.
    if (fault) {
        verdict["fault"] = toStd(action);
        verdict["fault_id"] = fault->id;
        if (fault->delayMs > 0)
            verdict["delay_ms"] = fault->delayMs;
    }
    if (!socket) {
        verdict["outcome"] = "client_gone";
        m_log.write(request, verdict);
        return;
    }

    ApiReply reply;
    bool handled = false;
    if (action == u"drop") {
        verdict["outcome"] = "dropped";
        m_log.write(request, verdict);
        socket->abort();
        return;
    }
    // The socket is kept and never written to, so the client waits until its own timeout or until
    // it closes the connection.
    if (action == u"hang") {
        verdict["outcome"] = "hung";
        m_log.write(request, verdict);
        m_hung.append(socket);
        return;
    }
    if (action == u"stream") {
        verdict["outcome"] = "streamed";
        m_log.write(request, verdict);
        stream(socket, *fault);
        return;
    }
    if (action == u"code") {
        reply = envelope(fault->code, fault->emptyMessage       ? QString()
                                           : fault->message.isEmpty() ? QStringLiteral("scripted")
                                                                      : fault->message, fault->data,
                         fault->meta);
        if (fault->httpStatus > 0)
            reply.status = fault->httpStatus;
        handled = true;
    } else if (action == u"raw" || (action == u"slow" && !fault->body.isEmpty())) {
        reply.status = fault->httpStatus > 0 ? fault->httpStatus : 200;
        reply.contentType = fault->contentType.isEmpty() ? QByteArray("text/plain; charset=utf-8") : fault->contentType;
        reply.body = fault->body;
        reply.code = -1;
        handled = true;
    } else if (action == u"gateway_html") {
        reply = gatewayReply(fault->httpStatus > 0 ? fault->httpStatus : 502);
        handled = true;
    } else if (action == u"malformed_json") {
        reply.status = fault->httpStatus > 0 ? fault->httpStatus : 200;
        // Cut off inside data on purpose: the transport succeeds, but any JSON parser must reject
        // the body.
        reply.body = "{\"code\":0,\"message\":\"ok\",\"data\":{\"id\":";
        reply.code = -1;
        handled = true;
    } else if (action == u"expire_token") {
        // The token is expired before the request goes further, so without a code the normal
        // handler meets an expired token. The 7 skipped characters are the length of "Bearer ".
        const QByteArray auth = request.header("authorization");
        if (auth.startsWith("Bearer "))
            m_state.expireAccessToken(ServiceState::tokenHash(QString::fromUtf8(auth.mid(7)).trimmed()));
        // With a code (401, 1001 ...) that code is the answer; without, the handler's own check says 1003.
        if (fault->code != 0) {
            reply = envelope(fault->code, fault->message.isEmpty() ? QStringLiteral("登录已过期") : fault->message);
            handled = true;
        }
    }
    if (!handled && ChatRelay::owns(request.path)) {
        // The chat answers by itself, a poll only when something arrives.
        verdict["outcome"] = "chat";
        m_log.write(request, verdict);
        m_chat.handle(request, socket);
        return;
    }
    // The commit faults reach this point unhandled, so the handler does its work, such as a
    // charge, before the connection is dropped, hung or given a gateway page.
    if (!handled)
        reply = m_api.handle(request, verdict);
    if (fault)
        reply.headers += fault->headers;
    verdict["http"] = reply.status;
    verdict["code"] = reply.code;

    if (action == u"commit_drop") {
        verdict["outcome"] = "committed_dropped";
        m_log.write(request, verdict);
        socket->abort();
        return;
    }
    if (action == u"commit_hang") {
        verdict["outcome"] = "committed_hung";
        m_log.write(request, verdict);
        m_hung.append(socket);
        return;
    }
    if (action == u"commit_gateway") {
        // The handler's work stands; the client only hears the gateway in front of it.
        verdict["outcome"] = "committed_gateway";
        // This replaces the whole reply, so the rule's headers are added a second time. The logged
        // http value changes with it, while the logged code stays the handler's own.
        reply = gatewayReply(fault->httpStatus > 0 ? fault->httpStatus : 504);
        reply.headers += fault->headers;
        verdict["http"] = reply.status;
    }
    if (action == u"slow") {
        verdict["outcome"] = "trickled";
        if (fault->rateBps > 0)
            verdict["rate_bps"] = fault->rateBps;
        else
            verdict["rate_kbps"] = fault->rateKbps;
        m_log.write(request, verdict);
        // A rate in bytes wins over one in kilobytes; 2 KB a second becomes 2048 bytes a second.
        trickle(socket, replyBytes(request, reply), fault->rateBps > 0 ? fault->rateBps : fault->rateKbps * 1024.0,
                closesConnection(request));
        return;
    }
    if (!verdict.contains("outcome"))
        verdict["outcome"] = "answered";
    writeReply(socket, request, reply);
    m_log.write(request, verdict);
}

void ApiServer::stream(QPointer<QTcpSocket> socket, const FaultRule &fault)
{
    // A head of the rule's own, with no length: the body is what follows.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(fault.httpStatus > 0 ? fault.httpStatus : 200) + " Streamed\r\n";
    for (const auto &[name, value] : fault.headers)
        head += name + ": " + value + "\r\n";
    socket->write(head + "Connection: close\r\n\r\n" + fault.body);
    if (fault.repeat.isEmpty()) {
        m_hung.append(socket);
        return;
    }
    // The callback has to cancel the timer that runs it, but that timer exists only once
    // periodic() has returned. The shared slot is filled right after; m_delays stays the owner, so
    // cancelling does not destroy the running callback.
    auto timer = std::make_shared<Timer *>(nullptr);
    std::unique_ptr<Timer> periodic = clock().periodic(100, [socket, timer, repeat = fault.repeat] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
            if (*timer)
                (*timer)->cancel();
            return;
        }
        socket->write(repeat);
    });
    *timer = periodic.get();
    m_delays.push_back(std::move(periodic));
}

void ApiServer::trickle(QPointer<QTcpSocket> socket, QByteArray bytes, double bytesPerSecond, bool close)
{
    // Every 100 ms what the rate has made due since the start, so a
    // stalled-download watchdog sees a steady low rate and a rate below ten
    // bytes a second drips a byte now and then.
    auto ticks = std::make_shared<qint64>(0);
    auto sent = std::make_shared<qsizetype>(0);
    auto timer = std::make_shared<Timer *>(nullptr);
    std::unique_ptr<Timer> periodic = clock().periodic(100, [socket, bytes, bytesPerSecond, ticks, sent, timer, close] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState || *sent >= bytes.size()) {
            if (*timer)
                (*timer)->cancel();
            return;
        }
        // Counted from the start instead of adding up rounded slices, so fractions are not lost.
        // At 25 bytes a second the totals due are 2, 5, 7 and 10 after four ticks.
        const qsizetype due = std::min<qsizetype>(bytes.size(), qsizetype(double(++*ticks) * bytesPerSecond / 10.0));
        if (due <= *sent)
            return;
        socket->write(bytes.mid(*sent, due - *sent));
        *sent = due;
        // Closing waits for the last slice; disconnectFromHost() still sends what is buffered
        // before it closes.
        if (*sent >= bytes.size() && close)
            socket->disconnectFromHost();
    });
    *timer = periodic.get();
    m_delays.push_back(std::move(periodic));
}

} // namespace bw::service
