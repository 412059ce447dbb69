#include "helper_service.h"

#include "platform/json.h"

#include <QFileInfo>
#include <QHttpServerRequest>
#include <QProcess>
#include <QTcpSocket>

#include <cstdio>

namespace bw::helper {

namespace {

ScriptedAnswer plain(int status, const QByteArray &body = {})
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QString() : resolved;
}

} // namespace

HelperService::HelperService(HelperOptions options, QObject *parent)
    : QAbstractHttpServer(parent), m_options(std::move(options))
{
}

HelperService::~HelperService()
{
    stopCore();
}

quint16 HelperService::start(quint16 port)
{
    m_port = listen(QHostAddress::LocalHost, port);
    return m_port;
}

bool HelperService::coreRunning() const
{
    return m_core && m_core->state() != QProcess::NotRunning;
}

bool HelperService::loadScripts(const QByteArray &text)
{
    const Json doc = Json::parse(text.toStdString(), nullptr, false);
    if (!doc.is_object())
        return false;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (!it->is_object())
            return false;
        ScriptedAnswer answer;
        answer.status = it->value("status", 200);
        answer.body = QByteArray::fromStdString(it->value("body", std::string()));
        answer.hangUp = it->value("hangUp", false);
        if (const auto headers = it->find("headers"); headers != it->end() && headers->is_array())
            for (const Json &pair : *headers)
                if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                    answer.headers.append({QByteArray::fromStdString(pair[0].get<std::string>()),
                                           QByteArray::fromStdString(pair[1].get<std::string>())});
        m_scripts.insert(fromStd(it.key()), std::move(answer));
    }
    return true;
}

bool HelperService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString path = request.url().path();
    const QString verb = request.method() == QHttpServerRequest::Method::Get    ? QStringLiteral("GET")
                         : request.method() == QHttpServerRequest::Method::Post ? QStringLiteral("POST")
                                                                                : QStringLiteral("OTHER");
    m_requests.append(verb + QLatin1Char(' ') + path);
    const ScriptedAnswer reply = answer(verb, path, request.body());
    if (reply.hangUp) {
        socket->abort();
        return true;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
    for (const auto &header : reply.headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    socket->write(out);
    socket->disconnectFromHost();
    return true;
}

ScriptedAnswer HelperService::answer(const QString &verb, const QString &path, const QByteArray &body)
{
    if (path == QStringLiteral("/start") && verb == QStringLiteral("POST"))
        m_lastStartBody = body;
    if (m_scripts.contains(path)) {
        // A scripted /start still must not launch anything: it only answers.
        return m_scripts.value(path);
    }
    if (path == QStringLiteral("/ping") && verb == QStringLiteral("GET")) {
        ScriptedAnswer ping = plain(200);
        if (m_options.ownerProtocol) {
            ping.headers.append({"x-vornell-helper-owner-protocol", *m_options.ownerProtocol});
            ping.headers.append({"x-vornell-helper-boot-epoch", QByteArray::number(m_options.bootEpoch)});
        }
        return ping;
    }
    if (path == QStringLiteral("/start") && verb == QStringLiteral("POST"))
        return startCore(body);
    if (path == QStringLiteral("/stop") && verb == QStringLiteral("POST")) {
        stopCore();
        return plain(200);
    }
    return plain(404, "not found");
}

ScriptedAnswer HelperService::startCore(const QByteArray &body)
{
    const Json request = Json::parse(body.toStdString(), nullptr, false);
    if (!request.is_object() || !request.contains("path") || !request["path"].is_string() || !request.contains("arg") ||
        !request["arg"].is_string())
        return plain(400, "expected {\"path\", \"arg\"}");
    const QString path = fromStd(request["path"].get<std::string>());
    const QString arg = fromStd(request["arg"].get<std::string>());
    // The helper runs with more rights than the app that asks it: the path in
    // the request only has to name the configured core, and that program is
    // what is started, never the text sent.
    const QString configured = canonical(m_options.coreExecutable);
    if (configured.isEmpty() || canonical(path) != configured) {
        std::fprintf(stderr, "[stand-in helper] refused /start of a program that is not the configured core\n");
        return plain(403, "path is not the configured core");
    }
    if (arg.isEmpty() || arg.contains(QChar(0)) || arg.size() > 4096)
        return plain(400, "bad socket argument");
    stopCore();
    m_core = new QProcess(this);
    m_core->setProgram(configured);
    m_core->setArguments({arg});
    m_core->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_core->start();
    if (!m_core->waitForStarted(5000))
        return plain(500, "core did not start");
    return plain(200);
}

void HelperService::stopCore()
{
    if (!m_core)
        return;
    QProcess *core = std::exchange(m_core, nullptr);
    if (core->state() != QProcess::NotRunning) {
        core->terminate();
        core->waitForFinished(3000);
    }
    delete core;
}

} // namespace bw::helper
