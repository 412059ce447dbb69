#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class QProcess;

namespace bw::helper {

// A scripted answer for one path, in place of the normal one.
struct ScriptedAnswer
{
    int status = 200;
    QByteArray body;
    // Sent as given, so a header may come twice.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Close the connection without any answer.
    bool hangUp = false;
};

struct HelperOptions
{
    // The one program "/start" may launch; a request naming another path is
    // refused, whatever it says.
    QString coreExecutable;
    // Sent as "x-vornell-helper-owner-protocol" when set.
    std::optional<QByteArray> ownerProtocol;
    qint64 bootEpoch = 1;
};

// The privileged helper service: "/ping" tells its capability, "/start"
// launches the configured core with the socket argument it is sent (one core
// at a time: a running one is stopped first), "/stop" stops it. Plain HTTP on
// 127.0.0.1.
class HelperService final : public QAbstractHttpServer
{
    Q_OBJECT

public:
    explicit HelperService(HelperOptions options, QObject *parent = nullptr);
    ~HelperService() override;

    // Binds 127.0.0.1:port (0 picks one); the port, or 0 when it failed.
    quint16 start(quint16 port);
    quint16 port() const { return m_port; }

    // Scripts one path ("/ping", "/start", "/stop"); every later request to it
    // gets this answer until cleared.
    void script(const QString &path, ScriptedAnswer answer) { m_scripts.insert(path, std::move(answer)); }
    void clearScripts() { m_scripts.clear(); }
    // Reads {"<path>": {"status", "body", "headers": [[name, value], ...], "hangUp"}}.
    bool loadScripts(const QByteArray &json);

    // What was asked, in order ("POST /start"), and the last /start body.
    const QStringList &requests() const { return m_requests; }
    QByteArray lastStartBody() const { return m_lastStartBody; }
    bool coreRunning() const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    ScriptedAnswer answer(const QString &method, const QString &path, const QByteArray &body);
    ScriptedAnswer startCore(const QByteArray &body);
    void stopCore();

    HelperOptions m_options;
    quint16 m_port = 0;
    QHash<QString, ScriptedAnswer> m_scripts;
    QStringList m_requests;
    QByteArray m_lastStartBody;
    QProcess *m_core = nullptr;
};

} // namespace bw::helper
