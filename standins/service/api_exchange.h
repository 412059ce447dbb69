#pragma once

#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

namespace bw::service {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the handlers see it, copied out of the HTTP layer so a
// delayed answer does not depend on the server's own request object.
struct ApiRequest
{
    QString method; // upper case
    QString path;   // as sent, without the query
    QUrlQuery query;
    QString host; // Host header without the port, lower case
    HeaderList headers;
    QByteArray body;
    Json json;           // the body parsed as JSON; null when absent or not JSON
    Json account;        // the signed-in account row, null when none
    QString tokenHash;   // hash of the access token presented
    QStringList params;  // values of the {placeholders} of the route

    QByteArray header(const char *name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    qint64 accountId() const { return account.is_object() ? account.value("id", qint64(0)) : 0; }
};

struct ApiReply
{
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    HeaderList headers;
    int code = 0; // the envelope code, for the log; -1 for other bodies
};

// {"code","message","data"?,"meta"?}: data and meta are left out when null.
ApiReply envelope(int code, const QString &message, const Json &data = nullptr, const Json &meta = nullptr);
inline ApiReply ok(const Json &data = nullptr, const Json &meta = nullptr)
{
    return envelope(0, QStringLiteral("ok"), data, meta);
}
ApiReply htmlReply(int status, const QByteArray &html);

// Business codes of this service. None is in the set the client treats as a
// failing host (404, 410, 451, 502, 503, 504, 520, 522, 524).
namespace codes {
inline constexpr int kUnknownEndpoint = 1000;
inline constexpr int kNotSignedIn = 1001;
inline constexpr int kTokenInvalid = 1002;
inline constexpr int kTokenExpired = 1003;
inline constexpr int kDeviceLimit = 1004;
inline constexpr int kAccountDisabled = 1005;
inline constexpr int kPurchaseFailed = 1006;
inline constexpr int kIdempotencyConflict = 1007;
inline constexpr int kCouponInvalid = 1008;
inline constexpr int kPurchaseProcessing = 1009;
inline constexpr int kBadSignature = 1010;
inline constexpr int kTwoStepRequired = 1011;
inline constexpr int kClockSkew = 1012;
inline constexpr int kPriceChanged = 1013;
inline constexpr int kBadParameters = 1014;
inline constexpr int kWrongCredentials = 1015;
inline constexpr int kEmailState = 1016;
inline constexpr int kVerifyCodeWrong = 1017;
inline constexpr int kTooFrequent = 1018;
inline constexpr int kInviteInvalid = 1019;
inline constexpr int kNotFound = 1020;
inline constexpr int kBalanceTooLow = 1021;
inline constexpr int kNotAllowed = 1022;
inline constexpr int kInternal = 1500;
} // namespace codes

} // namespace bw::service
