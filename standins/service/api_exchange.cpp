/*
 * Builds the two reply shapes handlers send: a JSON envelope, whose code is also kept beside the
 * body for the log, and a plain HTML page.
 */
#include "api_exchange.h"

namespace bw::service {

ApiReply envelope(int code, const QString &message, const Json &data, const Json &meta)
{
    Json body = Json::object();
    body["code"] = code;
    body["message"] = toStd(message);
    if (!data.is_null())
        body["data"] = data;
    if (!meta.is_null())
        body["meta"] = meta;
    // The HTTP status stays at its default of 200 even for an error code; a caller wanting another
    // sets it afterwards.
    ApiReply reply;
    reply.body = QByteArray::fromStdString(body.dump());
    reply.code = code;
    return reply;
}

ApiReply htmlReply(int status, const QByteArray &html)
{
    ApiReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = html;
    reply.code = -1;
    return reply;
}

} // namespace bw::service
