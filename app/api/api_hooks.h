#pragma once

// What the request pipeline asks of its neighbours: host health, discovery,
// the pool scan, the token refresh, the session fence, signing and headers,
// and the reply meta's effects. Each default is the honest answer of a
// neighbour that does not exist yet: discovery finds nothing, the scan has no
// candidates, a rejected token is not refreshed, and of the meta only the
// server time and the two catalogues are taken. Host health and the session
// fence are the real ones.

#include "api/api_envelope.h"
#include "api/api_errors.h"
#include "api/host_health.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace bw {

class ApiClient;

using ApiHeaders = QList<std::pair<QByteArray, QByteArray>>;

enum class ApiScanTerminal { winner, transportExhausted, aborted };

// What one domain-pool scan ended with.
struct ApiScanResult
{
    ApiScanTerminal terminal = ApiScanTerminal::aborted;
    QString abortReason = QStringLiteral("no candidates");
    // The host that answered this scan, when it was another request's scan.
    std::optional<QString> winnerHost;
    std::optional<RawApiEnvelope> gatewayEnvelope;
    std::optional<ApiTransportError> transportError;
};

// The request as the scan sees it: which hosts it already tried, how to send
// it to one host, and where each attempt's outcome goes.
struct ApiScanRequest
{
    QByteArray method;
    QString path;
    bool noShare = false;
    QString priority;
    QSet<QString> tried;
    std::function<QCoro::Task<RawApiEnvelope>(QString host, qint64 timeoutMs)> send;
    std::function<void(RawApiEnvelope)> onWinner;
    std::function<void(RawApiEnvelope)> onGateway;
    std::function<void(ApiTransportError)> onTransportError;
};

enum class TokenRefreshOutcome { renewed, superseded, transient, rejected };

struct ApiRequestFacts
{
    QByteArray method;
    QString path;
    bool requiresAuth = true;
    qint64 sequence = 0;
    qint64 generation = 0;
    qint64 issuedEpoch = 0;
};

class ApiClientHooks
{
public:
    virtual ~ApiClientHooks() = default;

    // Session fence: the process-wide auth generation and session phase.
    virtual qint64 currentGeneration() const;
    virtual qint64 currentIssuedEpoch() const { return 0; }
    // A request without authorization is never stale.
    virtual bool isStale(qint64 generation, bool requiresAuth) const;

    // Host health: cool-downs and failure counts of this run. The breaker of
    // the working domain is the client's own.
    virtual bool isCooling(const QString &host) const { return m_health.isCooling(host); }
    virtual int hostFailureCount(const QString &host) const { return m_health.failureCount(host); }
    virtual void markHostSuccess(const QString &host) { (void)host; }
    // Called for every failure: the host is penalized.
    virtual void markHostFailure(const QString &host, bool nonReplayable)
    {
        (void)nonReplayable;
        m_health.penalizeHost(host);
    }
    // A host adopted as the working domain starts with a clean record.
    virtual void forgiveHost(const QString &host) { m_health.forgive(host); }

    // Safe discovery before a non-GET: the host it found, if any.
    virtual QCoro::Task<std::optional<QString>> resolveWorkingDomain() { co_return std::nullopt; }
    // The domain-pool scan of a read.
    virtual QCoro::Task<ApiScanResult> scan(ApiScanRequest request)
    {
        (void)request;
        co_return ApiScanResult{};
    }
    // Nothing means no refresh is possible: the rejected reply stands. The
    // default renews through the client it serves.
    virtual QCoro::Task<std::optional<TokenRefreshOutcome>> refreshTokens(qint64 generation);

    // Headers every request starts from, in order.
    virtual QCoro::Task<ApiHeaders> buildBaseHeaders(bool requiresAuth);
    // "X-Timestamp", "X-Nonce" and "X-Signature" for one send; each resend
    // asks anew.
    virtual ApiHeaders signRequest(const QByteArray &method, const QString &path, const QByteArray &bodyText);

    // The reply meta's effects, in their order.
    virtual QCoro::Task<> applyMetaSideEffects(const ApiMeta &meta, const ApiRequestFacts &request);

    // The client these hooks serve; set by the client itself.
    void attach(ApiClient *client) { m_client = client; }

private:
    ApiHostHealth m_health;
    ApiClient *m_client = nullptr;
};

} // namespace bw
