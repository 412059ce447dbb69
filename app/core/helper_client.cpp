#include "core/helper_client.h"

#include "core/core_executable.h"
#include "platform/one_shot.h"
#include "platform/unique_id.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/general_user_agent.h"
#include "platform/preferences.h"
#include "platform/with_timeout.h"

#include <boost/describe/enum_to_string.hpp>

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

namespace bw {

namespace {

using HttpResult = Expected<HelperHttpResponse, HelperHttpError>;

constexpr qint64 kTransportCapMs = 10000;

// Reads one HTTP/1.1 response from everything the helper sent before closing.
std::optional<HelperHttpResponse> parseResponse(const QByteArray &raw)
{
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    if (statusLine.size() < 2 || !statusLine.at(0).startsWith("HTTP/1."))
        return std::nullopt;
    bool ok = false;
    HelperHttpResponse response;
    response.status = statusLine.at(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    qsizetype contentLength = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon).trimmed().toLower();
        // The blanks around a value are not part of it (RFC 9110 OWS).
        const QByteArray value = line.mid(colon + 1).trimmed();
        response.headers.append({name, value});
        if (name == "content-length")
            contentLength = value.toLongLong();
    }
    response.body = raw.mid(headEnd + 4);
    if (contentLength >= 0) {
        if (response.body.size() < contentLength)
            return std::nullopt;
        response.body.truncate(contentLength);
    }
    return response;
}

} // namespace

QString helperTransportFailureName(HelperTransportFailure failure)
{
    return QString::fromLatin1(boost::describe::enum_to_string(failure, "?"));
}

QString helperStopOutcomeName(HelperStopOutcome outcome)
{
    return QString::fromLatin1(boost::describe::enum_to_string(outcome, "?"));
}

QList<QByteArray> HelperHttpResponse::headerValues(const QByteArray &lowerName) const
{
    QList<QByteArray> values;
    for (const auto &header : headers)
        if (header.first == lowerName)
            values.append(header.second);
    return values;
}

int helperPort()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue(kHelperPortEnvironmentVariable, &ok);
    if (ok && fromEnvironment > 0 && fromEnvironment < 65536)
        return fromEnvironment;
    if (const auto fromPreference = preferences().getInt(QString::fromLatin1(kHelperPortPreferenceKey));
        fromPreference && *fromPreference > 0 && *fromPreference < 65536)
        return int(*fromPreference);
    return kDefaultHelperPort;
}

QCoro::Task<HttpResult> LoopbackHelperTransport::send(QByteArray method, QString path, QByteArray body)
{
    // The socket lives on its own so a request the caller gave up on can end
    // without touching a frame that is gone.
    QPointer<QTcpSocket> socket = new QTcpSocket();
    auto received = std::make_shared<QByteArray>();
    OneShot<std::optional<QAbstractSocket::SocketError>> ended;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received] { *received += socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [ended]() mutable { ended.complete(std::nullopt); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                     [ended](QAbstractSocket::SocketError error) mutable { ended.complete(error); });
    QObject::connect(socket, &QTcpSocket::connected, socket, [socket, method, path, body] {
        QByteArray request = method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: "
                             + QByteArray(kGeneralClientUserAgent) + "\r\nConnection: close\r\n";
        if (!body.isEmpty() || method == "POST")
            request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        request += "\r\n" + body;
        socket->write(request);
    });
    bool connected = false;
    QObject::connect(socket, &QTcpSocket::connected, socket, [&connected] { connected = true; });
    socket->connectToHost(QHostAddress::LocalHost, quint16(m_port.value_or(helperPort())));
    // The caller's bound is shorter; this only ends a helper that never
    // answers nor closes, so the socket does not outlive every bound.
    auto cap =
        clock().singleShot(kTransportCapMs, [ended]() mutable { ended.complete(QAbstractSocket::SocketTimeoutError); });

    const auto end = co_await ended.wait(-1);
    HttpResult result = unexpected(HelperHttpError{});
    const bool wasConnected = connected;
    if (socket) {
        *received += socket->readAll();
        socket->disconnect();
        socket->deleteLater();
    }
    const std::optional<QAbstractSocket::SocketError> error = end ? *end : std::nullopt;
    if (!wasConnected) {
        HelperHttpError failure;
        failure.kind = error == QAbstractSocket::SocketTimeoutError ? HelperHttpError::Kind::connectionTimeout
                                                                    : HelperHttpError::Kind::connectionError;
        failure.message = QStringLiteral("connection to the helper failed");
        co_return unexpected(std::move(failure));
    }
    if (auto response = parseResponse(*received))
        co_return std::move(*response);
    HelperHttpError failure;
    failure.kind = HelperHttpError::Kind::badResponse;
    failure.message = QStringLiteral("the helper's answer could not be read");
    co_return unexpected(std::move(failure));
}

HelperHeaderValue readHelperHeader(const QList<QByteArray> &values)
{
    if (values.isEmpty())
        return {};
    if (values.size() > 1)
        return {std::nullopt, true};
    return {QString::fromUtf8(values.front()), false};
}

