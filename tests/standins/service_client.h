#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace bw::test {

struct HttpReply
{
    bool answered = false; // false: the connection closed without a reply
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Json json; // the body parsed, null when it is not JSON

    int code() const { return json.is_object() && json.contains("code") ? json["code"].get<int>() : -1; }
    const Json &data() const { return json.at("data"); }
    QByteArray header(const char *name) const;
};

// Talks to the stand-in the way the client does: HTTPS to 127.0.0.1 under a
// host name the certificate must cover, trusting only the given CA, with
// requests signed by its own copy of the signing rule.
class ServiceClient
{
public:
    ServiceClient(quint16 port, QString caPath, QString hostName = QStringLiteral("api.brindlewave.test"));

    QString signingKey = QStringLiteral("Vb7Qk2LmR9xTn4WcZp1Hs8JdGf3YuE6oKa5Ni0MwXq8=");
    QString accessToken;
    qint64 clockShiftS = 0; // added to the timestamp that is signed

    struct Options
    {
        bool sign = true;
        bool auth = true;
        // The body as sent differs from the body signed by one byte.
        bool tamper = false;
        QString nonce; // a fixed nonce; random when empty
        QList<QPair<QByteArray, QByteArray>> extraHeaders;
        int waitMs = 5000; // how long to wait for the reply
    };

    HttpReply get(const QString &path, const Options &options);
    HttpReply get(const QString &path) { return get(path, Options{}); }
    HttpReply post(const QString &path, const Json &body, const Options &options);
    HttpReply post(const QString &path, const Json &body) { return post(path, body, Options{}); }
    // path is the full request target (may carry a query); only its path part is signed.
    HttpReply send(const QString &method, const QString &target, const QByteArray &body, const Options &options);

    // Unsigned, plain request on another port (the control API) or to a page.
    static HttpReply plain(quint16 port, const QString &method, const QString &target, const QByteArray &body = {});
    HttpReply page(const QString &method, const QString &target);

private:
    quint16 m_port;
    QString m_caPath;
    QString m_hostName;
};

} // namespace bw::test
