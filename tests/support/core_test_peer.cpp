/*
 * Plays the core's end of the local socket so that tests can drive the client without a real core.
 * Incoming bytes are cut into lines, parsed as JSON requests, recorded and passed to the handler
 * set for their method, whose result goes back as a reply. Replies and pushed events leave through
 * the same line writer, with the chosen line ending.
 */
#include "support/core_test_peer.h"

#include "models/values/enum_support.h"
#include "support/run_task.h"

#include <QLocalSocket>

namespace bw::test {

CoreTestPeer::CoreTestPeer(QObject *parent) : QObject(parent), m_socket(new QLocalSocket(this))
{
    connect(m_socket, &QLocalSocket::readyRead, this, &CoreTestPeer::onReadyRead);

    // These defaults keep just enough state for a start-up to work: getIsInit answers false until
    // initClash has been handled. A test can replace each of them through setHandler.
    setHandler(ActionMethod::initClash, [](const Request &, CoreTestPeer &peer) -> std::optional<Json> {
        peer.initialised = true;
        return true;
    });
    setHandler(ActionMethod::getIsInit,
               [](const Request &, CoreTestPeer &peer) -> std::optional<Json> { return peer.initialised; });
    setHandler(ActionMethod::startListener, [](const Request &, CoreTestPeer &peer) -> std::optional<Json> {
        peer.listening = true;
        return true;
    });
    setHandler(ActionMethod::stopListener, [](const Request &, CoreTestPeer &peer) -> std::optional<Json> {
        peer.listening = false;
        return true;
    });
}

CoreTestPeer::~CoreTestPeer()
{
    // As a child object the socket is deleted only after this class's own members, so the
    // connection is cut here while the members its slot uses still exist.
    m_socket->abort();
}

bool CoreTestPeer::connectTo(const QString &socketPath)
{
    m_socket->connectToServer(socketPath);
    return m_socket->waitForConnected(2000);
}

bool CoreTestPeer::isConnected() const
{
    return m_socket->state() == QLocalSocket::ConnectedState;
}

bool CoreTestPeer::waitForDisconnected(int realLimitMs)
{
    return waitUntil([this] { return !isConnected(); }, realLimitMs);
}

void CoreTestPeer::close()
{
    m_socket->flush();
    m_socket->disconnectFromServer();
}

void CoreTestPeer::setReply(ActionMethod method, Json data, std::optional<int> code)
{
    // Sends the reply itself, since a returned value would go out without the code, and returns
    // nothing so that answer() doesn't reply a second time.
    setHandler(method, [this, data = std::move(data), code](const Request &request, CoreTestPeer &) {
        reply(request, data, code);
        return std::optional<Json>();
    });
}

void CoreTestPeer::setHandler(ActionMethod method, Handler handler)
{
    m_handlers[method] = std::move(handler);
}

void CoreTestPeer::reply(const Request &request, const Json &data, std::optional<int> code)
{
    Json j = Json::object();
    j["method"] = request.method.toStdString();
    j["data"] = data;
    // The request's id is sent back unchanged, which lets the client match replies that arrive out
    // of order.
    j["id"] = request.id.toStdString();
    if (code)
        j["code"] = *code;
    sendLine(QByteArray::fromStdString(j.dump()));
}

void CoreTestPeer::pushEvent(CoreEventType type, const Json &data)
{
    Json event = Json::object();
    event["type"] = std::string(memberName(type));
    event["data"] = data;
    Json j = Json::object();
    j["method"] = "message";
    j["data"] = event;
    // An event answers no request, so its id stays empty.
    j["id"] = "";
    sendLine(QByteArray::fromStdString(j.dump()));
}

QByteArray CoreTestPeer::terminator() const
{
    switch (m_framing) {
    case Framing::crlf:
        return QByteArrayLiteral("\r\n");
    case Framing::cr:
        return QByteArrayLiteral("\r");
    case Framing::lf:
        break;
    }
    return QByteArrayLiteral("\n");
}

void CoreTestPeer::sendLine(const QByteArray &line)
{
    sendRaw(line + terminator());
}

void CoreTestPeer::sendRaw(const QByteArray &bytes)
{
    m_socket->write(bytes);
    m_socket->flush();
}

bool CoreTestPeer::waitForRequests(int count, int realLimitMs)
{
    return waitUntil([this, count] { return m_requests.size() >= count; }, realLimitMs);
}

void CoreTestPeer::onReadyRead()
{
    m_buffer += m_socket->readAll();
    qsizetype end = 0;
    // One read may bring several lines or part of one. After "{a}\n{b" the first is handled and
    // "{b" waits in the buffer for the rest.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        // With exceptions turned off, bad JSON gives a discarded value that isn't an object, so
        // the line is skipped without being recorded.
        const Json j = Json::parse(line.toStdString(), nullptr, false);
        if (!j.is_object() || !j.contains("method") || !j["method"].is_string())
            continue;
        Request request;
        request.method = QString::fromStdString(j["method"].get<std::string>());
        request.data = j.value("data", Json());
        if (j.contains("id") && j["id"].is_string())
            request.id = QString::fromStdString(j["id"].get<std::string>());
        request.line = line;
        // Recorded before it is answered, so waitForRequests also counts requests that a silent
        // peer or a missing handler leaves without a reply.
        m_requests.append(request);
        answer(request);
    }
}

void CoreTestPeer::answer(const Request &request)
{
    if (m_silent)
        return;
    const auto method = fromWireName<ActionMethod>(request.method);
    if (!method)
        return;
    const auto it = m_handlers.find(*method);
    if (it == m_handlers.end())
        return;
    // Copied: a handler may replace itself.
    const Handler handler = it->second;
    if (auto data = handler(request, *this))
        reply(request, *data);
}

} // namespace bw::test