HelperPingResult classifyHelperPing(std::optional<HelperTransportFailure> failure, int status, const QByteArray &body,
                                    const HelperHeaderValue &owner, const HelperHeaderValue &epoch)
{
    using C = HelperCapability;
    if (failure)
        return {C::indeterminate, std::nullopt, false,
                QStringLiteral("transport=") + helperTransportFailureName(*failure)};
    if (status != 200)
        return {C::indeterminate, std::nullopt, false, QStringLiteral("status=") + QString::number(status)};
    if (!body.isEmpty())
        return {C::indeterminate, std::nullopt, false, QStringLiteral("token-mismatch")};
    if (owner.duplicated || epoch.duplicated)
        return {C::indeterminate, std::nullopt, true, QStringLiteral("capability header unreadable (duplicated?)")};
    if (!owner.value)
        return {C::legacy, std::nullopt, true, QStringLiteral("no owner header")};
    if (owner.value->trimmed() == QStringLiteral("1")) {
        bool ok = false;
        const qint64 bootEpoch = epoch.value ? epoch.value->trimmed().toLongLong(&ok) : 0;
        if (ok && bootEpoch > 0)
            return {C::v2, bootEpoch, true, QStringLiteral("owner-protocol=1")};
        return {C::indeterminate, std::nullopt, true, QStringLiteral("boot-epoch=") + epoch.value.value_or(QString())};
    }
    return {C::indeterminate, std::nullopt, true, QStringLiteral("owner-protocol=") + *owner.value};
}

HelperClient::HelperClient(HelperTransport &transport, std::function<std::optional<QString>()> coreIdentity)
    : m_transport(transport), m_coreIdentity(std::move(coreIdentity))
{
}

QCoro::Task<std::optional<HttpResult>> HelperClient::request(QByteArray method, QString path, QByteArray body)
{
    co_return co_await withTimeout(m_transport.send(std::move(method), std::move(path), std::move(body)),
                                   kRequestLimitMs);
}

QCoro::Task<HelperPingResult> HelperClient::pingHelper()
{
    try {
        if (!m_coreIdentity || !m_coreIdentity())
            co_return HelperPingResult{HelperCapability::indeterminate, std::nullopt, false,
                                       QStringLiteral("core sha unavailable")};
        const std::optional<HttpResult> answer = co_await request("GET", QStringLiteral("/ping"), {});
        if (!answer)
            co_return classifyHelperPing(HelperTransportFailure::noUsableAnswer, 0, {}, {}, {});
        const HelperHttpResponse *response = answer->hasValue() ? &answer->value() : nullptr;
        if (!response && answer->error().response)
            response = &*answer->error().response;
        if (response)
            co_return classifyHelperPing(std::nullopt, response->status, response->body,
                                         readHelperHeader(response->headerValues(kHelperOwnerProtocolHeader)),
                                         readHelperHeader(response->headerValues(kHelperBootEpochHeader)));
        const auto kind = answer->error().kind;
        const bool neverReached =
            kind == HelperHttpError::Kind::connectionTimeout || kind == HelperHttpError::Kind::connectionError;
        co_return classifyHelperPing(neverReached ? HelperTransportFailure::neverReached
                                                  : HelperTransportFailure::noUsableAnswer,
                                     0, {}, {}, {});
    } catch (...) {
        co_return classifyHelperPing(HelperTransportFailure::noUsableAnswer, 0, {}, {}, {});
    }
}

