#pragma once

#include "models/records/enums_core_link.h"
#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class QLocalSocket;

namespace bw::test {

// An in-process stand-in for the proxy core's end of the link: it connects to
// the app's socket, reads request lines and answers them from scripted replies
// and a little state of its own, the way the core would. It can also go
// silent, frame its lines with CR LF or a lone CR, send invalid lines or raw
// bytes (bad UTF-8), push events, and close.
//
//   CoreTestPeer peer;
//   peer.setReply(ActionMethod::getConnections, "{}");
//   ASSERT_TRUE(peer.connectTo(client.link().socketPath()));
//   waitUntil([&] { return client.link().isConnected(); });
//   auto reply = runTaskWithFakeClock(clock, client.invokeCoreWithTimeout(ActionMethod::getConnections));
class CoreTestPeer final : public QObject
{
    Q_OBJECT

public:
    enum class Framing { lf, crlf, cr };

    struct Request
    {
        QString method;
        Json data;
        QString id;
        QByteArray line; // as it arrived, without its LF
    };

    // The reply's data, or nothing to leave the request unanswered.
    using Handler = std::function<std::optional<Json>(const Request &request, CoreTestPeer &peer)>;

    explicit CoreTestPeer(QObject *parent = nullptr);
    ~CoreTestPeer() override;

    // Connects (a local connect completes at once); true when connected.
    bool connectTo(const QString &socketPath);
    bool isConnected() const;
    // Spins the event loop until the app closed the connection.
    bool waitForDisconnected(int realLimitMs = 5000);
    void close();

    // A fixed answer (code omitted from the reply when not given).
    void setReply(ActionMethod method, Json data, std::optional<int> code = std::nullopt);
    void setHandler(ActionMethod method, Handler handler);
    // While silent, requests are recorded but never answered.
    void setSilent(bool silent) { m_silent = silent; }
    void setFraming(Framing framing) { m_framing = framing; }

    // The state the default answers keep: initClash sets initialised and
    // answers true, getIsInit answers initialised, startListener and
    // stopListener set listening and answer true. Other methods without a
    // script go unanswered.
    bool initialised = false;
    bool listening = false;

    // Writes a reply object {"method", "data", "id"[, "code"]} as one line.
    void reply(const Request &request, const Json &data, std::optional<int> code = std::nullopt);
    // Pushes an event: a reply with the id "" whose data is {"type", "data"}.
    void pushEvent(CoreEventType type, const Json &data);
    // Writes text plus the current framing's terminator.
    void sendLine(const QByteArray &line);
    // Writes bytes exactly as given.
    void sendRaw(const QByteArray &bytes);

    const QList<Request> &requests() const { return m_requests; }
    // Spins the event loop until at least count requests arrived.
    bool waitForRequests(int count, int realLimitMs = 5000);

private:
    void onReadyRead();
    void answer(const Request &request);
    QByteArray terminator() const;

    QLocalSocket *m_socket = nullptr;
    QByteArray m_buffer;
    QList<Request> m_requests;
    std::map<ActionMethod, Handler> m_handlers;
    bool m_silent = false;
    Framing m_framing = Framing::lf;
};

} // namespace bw::test
