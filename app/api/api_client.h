#pragma once

// The request pipeline to the service (apiClient(), one per process). Every
// request ends with an ApiEnvelope (code, message, data, ApiMeta) and
// publishes its progress as an ApiConnectionStatus on statusNotifier().
// Underneath, TlsApiHttpClient (api_http_client.h) speaks HTTP/1.1 over
// QSslSocket, one connection per request, always direct; its connect (5 s),
// send and receive (8 s) limits run on Clock, so each failure has its own text
// (api_errors.h holds the failure types and every user text). Reply bodies are
// capped at 16 MiB.
//
// What the pipeline needs of its neighbours (host health, domain discovery,
// the shared pool scan, token refresh, the session fence, signing and headers,
// the reply meta's effects) is ApiClientHooks (api_hooks.h), whose defaults
// are the real neighbours; a test replaces one to watch a single step. The
// meta's effects run in one fixed order through applyMetaSideEffects
// (meta_side_effects.h); their owners in other rooms sit behind
// MetaEffectReceivers, which do nothing until installed.

#include "api/api_domain_catalog.h"
#include "api/api_envelope.h"
#include "api/api_errors.h"
#include "api/api_hooks.h"
#include "api/api_http_client.h"
#include "api/meta_side_effects.h"
#include "api/token_refresh.h"
#include "api/value_notifier.h"
#include "models/records/service_start_states.h"
#include "platform/one_shot.h"
#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace bw {

inline constexpr const char *kApiPathPrefix = "/client-api/v1";
inline constexpr const char *kHeartbeatPath = "/client-api/v1/system/heartbeat";
inline constexpr const char *kTokenRefreshPath = "/client-api/v1/auth/refresh";
inline constexpr qint64 kApiSendReceiveLimitMs = 8000;
inline constexpr int kBreakerThreshold = 3;
inline constexpr qint64 kScanAttemptLimitMs = 3000;

using ApiQuery = QList<std::pair<QString, QString>>;

struct ApiRequestOptions
{
    ApiDecoder decode;
    ApiQuery query;
    std::optional<Json> body;
    QString priority = QStringLiteral("background");
    std::shared_ptr<ApiCancelToken> cancelToken;
    bool noSharedScan = false;
    bool skipAuthRefresh = false;
    std::optional<qint64> generation;
    std::optional<qint64> issuedEpoch;
};

struct ApiPostOptions
{
    bool requiresAuth = true;
    QString priority = QStringLiteral("background");
    std::shared_ptr<ApiCancelToken> cancelToken;
};

// The one client of the service's API. getJson and postJson always end with
// an envelope; the only thing they throw is the caller's own cancellation
// (an ApiTransportError of kind cancelled).
class ApiClient final
{
public:
    explicit ApiClient(std::unique_ptr<ApiHttpClient> http = nullptr, std::unique_ptr<ApiClientHooks> hooks = nullptr);
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    QCoro::Task<ApiEnvelope<Json>> getJson(QString path, bool requiresAuth = true, ApiQuery query = {});
    template <typename T>
    QCoro::Task<ApiEnvelope<T>> getJson(QString path, std::function<T(const Json &)> decode, bool requiresAuth = true,
                                        ApiQuery query = {})
    {
        ApiRequestOptions options;
        options.decode = erase(std::move(decode));
        options.query = std::move(query);
        co_return typedEnvelope<T>(co_await guardDecodeFailure(request("GET", std::move(path), requiresAuth, options)));
    }

    QCoro::Task<ApiEnvelope<Json>> postJson(QString path, Json body, ApiPostOptions post = {});
    template <typename T>
    QCoro::Task<ApiEnvelope<T>> postJson(QString path, Json body, std::function<T(const Json &)> decode,
                                         ApiPostOptions post = {})
    {
        ApiRequestOptions options = postOptions(std::move(body), post);
        options.decode = erase(std::move(decode));
        co_return typedEnvelope<T>(
            co_await guardDecodeFailure(request("POST", std::move(path), post.requiresAuth, options)));
    }

    // Turns a decode failure that reached it into its envelope.
    QCoro::Task<RawApiEnvelope> guardDecodeFailure(QCoro::Task<RawApiEnvelope> run);
    QCoro::Task<RawApiEnvelope> request(QByteArray method, QString path, bool requiresAuth, ApiRequestOptions options);
    // One exchange with one host. Throws UnusableApiEnvelope,
    // ApiResponseDecodeFailure or ApiTransportError.
    QCoro::Task<RawApiEnvelope> sendToHost(QString host, ApiRequestFacts facts, ApiRequestOptions options,
                                           ApiHeaders baseHeaders, qint64 timeoutMs, bool clockSkewResent = false);

