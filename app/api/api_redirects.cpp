#include "api/api_redirects.h"

#include <QUrl>
#include <QUrlQuery>

namespace bw {

namespace {

bool isFollowableRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QByteArray headerOf(const ApiHttpResponse &response, const QByteArray &name)
{
    for (const auto &[key, value] : response.headers)
        if (key == name)
            return value;
    return {};
}

} // namespace

QCoro::Task<ApiHttpResponse> sendFollowingRedirects(ApiHttpClient &client, ApiHttpRequest request,
                                                    int maxRedirects)
{
    int left = maxRedirects;
    for (;;) {
        ApiHttpResponse response = co_await client.send(request);
        const QByteArray location = headerOf(response, "location");
        if (left <= 0 || !isFollowableRedirect(response.status) || location.isEmpty())
            co_return response;
        QUrl here;
        here.setScheme(QStringLiteral("https"));
        here.setHost(request.host);
        here.setPath(request.path);
        const QUrl next = here.resolved(QUrl::fromEncoded(location));
        // A redirect must not take the request off TLS, nor to a port the
        // host map cannot name.
        if (!next.isValid() || next.scheme() != QLatin1String("https") || next.host().isEmpty() ||
            (next.port() != -1 && next.port() != 443))
            co_return response;
        --left;
        request.host = next.host();
        request.path = next.path().isEmpty() ? QStringLiteral("/") : next.path();
        request.query.clear();
        for (const auto &[key, value] : QUrlQuery(next).queryItems(QUrl::FullyDecoded))
            request.query.append({key, value});
        if (response.status == 303 && request.method != "HEAD") {
            request.method = "GET";
            request.body.clear();
        }
    }
}

} // namespace bw
