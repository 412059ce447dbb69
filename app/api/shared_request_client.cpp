/*
 * Sends GET requests over Qt's network access and turns each outcome into either a reply or a
 * typed failure. Two clients share that path and differ in the headers their prepare callback
 * sets. The public-IP race starts one request per lookup service through the general client and
 * waits on a shared one-shot result. A cancel token ties the requests together: cancelling it
 * aborts those still running, and the race cancels it itself once it has a result.
 */
#include "api/shared_request_client.h"

#include "config/user_agent.h"
#include "models/records/app_log.h"
#include "models/state/settings_providers.h"
#include "platform/general_user_agent.h"
#include "platform/low_speed_deadline.h"
#include "platform/one_shot.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace bw {

namespace {

// Port, path, query and user info are all left out of the text.
QString hostOf(const QUrl &url)
{
    return url.scheme() + QStringLiteral("://") + url.host();
}

AppHttpFailure failureOf(AppHttpFailure::Kind kind, const QUrl &url, const QString &what)
{
    return AppHttpFailure{kind, what + QStringLiteral(": ") + hostOf(url)};
}

} // namespace

NetworkAppHttpClient::NetworkAppHttpClient(std::function<void(QNetworkRequest &)> prepare)
    : m_prepare(std::move(prepare))
{
}

NetworkAppHttpClient::~NetworkAppHttpClient() = default;

QCoro::Task<AppHttpResult> NetworkAppHttpClient::get(QUrl url, qint64 timeoutMs, std::shared_ptr<ApiCancelToken> cancel)
{
    using Kind = AppHttpFailure::Kind;
    // A token cancelled beforehand ends the call before a manager or a request exists.
    if (cancel && cancel->isCancelled())
        co_return unexpected(failureOf(Kind::cancelled, url, QStringLiteral("cancelled")));
    if (!m_manager)
        m_manager = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    if (m_prepare)
        m_prepare(request);
    // The reply can be destroyed while this coroutine is suspended, so the callbacks and the code
    // after the wait test the pointer first.
    const QPointer<QNetworkReply> reply = m_manager->get(request);
    OneShot<bool> finished;
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(true); });
    // The token outlives this frame; the flag it sets must not.
    auto cancelledHere = std::make_shared<bool>(false);
    const int cancelId = cancel ? cancel->onCancel([reply, cancelledHere] {
        *cancelledHere = true;
        if (reply)
            reply->abort();
    })
                                : -1;
    // Past its time a reply goes on while its body keeps coming.
    auto timedOut = std::make_shared<bool>(false);
    // abort() makes the reply emit finished, so a timeout or a cancel ends the same wait as a
    // normal reply; the two flags tell them apart afterwards.
    LowSpeedWatch bound(timeoutMs, [reply, timedOut] {
        *timedOut = true;
        if (reply)
            reply->abort();
    });
    auto counted = std::make_shared<qint64>(0);
    // Qt reports a running total, the watch wants increments: totals of 1000 and then 1500 arrive
    // as 1000 and 500.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&bound, counted](qint64 received, qint64) {
        bound.arrived(received - std::exchange(*counted, received));
    });
    co_await finished.wait(-1);
    if (cancel)
        cancel->removeCallback(cancelId);
    if (!reply)
        co_return unexpected(failureOf(Kind::network, url, QStringLiteral("reply lost")));
    // The progress handler holds a reference to bound, which dies with this frame, while the reply
    // lives on until its deferred deletion.
    QObject::disconnect(reply, &QNetworkReply::downloadProgress, reply, nullptr);
    // The wait may resume inside the reply's own finished signal, where deleting it directly would
    // be unsafe.
    const auto done = [&reply] { reply->deleteLater(); };
    // When both flags are set, the cancel wins and the failure is reported as cancelled.
    if (*timedOut && !*cancelledHere) {
        done();
        co_return unexpected(failureOf(
            Kind::timeout, url,
            bound.pace().started()
                ? QStringLiteral("fell below %1 bytes in %2 ms past its %3 ms")
                      .arg(bound.pace().floorBytes())
                      .arg(bound.pace().windowMs())
                      .arg(timeoutMs)
                : QStringLiteral("timed out after %1 ms").arg(timeoutMs)));
    }
    if (*cancelledHere) {
        done();
        co_return unexpected(failureOf(Kind::cancelled, url, QStringLiteral("cancelled")));
    }
    // A missing status means no HTTP answer came. A 404 has one, so it goes on as a reply although
    // Qt also sets an error for it.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // Qt's error texts quote the whole URL: the code is enough.
        const int code = int(reply->error());
        done();
        co_return unexpected(failureOf(Kind::network, url, QStringLiteral("network error %1").arg(code)));
    }
    AppHttpReply out;
    out.status = status.toInt();
    // The one extra byte tells a body of exactly the limit, which is accepted, from a longer one.
    out.body = reply->read(kMaxApiResponseBytes + 1);
    done();
    if (out.body.size() > kMaxApiResponseBytes)
        co_return unexpected(failureOf(Kind::tooLarge, url, QStringLiteral("reply too large")));
    co_return out;
}

