#pragma once

#include "api_exchange.h"

#include <QHttpServerRequest>
#include <QTcpSocket>

namespace bw::service {

// The request copied out of the server's object, which lives only for the call.
ApiRequest copyRequest(const QHttpServerRequest &request);

// Writes the reply straight to the socket. Written by hand so the stand-in
// can answer any status (520, 522 ...), any body, or nothing at all.
QByteArray replyBytes(const ApiRequest &request, const ApiReply &reply);
bool closesConnection(const ApiRequest &request);
void writeReply(QTcpSocket *socket, const ApiRequest &request, const ApiReply &reply);

} // namespace bw::service
