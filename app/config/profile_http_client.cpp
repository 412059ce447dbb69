/*
 * Performs one bounded GET over QNetworkAccessManager and turns each way it can end into a
 * response or a typed exception. Signal handlers collect the body and set flags in the coroutine's
 * frame, and the coroutine sleeps until the reply finishes. An oversized body or an expired time
 * limit aborts the reply, which also finishes it, so the flags are examined before Qt's own error.
 * The redaction helpers keep the credentials in a URL out of failure texts.
 */
#include "config/profile_http_client.h"

#include "config/user_agent.h"
#include "platform/clock.h"
#include "platform/low_speed_deadline.h"
#include "platform/one_shot.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <memory>

namespace bw {

namespace {

// A reply dropped while still running (its waiter gone) is cut loose from
// the handlers that point into the waiter's frame before it is stopped.
struct LaterDelete
{
    void operator()(QNetworkReply *reply) const
    {
        if (!reply)
            return;
        // This comes before abort(), which emits finished at once: by now the frame's locals that
        // the handlers refer to are already destroyed.
        QObject::disconnect(reply, nullptr, reply, nullptr);
        if (!reply->isFinished())
            reply->abort();
        // deleteLater() rather than delete, since the reply may still be on the call stack.
        reply->deleteLater();
    }
};

HttpClientFailureKind kindOf(QNetworkReply::NetworkError error, bool hasStatus)
{
    // The transport errors listed here keep their kind even when a status had arrived. The rest
    // depend on the status: a 404 has one and is badResponse, while an unsupported scheme has none
    // and is unknown.
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        return HttpClientFailureKind::cancel;
    case QNetworkReply::TimeoutError:
        return HttpClientFailureKind::receiveTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpClientFailureKind::badCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError:
        return HttpClientFailureKind::connectionError;
    default:
        return hasStatus ? HttpClientFailureKind::badResponse : HttpClientFailureKind::unknown;
    }
}

} // namespace

QString ProfileBodyTooLarge::toString() const
{
    // For a limit of 16777216 the text says 16 MiB (16777216 bytes); the division drops any
    // fraction of a MiB.
    return QStringLiteral("profile download refused: the body %1 the limit of %2 MiB (%3 bytes)")
        .arg(declared ? QStringLiteral("declares more than") : QStringLiteral("grows past"))
        .arg(limitBytes / (1024 * 1024))
        .arg(limitBytes);
}

QString redactedUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