    void resetConnectionStatus();
    void publishConnectionStatus(const QString &phase, qint64 index, qint64 total, const QString &priority);

    ValueNotifier<ApiConnectionStatus> &statusNotifier() { return m_status; }
    ValueNotifier<std::optional<qint64>> &lastSuccessAt() { return m_lastSuccessAt; }
    ValueNotifier<std::optional<qint64>> &lastFailureAt() { return m_lastFailureAt; }
    const std::optional<QString> &workingDomain() const { return m_workingDomain; }
    void setWorkingDomain(std::optional<QString> host) { m_workingDomain = std::move(host); }
    int breakerFailures() const { return m_breakerFailures; }
    // Sign-in submits in a row that failed on this side of the service; the
    // sign-in page is its only writer. Kept here so it outlives the page.
    int loginNetworkFailureCount = 0;
    void resetBreaker() { m_breakerFailures = 0; }
    // The start-up: the remembered working domain, or a fresh one, and the
    // header values. One run per client; later callers await that run.
    QCoro::Task<> initApiClient();
    // Every outcome of an exchange with a host lands here. The working domain
    // is dropped after kBreakerThreshold failures in a row, or at once when
    // the failure must not be retried elsewhere (nonReplayable).
    void markHostFailure(const QString &host, bool nonReplayable);
    void markHostSuccess(const QString &host);
    bool isCooling(const QString &host) const { return m_hooks->isCooling(host); }
    int failureCount(const QString &host) const { return m_hooks->hostFailureCount(host); }
    // The host the next request goes to first, with a closed breaker.
    void useWorkingDomain(const QString &host);
    // As useWorkingDomain, and the catalogue remembers the host (across runs)
    // and ends its cool-down. False when storing it failed.
    bool adoptWorkingDomain(const QString &host);
    ApiDomainCatalog &domainCatalog() { return m_catalog; }
    // A healthy host, or nothing; the caller adopts it (useWorkingDomain).
    QCoro::Task<std::optional<QString>> resolveWorkingDomain(bool wide = false)
    {
        return m_catalog.resolveWorkingDomain(wide);
    }
    ApiHttpClient &httpClient() { return *m_http; }
    // Which replies' entry-server pools were taken; the meta effects keep it.
    EntryIpsLedger &entryIpsLedger() { return m_entryIps; }

    // Sends the request to one pool host after another until one answers
    // with a usable envelope. Identical requests share one scan: riders get
    // the owner's result. Throws only the caller's cancellation and, after
    // the riders have their result, an unexpected failure of the owner's
    // own attempt.
    QCoro::Task<ApiPoolScanResult> scanDomainPool(ApiScanRequest request);
    bool scanInFlight() const { return m_scanSlot.has_value(); }
    qint64 requestSeq() const { return m_requestSeq; }
    // Installed by the auth service: tears the session of that generation down.
    void setOnAuthRejected(std::function<void(qint64 generation)> callback) { m_onAuthRejected = std::move(callback); }
    ApiClientHooks &hooks() { return *m_hooks; }
    // One renewal of the access token per auth generation; never throws.
    QCoro::Task<TokenRefreshOutcome> refreshTokens(qint64 generation)
    {
        return m_refresher.refreshTokens(*this, generation);
    }

private:
    template <typename T>
    static ApiDecoder erase(std::function<T(const Json &)> decode)
    {
        if (!decode)
            return {};
        return [decode = std::move(decode)](const Json &value) { return std::any(decode(value)); };
    }
    static ApiRequestOptions postOptions(Json body, const ApiPostOptions &post);
    QString workingDomainText() const;
    QCoro::Task<> runInit();

    std::unique_ptr<ApiHttpClient> m_http;
    std::unique_ptr<ApiClientHooks> m_hooks;
    qint64 m_requestSeq = 0;
    std::optional<QString> m_workingDomain;
    int m_breakerFailures = 0;
    ValueNotifier<ApiConnectionStatus> m_status{idleApiConnectionStatus()};
    ValueNotifier<std::optional<qint64>> m_lastSuccessAt;
    ValueNotifier<std::optional<qint64>> m_lastFailureAt;
    std::function<void(qint64)> m_onAuthRejected;
    TokenRefresher m_refresher;
    ApiDomainCatalog m_catalog;
    EntryIpsLedger m_entryIps;
    struct ScanSlot
    {
        OneShot<ApiPoolScanResult> done;
        QSet<QString> tried;
        QString key;
    };
    std::optional<ScanSlot> m_scanSlot;
    qint64 m_unshareableScans = 0;
    std::optional<OneShot<bool>> m_initRun;
};

// The process-wide client, created on first use.
ApiClient &apiClient();

} // namespace bw
