#pragma once

// What the request pipeline asks of its neighbours: host health, discovery,
// the pool scan, the token refresh, the session fence, signing and headers,
// and the reply meta's effects. The defaults are the real neighbours; tests
// replace one to watch a single step.

#include "api/api_envelope.h"
#include "api/api_errors.h"
#include "api/api_http_client.h"
#include "api/host_health.h"
#include "models/records/enums_account.h"
#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace bw {

class ApiClient;

using ApiHeaders = QList<std::pair<QByteArray, QByteArray>>;


// What one domain-pool scan ended with; riders of a shared scan get the
// owner's.
struct ApiPoolScanResult
{
    ApiPoolScanTerminal terminal = ApiPoolScanTerminal::aborted;
    // winner only.
    std::optional<QString> winnerHost;
    // gatewayExhausted only: the last gateway envelope.
    std::optional<int> gatewayCode;
    QString gatewayMessage;
    // transportExhausted only.
    std::optional<ApiTransportError> transportError;
    // aborted only.
    QString abortReason;
};

// The request as the scan sees it: its contract (what makes two requests
// share one scan), which hosts it already tried, how to send it to one host,
// and where each attempt's outcome goes.
struct ApiScanRequest
{
    QByteArray method;
    QString path;
    QList<std::pair<QString, QString>> query;
    std::optional<Json> body;
    bool requiresAuth = false;
    bool skipAuthRefresh = false;
    qint64 issuedEpoch = 0;
    qint64 generation = 0;
    bool noShare = false;
    QString priority;
    std::shared_ptr<ApiCancelToken> cancelToken;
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
    // The revision coordinator's epoch, carried by every request.
    virtual qint64 currentIssuedEpoch() const;
    // A request without authorization is never stale.
    virtual bool isStale(qint64 generation, bool requiresAuth) const;

    // Host health: cool-downs and failure counts of this run, kept by the
    // client's domain catalogue. The breaker of the working domain is the
    // client's own.
    virtual bool isCooling(const QString &host) const;
    virtual int hostFailureCount(const QString &host) const;
    virtual void markHostSuccess(const QString &host) { (void)host; }
    // Called for every failure: the host is penalized.
    virtual void markHostFailure(const QString &host, bool nonReplayable)
    {
        (void)nonReplayable;
        penalizeHost(host);
    }
    // A penalty that leaves the breaker alone (the scan's).
    virtual void penalizeHost(const QString &host);

    // Safe discovery before a non-GET: the host it found, if any.
    virtual QCoro::Task<std::optional<QString>> resolveWorkingDomain();
    // The domain-pool scan of a read. Throws only the caller's cancellation
    // and a decode failure of the request's own attempt.
    virtual QCoro::Task<ApiPoolScanResult> scan(ApiScanRequest request);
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
    ApiClient *m_client = nullptr;
};

} // namespace bw
