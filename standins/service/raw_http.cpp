/*
 * Turns the HTTP server's request object into an ApiRequest of its own, and an ApiReply into the
 * bytes of an HTTP/1.1 response. closesConnection is asked twice for one reply, by replyBytes for
 * the header and by writeReply for the socket, so what the client is told and what happens agree.
 */
#include "raw_http.h"

#include <QHash>

namespace bw::service {

namespace {

QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "UNKNOWN";
    }
}

// A status outside the table still gets a valid status line, with the word "Status" as its reason.
QByteArray reason(int status)
{
    static const QHash<int, QByteArray> texts = {
        {200, "OK"},          {204, "No Content"},          {206, "Partial Content"},  {302, "Found"},
        {400, "Bad Request"}, {401, "Unauthorized"},        {404, "Not Found"},        {409, "Conflict"}, {416, "Range Not Satisfiable"},
        {410, "Gone"},        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},  {520, "Unknown Error"},
        {522, "Connection Timed Out"}, {524, "A Timeout Occurred"}};
    return texts.value(status, "Status");
}

} // namespace

ApiRequest copyRequest(const QHttpServerRequest &request)
{
    ApiRequest r;
    r.method = QString::fromLatin1(methodName(request.method()));
    // Kept percent-encoded, so an encoded slash (%2F) stays distinct from a real separator.
    r.path = request.url().path(QUrl::FullyEncoded);
    r.query = request.query();
    r.headers = request.headers();
    r.body = request.body();
    QString host = QString::fromLatin1(request.value("Host")).toLower();
    // An IPv6 literal has colons of its own, so it is cut at the bracket: "[::1]:8443" gives
    // "::1". Other hosts are cut at the last colon: "LocalHost:8443" gives "localhost".
    if (host.startsWith(u'[')) {
        host = host.section(u']', 0, 0).mid(1);
    } else if (const qsizetype colon = host.lastIndexOf(u':'); colon > 0) {
        host = host.left(colon);
    }
    r.host = host;
    return r;
}

QByteArray replyBytes(const ApiRequest &request, const ApiReply &reply)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    if (reply.status != 204) {
        out += "Content-Type: " + reply.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    // Has to be the last header, since its second line break ends the head.
    out += closesConnection(request) ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    // A HEAD reply still states the Content-Length of the body it leaves out; a 204 has neither.
    if (request.method != u"HEAD" && reply.status != 204)
        out += reply.body;
    return out;
}

bool closesConnection(const ApiRequest &request)
{
    return request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
}

void writeReply(QTcpSocket *socket, const ApiRequest &request, const ApiReply &reply)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(replyBytes(request, reply));
    if (closesConnection(request))
        socket->disconnectFromHost();
}

} // namespace bw::service
