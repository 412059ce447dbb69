/*
 * Fetches a URL through the shared general client, without a cancel token, and reduces the outcome
 * to the body or an error text; a 304 becomes "HTTP 304".
 */
#include "api/text_fetcher_wiring.h"

#include "api/shared_request_client.h"

namespace bw {

QCoro::Task<Expected<QByteArray, QString>> SharedTextFetcher::fetch(QUrl url)
{
    const AppHttpResult reply = co_await sharedRequestClient().generalClient().get(url, kImportTimeoutMs, nullptr);
    if (!reply)
        co_return unexpected(reply.error().message);
    if (reply.value().status < 200 || reply.value().status > 299)
        co_return unexpected(QStringLiteral("HTTP ") + QString::number(reply.value().status));
    co_return reply.value().body;
}

} // namespace bw
