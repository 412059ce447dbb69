#include "client_api.h"

#include "platform/crypto.h"

#include <openssl/crypto.h>

namespace bw::service {

QString textField(const Json &body, const char *key)
{
    if (!body.is_object())
        return {};
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

bool hasText(const Json &body, const char *key)
{
    return body.is_object() && body.contains(key) && body[key].is_string();
}

std::optional<qint64> intField(const Json &body, const char *key)
{
    if (!body.is_object())
        return std::nullopt;
    const auto it = body.find(key);
    if (it == body.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_string()) {
        bool ok = false;
        const qint64 v = fromStd(it->get<std::string>()).toLongLong(&ok);
        if (ok)
            return v;
    }
    return std::nullopt;
}

ClientApi::ClientApi(ServiceState &state, const QString &uploadDir)
    : m_state(state), m_db(state.db()), m_uploadDir(uploadDir)
{
    addAccountRoutes();
    addSystemRoutes();
    addShopRoutes();
    addPageRoutes();
}

void ClientApi::api(const char *method, const char *pattern, bool auth, Handler handler)
{
    m_apiRoutes.append({QString::fromLatin1(method), QString::fromLatin1(pattern).split(u'/', Qt::SkipEmptyParts),
                        auth, std::move(handler)});
}

void ClientApi::page(const char *method, const char *pattern, Handler handler)
{
    m_pageRoutes.append({QString::fromLatin1(method), QString::fromLatin1(pattern).split(u'/', Qt::SkipEmptyParts),
                         false, std::move(handler)});
}

const ClientApi::Route *ClientApi::find(const QList<Route> &routes, ApiRequest &request, const QString &path)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const Route &route : routes) {
        if (route.method != request.method || route.segments.size() != parts.size())
            continue;
        QStringList params;
        bool match = true;
        for (qsizetype i = 0; i < parts.size() && match; ++i) {
            if (route.segments[i] == u"{}")
                params << parts[i];
            else
                match = route.segments[i] == parts[i];
        }
        if (match) {
            request.params = params;
            return &route;
        }
    }
    return nullptr;
}

ApiReply ClientApi::checkSignature(const ApiRequest &request, Json &verdict)
{
    const QByteArray ts = request.header("X-Timestamp");
    const QByteArray nonce = request.header("X-Nonce");
    const QByteArray signature = request.header("X-Signature");
    if (ts.isEmpty() || nonce.isEmpty() || signature.isEmpty()) {
        verdict["signature"] = "missing";
        return envelope(codes::kBadSignature, QStringLiteral("请求签名缺失"));
    }
    const QByteArray digest = crypto::toHex(crypto::md5(request.body)).toLatin1();
    const QByteArray signedText = request.method.toUpper().toUtf8() + '|' + request.path.toUtf8() + '|' + ts + '|'
                                  + nonce + '|' + digest;
    const QByteArray expected =
        crypto::toHex(crypto::hmacSha256(m_state.options().signingKey.toUtf8(), signedText)).toLatin1();
    if (expected.size() != signature.size()
        || CRYPTO_memcmp(expected.constData(), signature.constData(), size_t(expected.size())) != 0) {
        verdict["signature"] = "bad";
        return envelope(codes::kBadSignature, QStringLiteral("请求签名无效"));
    }
    bool numeric = false;
    const qint64 seconds = ts.toLongLong(&numeric);
    const qint64 now = m_state.nowS();
    const qint64 window = m_state.options().clockWindowS;
    if (!numeric || qAbs(seconds - now) > window) {
        verdict["signature"] = "skewed";
        return envelope(codes::kClockSkew, QStringLiteral("设备时间与服务器相差过大，请校准时间"), nullptr,
                        Json{{"server_time", now}});
    }
    for (auto it = m_nonces.begin(); it != m_nonces.end();)
        it = it.value() < now ? m_nonces.erase(it) : std::next(it);
    const QString key = QString::fromLatin1(nonce);
    if (m_nonces.contains(key)) {
        verdict["signature"] = "replayed";
        return envelope(codes::kBadSignature, QStringLiteral("重复的请求"));
    }
    // A nonce is kept as long as its timestamp could still pass the window.
    m_nonces.insert(key, seconds + window + 1);
    verdict["signature"] = "ok";
    return {};
}

ApiReply ClientApi::handle(ApiRequest &request, Json &verdict)
{
    const QString prefix = QString::fromLatin1(kApiPrefix);
    try {
        if (!request.path.startsWith(prefix + u'/')) {
            verdict["signature"] = "not_required";
            if (const Route *route = find(m_pageRoutes, request, request.path))
                return route->handler(request);
            return htmlReply(404, "<!doctype html><title>Not found</title><p>Not found</p>");
        }
        ApiReply refused = checkSignature(request, verdict);
        if (!refused.body.isEmpty())
            return refused;
        const Route *route = find(m_apiRoutes, request, request.path.mid(prefix.size()));
        if (!route) {
            verdict["auth"] = "none";
            return envelope(codes::kUnknownEndpoint, QStringLiteral("接口不存在"));
        }
        if (!request.body.isEmpty()) {
            request.json = Json::parse(request.body.constData(), request.body.constData() + request.body.size(),
                                       nullptr, false);
            if (request.json.is_discarded() || !request.json.is_object()) {
                request.json = nullptr;
                verdict["auth"] = route->auth ? "unchecked" : "none";
                return envelope(codes::kBadParameters, QStringLiteral("请求体不是 JSON 对象"));
            }
        }
        if (route->auth) {
            const AccessCheck check = m_state.checkAccess(request.header("authorization"));
            verdict["auth"] = toStd(check.verdict);
            if (check.code != 0) {
                static const QHash<int, QString> texts = {{1001, QStringLiteral("请先登录")},
                                                          {1002, QStringLiteral("登录状态无效，请重新登录")},
                                                          {1003, QStringLiteral("登录已过期")}};
                return envelope(check.code, texts.value(check.code));
            }
            request.account = check.account;
            verdict["account_id"] = request.accountId();
        } else {
            verdict["auth"] = "none";
        }
        return route->handler(request);
    } catch (const std::exception &e) {
        verdict["error"] = e.what();
        return envelope(codes::kInternal, QStringLiteral("服务器繁忙，请稍后重试"));
    }
}

} // namespace bw::service
