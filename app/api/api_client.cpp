#include "api/api_client.h"

#include "api/decode_api_json.h"
#include "api/lan_client_count.h"
#include "api/session_fence.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/secret_bytes.h"

namespace bw {

namespace {

bool usableHost(const std::optional<QString> &host)
{
    return host && !host->isEmpty() && !host->startsWith(QStringLiteral("PLACEHOLDER"));
}

QString statusText(std::optional<int> status)
{
    return status ? QString::number(*status) : QStringLiteral("null");
}

QString jsonKind(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::array: return QStringLiteral("array");
    case Json::value_t::string: return QStringLiteral("string");
    case Json::value_t::boolean: return QStringLiteral("bool");
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return QStringLiteral("int");
    case Json::value_t::number_float: return QStringLiteral("double");
    default: return QStringLiteral("other");
    }
}

QString firstKeys(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end() && keys.size() < 12; ++it)
        keys << fromStd(it.key());
    return u'[' + keys.join(QStringLiteral(", ")) + u']';
}

bool isRejectedTokenCode(int code)
{
    return code == 401 || code == 1001 || code == 1002 || code == 1003;
}

} // namespace

ApiClient::ApiClient(std::unique_ptr<ApiHttpClient> http, std::unique_ptr<ApiClientHooks> hooks)
    : m_http(http ? std::move(http) : std::make_unique<TlsApiHttpClient>()),
      m_hooks(hooks ? std::move(hooks) : std::make_unique<ApiClientHooks>())
{
    m_hooks->attach(this);
}

ApiClient &apiClient()
{
    static ApiClient *client = [] {
        auto *created = new ApiClient;
        created->setOnAuthRejected([](qint64 generation) { sessionFence().dropLateForcedLogout(generation); });
        return created;
    }();
    return *client;
}

ApiRequestOptions ApiClient::postOptions(Json body, const ApiPostOptions &post)
{
    ApiRequestOptions options;
    options.body = std::move(body);
    options.priority = post.priority;
    options.cancelToken = post.cancelToken;
    return options;
}

QCoro::Task<ApiEnvelope<Json>> ApiClient::getJson(QString path, bool requiresAuth, ApiQuery query)
{
    ApiRequestOptions options;
    options.query = std::move(query);
    co_return typedEnvelope<Json>(co_await guardDecodeFailure(request("GET", std::move(path), requiresAuth, options)));
}

QCoro::Task<ApiEnvelope<Json>> ApiClient::postJson(QString path, Json body, ApiPostOptions post)
{
    ApiRequestOptions options = postOptions(std::move(body), post);
    co_return typedEnvelope<Json>(
        co_await guardDecodeFailure(request("POST", std::move(path), post.requiresAuth, options)));
}

void ApiClient::resetConnectionStatus()
{
    m_status.set(idleApiConnectionStatus());
}

void ApiClient::publishConnectionStatus(const QString &phase, qint64 index, qint64 total, const QString &priority)
{
    m_status.set(ApiConnectionStatus{phase, index, total, priority});
}

QString ApiClient::workingDomainText() const
{
    return m_workingDomain ? QStringLiteral("\"") + *m_workingDomain + u'"' : QStringLiteral("null");
}

void ApiClient::markHostSuccess(const QString &host)
{
    if (m_workingDomain == host)
        m_breakerFailures = 0;
    else
        warn(QStringLiteral("[ApiClient] late success from \"") + host
             + QStringLiteral("\" ignored for current-domain breaker (current=") + workingDomainText() + u')');
    m_lastSuccessAt.set(clock().nowMs());
    m_hooks->markHostSuccess(host);
}

void ApiClient::markHostFailure(const QString &host, bool nonReplayable)
{
    m_hooks->markHostFailure(host, nonReplayable);
    if (m_workingDomain != host) {
        warn(QStringLiteral("[ApiClient] late failure from \"") + host
             + QStringLiteral("\" penalized without touching current-domain breaker (current=") + workingDomainText()
             + u')');
        return;
    }
    ++m_breakerFailures;
    if (!nonReplayable && m_breakerFailures < kBreakerThreshold)
        return;
    warn(QStringLiteral("[ApiClient] Working domain breaker opened for \"") + host + QStringLiteral("\" after ")
         + QString::number(m_breakerFailures) + QStringLiteral(" failure(s)")
         + (nonReplayable ? QStringLiteral(" (non-replayable/confirmed unusable)") : QString())
         + QStringLiteral("; next request will rediscover safely."));
    m_workingDomain.reset();
    m_breakerFailures = 0;
}