// The container is read as each profile request leaves, so it must outlive this client.
SharedRequestClient::SharedRequestClient(ProviderContainer *container)
    : m_general([](QNetworkRequest &request) {
          request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kGeneralClientUserAgent));
      }),
      m_profile([container](QNetworkRequest &request) {
          if (container)
              applyClientIdentity(request, *container);
          else
              request.setHeader(QNetworkRequest::UserAgentHeader, sanitizeUserAgent(defaultUserAgent()));
      })
{
}

Config selectConfig(ProviderContainer &container)
{
    return container.read(configProvider);
}

SharedRequestClient &sharedRequestClient()
{
    // Never destroyed: its network access must not outlive the application object.
    static SharedRequestClient *const fallback = new SharedRequestClient;
    return installedSharedRequestClient().currentOr(*fallback);
}

QString PublicIpCheck::toString() const
{
    if (cancelled)
        return QStringLiteral("error: cancelled");
    return info ? info->toString() : QStringLiteral("none");
}

QCoro::Task<PublicIpCheck> raceIpLookups(std::shared_ptr<ApiCancelToken> token)
{
    // The losers are stopped through the token, so the race needs one even if the caller brought
    // none. A caller's token comes back cancelled and cannot serve another request.
    if (!token)
        token = std::make_shared<ApiCancelToken>();
    SharedRequestClient &shared = sharedRequestClient();
    const QList<IpLookupService> services = shared.ipLookupServices();
    // With no lookups, nothing would count pending down and the wait below would have no result to
    // end it.
    if (services.isEmpty())
        co_return PublicIpCheck{};

    struct Race
    {
        OneShot<PublicIpCheck> done;
        qsizetype pending = 0;
    };
    // Shared ownership, because a losing lookup can finish after this function has returned.
    auto race = std::make_shared<Race>();
    race->pending = services.size();
    const int cancelId = token->onCancel([race] { race->done.complete(PublicIpCheck{std::nullopt, true}); });

    AppHttpClient &client = shared.generalClient();
    for (const IpLookupService &service : services) {
        // The lambda captures nothing and takes its state as parameters, which are copied into the
        // coroutine frame; captures would die with the temporary lambda.
        [](AppHttpClient *http, IpLookupService s, std::shared_ptr<Race> state,
           std::shared_ptr<ApiCancelToken> shared) -> QCoro::Task<> {
            const AppHttpResult reply = co_await http->get(QUrl(s.endpoint), kIpLookupTimeoutMs, shared);
            std::optional<IpInfo> info;
            if (reply.hasValue() && reply.value().status == 200 && !reply.value().body.isEmpty()) {
                const Json body = Json::parse(reply.value().body.toStdString(), nullptr, false);
                if (!body.is_discarded())
                    if (Expected<IpInfo, QString> parsed = parseIpLookupReply(s.parser, body); parsed.hasValue())
                        info = parsed.value();
            }
            if (info) {
                // A winner leaves pending alone, so the count reaches zero only if every lookup
                // failed: three failures take it 3, 2, 1, 0, and the last one reports the empty
                // result.
                state->done.complete(PublicIpCheck{info, false});
            } else if (--state->pending == 0) {
                state->done.complete(PublicIpCheck{});
            }
        }(&client, service, race, token);
    }
    const PublicIpCheck result = co_await race->done;
    token->removeCallback(cancelId);
    // The rest stop; a loser's late reply finds the race settled.
    token->cancel();
    co_return result;
}

} // namespace bw