QString redactUrlsIn(const QString &text)
{
    // scheme "://" [userinfo "@"] host[:port], then whatever follows up to a
    // space or quote: the path, query and fragment.
    static const QRegularExpression url(
        QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)(?:[^\s/?#@'"<>]*@)?([^\s/?#'"<>]*)[^\s'"<>]*)"));
    QString out = text;
    // The first group is the scheme with its "://", the second the host and port. With
    // u:p@host:8443/a?t=1 after the scheme, only host:8443 remains.
    out.replace(url, QStringLiteral("\\1\\2"));
    return out;
}

QCoro::Task<ProfileHttpResponse> QtProfileHttpClient::get(QUrl url, ProfileHttpLimits limits)
{
    // Made on first use, shared by later calls and kept for the life of the process. It belongs to
    // the thread that made it, so requests have to be started on that thread.
    static QNetworkAccessManager *manager = new QNetworkAccessManager();
    QNetworkRequest request(url);
    if (m_container)
        applyClientIdentity(request, *m_container);
    else
        request.setHeader(QNetworkRequest::UserAgentHeader, sanitizeUserAgent(defaultUserAgent()));

    // Declared ahead of the state the handlers use, so it is destroyed after that state, and its
    // deleter must disconnect them.
    std::unique_ptr<QNetworkReply, LaterDelete> reply(manager->get(request));
    QNetworkReply *raw = reply.get();
    OneShot<bool> finished;
    QByteArray body;
    bool timedOut = false;
    bool headersSeen = false;
    // Empty while the body is within the limit; true when the declared length was over it, false
    // when the received bytes were.
    std::optional<bool> tooLarge;

    const auto refuse = [raw, &tooLarge](bool declared) {
        if (tooLarge)
            return;
        tooLarge = declared;
        // Not from inside the reply's own signal: Qt reports the abort twice
        // then. Until it runs nothing more is read.
        QMetaObject::invokeMethod(raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, &headersSeen, &limits, refuse] {
        headersSeen = true;
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        // A response without a declared length passes here and is held to the limit as it is read.
        if (length.isValid() && length.toLongLong() > limits.maxBodyBytes)
            refuse(true);
    });
    // Past its time a download goes on while its body keeps coming.
    LowSpeedWatch bound(limits.timeoutMs, [raw, &timedOut, &tooLarge] {
        // A refusal already under way keeps its own reason and is not reported as a timeout.
        if (raw->isFinished() || tooLarge)
            return;
        timedOut = true;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, &body, &limits, &tooLarge, refuse, &bound] {
        if (tooLarge)
            return;
        const qsizetype before = body.size();
        // Asks for at most one byte past the limit, enough to prove the excess without holding
        // more. With a limit of 10 and 8 bytes held it reads up to 3; at 11 the body is cut to 10
        // and refused.
        body += raw->read(limits.maxBodyBytes + 1 - body.size());
        // Only the bytes just read count as progress for the time limit.
        bound.arrived(body.size() - before);
        if (body.size() > limits.maxBodyBytes) {
            body.truncate(limits.maxBodyBytes);
            refuse(false);
        }
    });
    QObject::connect(raw, &QNetworkReply::finished, raw, [finished]() mutable {
        if (!finished.isSettled())
            finished.complete(true);
    });
    // Resumed from the event loop, never from inside the reply's own signal.
    if (!raw->isFinished())
        co_await finished.wait(-1);
    QObject::disconnect(raw, nullptr, raw, nullptr);

    // The two flags come before raw->error(): an abort made here shows up there as
    // OperationCanceledError and would be reported as a cancel.
    if (tooLarge) {
        body.clear();
        throw ProfileBodyTooLarge(limits.maxBodyBytes, *tooLarge);
    }
    const QString where = redactedUrl(url);
    // Before any headers the timeout counts as one of connecting, afterwards as one of receiving.
    // The text names the speed floor if the download had gone past its basic time.
    if (timedOut)
        throw HttpClientFailure(headersSeen ? HttpClientFailureKind::receiveTimeout
                                            : HttpClientFailureKind::connectionTimeout,
                                bound.pace().started()
                                    ? QStringLiteral("GET %1 fell below %2 bytes in %3 ms past its %4 ms")
                                          .arg(where)
                                          .arg(bound.pace().floorBytes())
                                          .arg(bound.pace().windowMs())
                                          .arg(limits.timeoutMs)
                                    : QStringLiteral("GET %1 timed out after %2 ms").arg(where).arg(limits.timeoutMs));

    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<int> status = statusAttribute.isValid() ? std::optional<int>(statusAttribute.toInt()) : std::nullopt;
    if (raw->error() != QNetworkReply::NoError) {
        const HttpClientFailureKind kind = kindOf(raw->error(), status.has_value());
        throw HttpClientFailure(kind,
                                QStringLiteral("GET %1 failed: %2").arg(where, redactUrlsIn(raw->errorString())),
                                status);
    }
    // A reply without a Qt error can still lack a status or have one outside 200 to 299; a missing
    // one is shown as 0.
    if (!status || *status < 200 || *status > 299)
        throw HttpClientFailure(HttpClientFailureKind::badResponse,
                                QStringLiteral("GET %1 answered status %2").arg(where).arg(status.value_or(0)), status);

    // Takes in what no readyRead handler had read. The body is within the limit here, so at least
    // one byte is asked for, and anything over is caught below.
    const QByteArray rest = raw->read(limits.maxBodyBytes + 1 - body.size());
    body += rest;
    if (body.size() > limits.maxBodyBytes || raw->bytesAvailable() > 0)
        throw ProfileBodyTooLarge(limits.maxBodyBytes, false);

    ProfileHttpResponse response;
    response.statusCode = *status;
    for (const auto &pair : raw->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    response.body = std::move(body);
    co_return response;
}

ProfileHttpClient &profileHttpClient()
{
    // Used while no other client is installed. It has no container, so it sends the default user
    // agent.
    static QtProfileHttpClient standing;
    return installedProfileHttpClient().currentOr(standing);
}

} // namespace bw