QCoro::Task<bool> HelperClient::startCoreByHelper(QString launchSocketArgument)
{
    try {
        Json body = Json::object();
        body["path"] = toStd(coreExecutablePath());
        body["arg"] = toStd(launchSocketArgument);
        const std::optional<HttpResult> answer =
            co_await request("POST", QStringLiteral("/start"), QByteArray::fromStdString(body.dump()));
        co_return answer && answer->hasValue() && answer->value().status == 200 && answer->value().body.isEmpty();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<HelperStopOutcome> HelperClient::stopCoreByHelper()
{
    try {
        const std::optional<HttpResult> answer = co_await request("POST", QStringLiteral("/stop"), {});
        if (!answer) {
            warn(QStringLiteral("[core-helper-stop] POST /stop timed out after 2s — outcome indeterminate (request "
                                "may still be queued inside helper): TimeoutException after 0:00:02.000000"));
            co_return HelperStopOutcome::indeterminate;
        }
        if (answer->hasValue())
            co_return answer->value().status == 200 && answer->value().body.isEmpty() ? HelperStopOutcome::stopped
                                                                                      : HelperStopOutcome::failed;
        const HelperHttpError &error = answer->error();
        const bool failed = (error.kind == HelperHttpError::Kind::badResponse && error.response) ||
                            error.kind == HelperHttpError::Kind::connectionTimeout ||
                            error.kind == HelperHttpError::Kind::connectionError;
        const HelperStopOutcome outcome = failed ? HelperStopOutcome::failed : HelperStopOutcome::indeterminate;
        static const char *const kindNames[] = {"connectionTimeout", "connectionError", "badResponse", "unknown"};
        warn(QStringLiteral("[core-helper-stop] POST /stop type=") + QString::fromLatin1(kindNames[int(error.kind)]) +
             QStringLiteral(" status=") +
             (error.response ? QString::number(error.response->status) : QStringLiteral("none")) +
             QStringLiteral(" outcome=") + helperStopOutcomeName(outcome) + QStringLiteral(" error=") + error.message +
             QStringLiteral("\n"));
        co_return outcome;
    } catch (const std::exception &error) {
        warn(QStringLiteral("[core-helper-stop] POST /stop unexpected error — outcome indeterminate: ") +
             QString::fromUtf8(error.what()) + QStringLiteral("\n"));
        co_return HelperStopOutcome::indeterminate;
    }
}

QCoro::Task<HelperLaneOutcome> HelperClient::probeHelperLane(LaunchGuard guard, QString launchSocketArgument)
{
    const HelperPingResult ping = co_await pingHelper();
    guard(QStringLiteral("helper capability probe"));
    switch (ping.capability) {
    case HelperCapability::indeterminate:
        if (m_helperLease)
            warn(QStringLiteral("[core-start] helper capability indeterminate (") + ping.detail +
                 QStringLiteral(") while we still hold ") + *m_helperLease +
                 QStringLiteral(" — refusing to launch a second core"));
        else
            warn(QStringLiteral("[core-start] helper capability indeterminate (") + ping.detail +
                 QStringLiteral("); the helper answered a ping moments ago (that is how we got into this lane), so "
                                "this is a transient — refusing to direct-launch onto a slot another GUI may own"));
        co_return HelperLaneOutcome::blocked;
    case HelperCapability::v2:
        if (!ping.bootEpoch) {
            warn(QStringLiteral("[core-start] helper advertised owner protocol without a usable boot epoch — refusing "
                                "to send an owner request"));
            co_return HelperLaneOutcome::blocked;
        }
        warn(QStringLiteral("[core-start] cannot read our own process identity — using the v1 lane for this attempt "
                            "instead of publishing an unverifiable owner"));
        break;
    case HelperCapability::legacy:
        break;
    }
    // The v1 lane. The lease goes out before the request, so a stop can be
    // attributed even when the answer is lost.
    guard(QStringLiteral("v1 /start"));
    m_helperLease = QStringLiteral("lease#") + uniqueId();
    if (co_await startCoreByHelper(launchSocketArgument))
        co_return HelperLaneOutcome::started;
    warn(QStringLiteral("[core-start] helper rejected start (isSuccess=false), falling back to direct Process.start"));
    co_return HelperLaneOutcome::fallbackAllowed;
}

QCoro::Task<HelperStopVerdict> HelperClient::stopHelperChildForFallback()
{
    const QString where = QStringLiteral(" @ before Process.start fallback");
    if (!m_helperLease) {
        appLog(QStringLiteral("[core-helper-stop] no helper lease") + where +
               QStringLiteral(" — sending nothing (a blanket /stop would target whatever core is in the slot, "
                              "including another instance's)"));
        co_return HelperStopVerdict::nothingHeld;
    }
    const std::optional<QString> lease = m_helperLease;
    try {
        const HelperStopOutcome outcome = co_await stopCoreByHelper();
        if (outcome == HelperStopOutcome::stopped) {
            clearHelperLease(lease);
            co_return HelperStopVerdict::confirmedGone;
        }
        if (outcome == HelperStopOutcome::indeterminate && !m_helperQuarantined) {
            m_helperQuarantined = true;
            warn(QStringLiteral("[core-helper-stop] /stop outcome indeterminate") + where +
                 QStringLiteral(" — helper starts quarantined for this session (a late /stop may still land in helper "
                                "and kill a helper-started core; direct Process.start children are immune)"));
        }
        warn(QStringLiteral("[core-helper-stop] stopCoreByHelper() outcome=") + helperStopOutcomeName(outcome) + where +
             QStringLiteral(" (helper 不可达 / 被杀软拦 / 服务没起 / 2s stop 超时 → 可能留 orphan core)"));
        co_return HelperStopVerdict::unconfirmed;
    } catch (const std::exception &error) {
        warn(QStringLiteral("[core-helper-stop] stopCoreByHelper() threw") + where + QStringLiteral(": ") +
             QString::fromUtf8(error.what()) + QStringLiteral("\n"));
        co_return HelperStopVerdict::unconfirmed;
    }
}

bool HelperClient::clearHelperLease(const std::optional<QString> &expected)
{
    if (m_helperLease == expected) {
        if (m_helperLease)
            appLog(QStringLiteral("[core-helper-owner] lease cleared (v1 stop confirmed)"));
        m_helperLease.reset();
        return true;
    }
    warn(QStringLiteral(
             "[core-helper-owner] lease NOT cleared (v1 stop confirmed): a newer attempt已发布它自己的 lease(") +
         m_helperLease.value_or(QStringLiteral("none")) + QStringLiteral(")—— 清掉它会让那个核再也停不下来"));
    return false;
}

} // namespace bw