void ApiClient::useWorkingDomain(const QString &host)
{
    m_workingDomain = host;
    m_breakerFailures = 0;
}

bool ApiClient::adoptWorkingDomain(const QString &host)
{
    useWorkingDomain(host);
    return m_catalog.adoptWorkingDomain(host);
}

QCoro::Task<RawApiEnvelope> ApiClient::guardDecodeFailure(QCoro::Task<RawApiEnvelope> run)
{
    try {
        co_return co_await run;
    } catch (const ApiResponseDecodeFailure &failure) {
        resetConnectionStatus();
        warn(QStringLiteral("[ApiClient] response decode failed without host replay: ") + failure.textForm());
        co_return localEnvelope(failure.code, failure.message);
    }
}

QCoro::Task<RawApiEnvelope> ApiClient::request(QByteArray method, QString path, bool requiresAuth,
                                               ApiRequestOptions options)
{
    ApiRequestFacts facts;
    facts.method = method;
    facts.path = path;
    facts.requiresAuth = requiresAuth;
    facts.generation = options.generation.value_or(m_hooks->currentGeneration());
    facts.issuedEpoch = options.issuedEpoch.value_or(m_hooks->currentIssuedEpoch());
    options.generation = facts.generation;
    options.issuedEpoch = facts.issuedEpoch;
    facts.sequence = ++m_requestSeq;
    const QString m = QString::fromLatin1(method);
    const auto stale = [this, &facts] { return m_hooks->isStale(facts.generation, facts.requiresAuth); };
    const QString priority = options.priority;

    std::optional<QString> host = m_workingDomain;
    std::optional<int> baseline;
    if (method != "GET" && !usableHost(host)) {
        if (path == QLatin1String(kTokenRefreshPath)) {
            warn(QStringLiteral("[ApiClient] token refresh has no verified working domain; skip physical send and "
                                "wait for normal GET discovery"));
            resetConnectionStatus();
            co_return localEnvelope(-1, QStringLiteral("服务器入口尚未就绪，请稍后重试"));
        }
        publishConnectionStatus(QStringLiteral("probing"), 1, 1, priority);
        std::optional<QString> found;
        try {
            found = co_await m_hooks->resolveWorkingDomain();
        } catch (const std::exception &e) {
            warn(QStringLiteral("[ApiClient] safe GET discovery before ") + m + u' ' + path
                 + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
            found.reset();
        }
        if (options.cancelToken && options.cancelToken->isCancelled()) {
            resetConnectionStatus();
            throw ApiTransportError(TransportErrorKind::cancelled, QStringLiteral("https://") + host.value_or(QString())
                                                                       + path,
                                    QStringLiteral("request cancelled"));
        }
        if (stale()) {
            resetConnectionStatus();
            co_return quietStaleEnvelope(QStringLiteral("POST 安全探路结束后"));
        }
        host = m_workingDomain;
        if (!usableHost(host) || m_hooks->isCooling(*host)) {
            if (!usableHost(found) || m_hooks->isCooling(*found)) {
                warn(QStringLiteral("[ApiClient] safe GET discovery found no host; ") + m + u' ' + path
                     + QStringLiteral(" was not sent"));
                resetConnectionStatus();
                co_return localEnvelope(-1, QStringLiteral("无法连接服务器，请检查网络"));
            }
            useWorkingDomain(*found);
            host = found;
        }
        baseline = m_hooks->hostFailureCount(*host);
    }

    ApiHeaders headers = co_await m_hooks->buildBaseHeaders(requiresAuth);
    // The bearer token leaves with the request's last holder, zeroed.
    struct ReleaseBaseHeaders
    {
        ApiHeaders &headers;
        ~ReleaseBaseHeaders() { releaseRequestSecrets(headers); }
    } releaseBaseHeaders{headers};

    if (baseline && m_hooks->hostFailureCount(*host) != *baseline) {
        if (m_workingDomain == host)
            m_workingDomain.reset();
        warn(QStringLiteral("[ApiClient] ") + m + u' ' + path + QStringLiteral(" was not sent: freshly probed host ")
             + *host + QStringLiteral(" failed while request headers were being built"));
        resetConnectionStatus();
        co_return localEnvelope(-1, QStringLiteral("服务器入口刚刚发生波动，请重试"));
    }

    QSet<QString> tried;
    std::optional<RawApiEnvelope> gatewayEnvelope;
    std::optional<ApiTransportError> transportError;
    std::optional<RawApiEnvelope> winnerEnvelope;
    const bool isGet = method == "GET";

    // One attempt on one host, sorted into the request's evidence. Returns the
    // envelope to hand back when the attempt settles the request.
    enum class Attempt { settled, gateway, unusable, transport };
    const auto attempt = [&](QString target, const QString &staleLabel) -> QCoro::Task<std::pair<Attempt, RawApiEnvelope>> {
        try {
            RawApiEnvelope envelope = co_await sendToHost(target, facts, options, headers, kApiSendReceiveLimitMs);
            if (stale()) {
                resetConnectionStatus();
                co_return std::pair{Attempt::settled, quietStaleEnvelope(staleLabel)};
            }
            if (!isGatewayStatus(envelope.code)) {
                markHostSuccess(target);
                resetConnectionStatus();
                co_return std::pair{Attempt::settled, std::move(envelope)};
            }
            markHostFailure(target, !isGet);
            gatewayEnvelope = std::move(envelope);
            co_return std::pair{Attempt::gateway, RawApiEnvelope{}};
        } catch (const UnusableApiEnvelope &unusable) {
            if (stale()) {
                resetConnectionStatus();
                co_return std::pair{Attempt::settled, quietStaleEnvelope(staleLabel)};
            }
            markHostFailure(target, true);
            gatewayEnvelope = localEnvelope(unusable.code, unusable.message);
            co_return std::pair{Attempt::unusable, RawApiEnvelope{}};
        } catch (const ApiResponseDecodeFailure &failure) {
            if (failure.hostFault)
                markHostFailure(target, true);
            throw;
        } catch (const ApiTransportError &error) {
            if (error.kind == TransportErrorKind::cancelled) {
                resetConnectionStatus();
                throw;
            }
            if (stale()) {
                resetConnectionStatus();
                co_return std::pair{Attempt::settled, quietStaleEnvelope(staleLabel)};
            }
            markHostFailure(target, !isGet);
            transportError = error;
        }
        co_return std::pair{Attempt::transport, RawApiEnvelope{}};
    };

    if (usableHost(host)) {
        tried.insert(*host);
        publishConnectionStatus(QStringLiteral("working_domain"), 1, 1, priority);
        auto [outcome, envelope] = co_await attempt(*host, QStringLiteral("working-domain 返回后"));
        if (outcome == Attempt::settled)
            co_return std::move(envelope);
        if (!isGet) {
            resetConnectionStatus();
            if (gatewayEnvelope)
                co_return std::move(*gatewayEnvelope);
            if (!transportError)
                co_return localEnvelope(-1, QStringLiteral("请求结果未知，请确认后再重试"));
            co_return errorEnvelopeFromException(m, *transportError);
        }
    }

    if (!isGet) {
        // Safe discovery always yields a host or returns; a non-GET never scans.
        resetConnectionStatus();
        co_return localEnvelope(-1, QStringLiteral("无法连接服务器，请检查网络"));
    }

    const auto scanRequest = [&](bool noShare) {
        ApiScanRequest scan;
        scan.method = method;
        scan.path = path;
        scan.query = options.query;
        scan.body = options.body;
        scan.requiresAuth = requiresAuth;
        scan.skipAuthRefresh = options.skipAuthRefresh;
        scan.issuedEpoch = facts.issuedEpoch;
        scan.generation = facts.generation;
        scan.noShare = noShare;
        scan.priority = priority;
        scan.cancelToken = options.cancelToken;
        scan.tried = tried;
        scan.send = [this, facts, options, headers](QString target, qint64 timeoutMs) {
            return sendToHost(std::move(target), facts, options, headers, timeoutMs);
        };
        scan.onWinner = [&winnerEnvelope](RawApiEnvelope envelope) { winnerEnvelope = std::move(envelope); };
        scan.onGateway = [&gatewayEnvelope](RawApiEnvelope envelope) { gatewayEnvelope = std::move(envelope); };
        scan.onTransportError = [&transportError](ApiTransportError error) { transportError = std::move(error); };
        return scan;
    };
    // A cancelled scan leaves the status idle behind it.
    const auto guardedScan = [&](bool noShare) -> QCoro::Task<ApiPoolScanResult> {
        try {
            co_return co_await m_hooks->scan(scanRequest(noShare));
        } catch (const ApiTransportError &error) {
            if (error.kind == TransportErrorKind::cancelled)
                resetConnectionStatus();
            throw;
        }
    };
    const auto absorbScanResult = [&](const ApiPoolScanResult &scanned) {
        if (scanned.terminal == ApiPoolScanTerminal::gatewayExhausted && !gatewayEnvelope)
            gatewayEnvelope = localEnvelope(scanned.gatewayCode.value_or(-1), scanned.gatewayMessage);
        if (scanned.terminal == ApiPoolScanTerminal::transportExhausted && !transportError && scanned.transportError)
            transportError = scanned.transportError;
    };

    ApiPoolScanResult result = co_await guardedScan(options.noSharedScan);
    if (stale()) {
        resetConnectionStatus();
        co_return quietStaleEnvelope(QStringLiteral("池扫描结束后"));
    }
    if (result.terminal == ApiPoolScanTerminal::aborted && !options.noSharedScan) {
        warn(QStringLiteral("[domain-pool] 搭车到的扫描**无证据中止**(") + result.abortReason
             + QStringLiteral(")—— 不把它的空结果当成整池不可达,改由共享 single-flight 恢复一次"));
        result = co_await guardedScan(false);
        if (stale()) {
            resetConnectionStatus();
            co_return quietStaleEnvelope(QStringLiteral("共享恢复扫描结束后"));
        }
    }
    absorbScanResult(result);
    if (winnerEnvelope) {
        if (result.winnerHost)
            markHostSuccess(*result.winnerHost);
        resetConnectionStatus();
        co_return std::move(*winnerEnvelope);
    }

    while (result.winnerHost) {
        const QString winner = *result.winnerHost;
        publishConnectionStatus(QStringLiteral("confirmed"), 1, 1, priority);
        auto [outcome, envelope] = co_await attempt(winner, QStringLiteral("搭车重发返回后"));
        if (outcome == Attempt::settled)
            co_return std::move(envelope);
        const bool wasTried = tried.contains(winner);
        tried.insert(winner);
        if (wasTried)
            break;
        const QString label = outcome == Attempt::gateway    ? QStringLiteral("搭车网关错误后的共享扫描结束后")
                              : outcome == Attempt::unusable ? QStringLiteral("搭车异常响应后的共享扫描结束后")
                                                             : QStringLiteral("搭车传输失败后的共享扫描结束后");
        result = co_await guardedScan(false);
        if (stale()) {
            resetConnectionStatus();
            co_return quietStaleEnvelope(label);
        }
        absorbScanResult(result);
        if (winnerEnvelope) {
            if (result.winnerHost)
                markHostSuccess(*result.winnerHost);
            resetConnectionStatus();
            co_return std::move(*winnerEnvelope);
        }
    }

    resetConnectionStatus();
    if (gatewayEnvelope)
        co_return std::move(*gatewayEnvelope);
    if (transportError) {
        if (result.terminal == ApiPoolScanTerminal::transportExhausted)
            m_lastFailureAt.set(clock().nowMs());
        co_return errorEnvelopeFromException(m, *transportError);
    }
    if (result.terminal == ApiPoolScanTerminal::aborted) {
        warn(QStringLiteral("[domain-pool] 扫描无证据中止(") + result.abortReason
             + QStringLiteral(")且没有传输层异常 —— **不盖 lastFailureAt**(没发过包就不能说用户没网)"));
        co_return localEnvelope(-1, QStringLiteral("入口扫描未完成,请重试"));
    }
    if (result.terminal == ApiPoolScanTerminal::transportExhausted)
        m_lastFailureAt.set(clock().nowMs());
    co_return localEnvelope(-1, QStringLiteral("无法连接服务器，请检查网络"));
}

QCoro::Task<RawApiEnvelope> ApiClient::sendToHost(QString host, ApiRequestFacts facts, ApiRequestOptions options,
                                                  ApiHeaders baseHeaders, qint64 timeoutMs, bool clockSkewResent)
{
    const QString m = QString::fromLatin1(facts.method);
    const QString target = host + facts.path;
    const QString uri = QStringLiteral("https://") + target;
    const auto stale = [this, &facts] { return m_hooks->isStale(facts.generation, facts.requiresAuth); };
    const auto generations = [this, &facts] {
        return QStringLiteral("(发起=") + QString::number(facts.generation) + QStringLiteral(",现=")
               + QString::number(m_hooks->currentGeneration()) + u')';
    };

    // The body can hold a password or a code and the reply a session's
    // tokens or a subscription: this frame's copies are let go zeroed.
    QByteArray bodyText;
    if (options.body) {
        std::string dumped = options.body->dump();
        bodyText = QByteArray(dumped.data(), qsizetype(dumped.size()));
        zeroBytes(dumped);
    }
    ApiHttpResponse response;
    struct ReleaseExchangeCopies
    {
        QByteArray &body;
        ApiHttpResponse &reply;
        ~ReleaseExchangeCopies()
        {
            releaseSecret(body);
            releaseSecret(reply.body);
        }
    } releaseExchangeCopies{bodyText, response};
    const ApiHeaders signature = m_hooks->signRequest(facts.method, facts.path, bodyText);

    std::optional<int> lanCount;
    const bool heartbeat = facts.path == QLatin1String(kHeartbeatPath);
    if (heartbeat) {
        LanClientCountSource &lan = lanClientCountSource();
        if (const int now = lan.currentCount(); now > 0)
            lanCount = now;
        else if (lan.lastReportedCount() >= 1)
            lanCount = 0;
    }

    ApiHttpRequest http;
    http.method = facts.method;
    http.host = host;
    http.path = facts.path;
    http.query = options.query;
    http.body = bodyText;
    http.headers = baseHeaders + signature;
    if (lanCount)
        http.headers.append({"X-Lan-Count", QByteArray::number(*lanCount)});
    http.sendTimeoutMs = timeoutMs;
    http.receiveTimeoutMs = timeoutMs;
    http.cancelToken = options.cancelToken;

    if (stale()) {
        warn(QStringLiteral("[auth-gen] ") + m + u' ' + target + QStringLiteral(" **发送前**发现代次已变") + generations()
             + QStringLiteral("—— **不发送**(header 里很可能已经是新账号的 token,发出去就会以新账号身份执行旧账号的操作)"));
        co_return quietStaleEnvelope(QStringLiteral("发送前"));
    }

    const qint64 started = clock().monotonicMs();
    try {
        response = co_await m_http->send(std::move(http));
    } catch (const ApiTransportError &error) {
        warn(QStringLiteral("[http] ") + m + u' ' + target + QStringLiteral(" → ERR ApiTransportError after ")
             + QString::number(clock().monotonicMs() - started) + QStringLiteral("ms kind=")
             + transportErrorKindName(error.kind) + innerErrorSuffix(error));
        throw;
    }
    info(QStringLiteral("[http] ") + m + u' ' + target + QStringLiteral(" → ") + QString::number(response.status)
         + QStringLiteral(" in ") + QString::number(clock().monotonicMs() - started) + QStringLiteral("ms"));

    if (stale()) {
        warn(QStringLiteral("[auth-gen] ") + m + u' ' + target + QStringLiteral(" **响应回来后**发现代次已变")
             + generations()
             + QStringLiteral("—— **丢弃整个响应**(不解析、不执行任何 meta 副作用、不回吐给调用方):这趟往返属于已经作废的会话"));
        co_return quietStaleEnvelope(QStringLiteral("响应解析前"));
    }

    const std::optional<int> status = response.status;
    const bool isGet = facts.method == "GET";
    const Expected<Json, QString> decoded = co_await decodeApiJson(response.body);
    if (!decoded) {
        if (stale())
            co_return quietStaleEnvelope(QStringLiteral("响应解码失败后"));
        warn(QStringLiteral("[ApiClient] malformed JSON response from ") + uri + QStringLiteral(" (http=")
             + statusText(status) + QStringLiteral(", bytes=") + QString::number(response.body.size())
             + QStringLiteral("): ") + decoded.error());
        const int code = gatewayStatusCode(status);
        if (isGet)
            throw UnusableApiEnvelope(code, httpErrorMessage(status), uri);
        throw ApiResponseDecodeFailure(code, httpErrorMessage(status), uri, decoded.error(), true);
    }
    if (stale())
        co_return quietStaleEnvelope(QStringLiteral("响应解码完成后"));

    const Json &body = *decoded;
    if (body.is_object() && isEnvelope(body)) {
        RawApiEnvelope envelope;
        try {
            envelope = parseEnvelope(body, options.decode);
        } catch (const std::exception &e) {
            warn(QStringLiteral("[ApiClient] unusable API envelope from ") + uri + QStringLiteral(" (http=")
                 + statusText(status) + QStringLiteral("): ") + QString::fromUtf8(e.what()));
            throw ApiResponseDecodeFailure(gatewayStatusCode(status),
                                           envelopeErrorMessage(body).value_or(httpErrorMessage(status)), uri,
                                           QString::fromUtf8(e.what()), false);
        } catch (...) {
            warn(QStringLiteral("[ApiClient] unusable API envelope from ") + uri + QStringLiteral(" (http=")
                 + statusText(status) + QStringLiteral("): unknown error"));
            throw ApiResponseDecodeFailure(gatewayStatusCode(status),
                                           envelopeErrorMessage(body).value_or(httpErrorMessage(status)), uri,
                                           QStringLiteral("unknown error"), false);
        }
        if (heartbeat && envelope.code == 0 && lanCount)
            lanClientCountSource().setLastReportedCount(*lanCount);
        if (envelope.meta)
            co_await m_hooks->applyMetaSideEffects(*envelope.meta, facts);
        if (stale())
            co_return quietStaleEnvelope(QStringLiteral("meta 处理结束后"));
        if (envelope.code == 1012 && !clockSkewResent && envelope.meta && envelope.meta->serverTime) {
            info(QStringLiteral("[ApiClient] Got 1012 (clock skew) on ") + facts.path
                 + QStringLiteral("; re-signing with corrected server-time offset and retrying once."));
            co_return co_await sendToHost(std::move(host), std::move(facts), std::move(options),
                                          std::move(baseHeaders), timeoutMs, true);
        }
        if (isRejectedTokenCode(envelope.code) && facts.requiresAuth && !options.skipAuthRefresh) {
            const std::optional<TokenRefreshOutcome> outcome = co_await m_hooks->refreshTokens(facts.generation);
            if (!outcome)
                co_return envelope;
            switch (*outcome) {
            case TokenRefreshOutcome::renewed: {
                ApiRequestOptions replay = options;
                replay.priority = QStringLiteral("background");
                replay.skipAuthRefresh = true;
                replay.noSharedScan = true;
                co_return co_await request(facts.method, facts.path, facts.requiresAuth, std::move(replay));
            }
            case TokenRefreshOutcome::superseded:
                warn(QStringLiteral("[auth-gen] 迟到的 token 拒绝属于已作废会话 —— 不强退、**也不原样回吐拒绝码**,"
                                    "降级为临时失败(新会话不受影响)"));
                [[fallthrough]];
            case TokenRefreshOutcome::transient: {
                RawApiEnvelope failed = localEnvelope(
                    -1, envelope.message.isEmpty() ? QStringLiteral("会话刷新失败，请稍后重试") : envelope.message);
                failed.meta = envelope.meta;
                co_return failed;
            }
            case TokenRefreshOutcome::rejected:
                if (m_onAuthRejected)
                    m_onAuthRejected(facts.generation);
                co_return envelope;
            }
        }
        co_return envelope;
    }

    const int code = gatewayStatusCode(status);
    QString message;
    if (body.is_object()) {
        message = envelopeErrorMessage(body).value_or(httpErrorMessage(status));
        warn(QStringLiteral("[ApiClient] invalid API envelope from ") + uri + QStringLiteral(" (http=")
             + statusText(status) + QStringLiteral(", keys=") + firstKeys(body) + u')');
    } else {
        warn(QStringLiteral("[ApiClient] non-JSON response from ") + uri + QStringLiteral(" (http=")
             + statusText(status) + QStringLiteral(", type=") + jsonKind(body) + QStringLiteral(", surfaced as code=")
             + QString::number(code) + u')');
        message = httpErrorMessage(status);
    }
    if (isGet)
        throw UnusableApiEnvelope(code, message, uri);
    throw ApiResponseDecodeFailure(code, message, uri, std::nullopt, true);
}

} // namespace bw
