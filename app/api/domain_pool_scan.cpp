// The domain-pool scan: one request walked across the pool's hosts until one
// answers with a usable envelope, shared by identical requests.

#include "api/api_client.h"
#include "models/records/app_log.h"

#include <exception>

namespace bw {

namespace {

ApiTransportError cancellation(const ApiScanRequest &request)
{
    return ApiTransportError(TransportErrorKind::cancelled, QStringLiteral("https://") + request.path,
                             QStringLiteral("request cancelled"));
}

bool cancelled(const ApiScanRequest &request)
{
    return request.cancelToken && request.cancelToken->isCancelled();
}

Json queryJson(const QList<std::pair<QString, QString>> &query)
{
    Json out = Json::object();
    for (const auto &[key, value] : query)
        out[key.toStdString()] = value.toStdString();
    return out;
}

// True when done settled first, false when the caller cancelled first.
QCoro::Task<bool> settledOrCancelled(OneShot<ApiPoolScanResult> done, std::shared_ptr<ApiCancelToken> token)
{
    if (done.isSettled())
        co_return true;
    OneShot<bool> woke;
    int cancelId = -1;
    if (token)
        cancelId = token->onCancel([woke]() mutable { woke.complete(false); });
    const auto watch = [](OneShot<ApiPoolScanResult> done, OneShot<bool> woke) -> QCoro::Task<> {
        try {
            (void)co_await done;
        } catch (...) {
            // A failed owner wakes its riders as well; they read the failure.
        }
        woke.complete(true);
    };
    (void)watch(done, woke);
    const std::optional<bool> first = co_await woke.wait(-1);
    if (token && cancelId >= 0)
        token->removeCallback(cancelId);
    co_return first.value_or(false);
}

ApiPoolScanResult abortedResult(const QString &reason)
{
    ApiPoolScanResult out;
    out.terminal = ApiPoolScanTerminal::aborted;
    out.abortReason = reason.isEmpty() ? QStringLiteral("没有可扫描候选") : reason;
    return out;
}

} // namespace

QCoro::Task<ApiPoolScanResult> ApiClient::scanDomainPool(ApiScanRequest request)
{
    if (cancelled(request))
        throw cancellation(request);

    QString key;
    try {
        const Json contract = Json::array({request.method.toStdString(), request.path.toStdString(),
                                           queryJson(request.query), request.body.value_or(Json()),
                                           request.requiresAuth, request.skipAuthRefresh, request.issuedEpoch,
                                           request.generation});
        key = QString::fromStdString(contract.dump());
    } catch (const std::exception &e) {
        key = QStringLiteral("unshareable:") + QString::number(++m_unshareableScans);
        warn(QStringLiteral("[domain-pool] request contract is not JSON-encodable; run this scan without sharing: ")
             + QString::fromUtf8(e.what()) + u'\n');
    }

    if (!request.noShare) {
        for (;;) {
            if (cancelled(request))
                throw cancellation(request);
            if (!m_scanSlot)
                break;
            const ScanSlot slot = *m_scanSlot;
            const bool compatible = slot.tried == request.tried && slot.key == key;
            if (!co_await settledOrCancelled(slot.done, request.cancelToken))
                throw cancellation(request);
            if (!compatible)
                continue;
            try {
                co_return co_await slot.done;
            } catch (const ApiTransportError &error) {
                warn(QStringLiteral("[domain-pool] 兼容扫描 owner 异常中止: ") + error.message);
                co_return abortedResult(QStringLiteral("owner 抛出 ApiTransportError: ") + error.message);
            } catch (const std::exception &e) {
                warn(QStringLiteral("[domain-pool] 兼容扫描 owner 异常中止: ") + QString::fromUtf8(e.what()) + u'\n');
                co_return abortedResult(QStringLiteral("owner 抛出: ") + QString::fromUtf8(e.what()));
            }
        }
    }

    std::optional<OneShot<ApiPoolScanResult>> completer;
    if (!request.noShare) {
        completer.emplace();
        m_scanSlot = ScanSlot{*completer, request.tried, key};
    }

    QStringList candidates;
    for (const QString &host : m_catalog.scanHosts())
        if (!request.tried.contains(host))
            candidates << host;
    if (request.method != "GET" && candidates.size() > 1)
        candidates = candidates.mid(0, 1);

    QString abortReason = candidates.isEmpty() ? QStringLiteral("没有可扫描候选") : QString();
    std::optional<RawApiEnvelope> lastGateway;
    std::optional<ApiTransportError> lastTransport;
    std::optional<QString> winner;
    bool ownerCancelled = false;
    std::exception_ptr escaped;

    try {
        for (qsizetype index = 0; index < candidates.size(); ++index) {
            const QString host = candidates.at(index);
            if (cancelled(request)) {
                abortReason = QStringLiteral("调用方已取消");
                ownerCancelled = true;
                break;
            }
            publishConnectionStatus(QStringLiteral("scanning"), index + 1, candidates.size(), request.priority);
            const auto voided = [&] { return m_hooks->isStale(request.generation, request.requiresAuth); };
            try {
                RawApiEnvelope envelope = co_await request.send(host, kScanAttemptLimitMs);
                if (voided()) {
                    abortReason = QStringLiteral("会话已作废");
                    break;
                }
                if (isGatewayStatus(envelope.code)) {
                    m_hooks->penalizeHost(host);
                    lastGateway = envelope;
                    if (request.onGateway)
                        request.onGateway(std::move(envelope));
                    continue;
                }
                if (!m_catalog.adoptWorkingDomain(host))
                    warn(QStringLiteral("[domain-pool] ") + host
                         + QStringLiteral(" 已返回可用 API envelope，但健康缓存写入失败；本次仍按成功返回: "
                                          "prefs flush returned false\n"));
                useWorkingDomain(host);
                winner = host;
                if (request.onWinner)
                    request.onWinner(std::move(envelope));
                break;
            } catch (const UnusableApiEnvelope &unusable) {
                if (voided()) {
                    abortReason = QStringLiteral("会话已作废");
                    break;
                }
                markHostFailure(host, true);
                lastGateway = localEnvelope(unusable.code, unusable.message);
                if (request.onGateway)
                    request.onGateway(*lastGateway);
            } catch (const ApiResponseDecodeFailure &failure) {
                if (failure.hostFault)
                    markHostFailure(host, true);
                throw;
            } catch (const ApiTransportError &error) {
                if (error.kind == TransportErrorKind::cancelled) {
                    abortReason = QStringLiteral("调用方已取消");
                    ownerCancelled = true;
                    break;
                }
                if (voided()) {
                    abortReason = QStringLiteral("会话已作废");
                    break;
                }
                m_hooks->penalizeHost(host);
                lastTransport = error;
                if (request.onTransportError)
                    request.onTransportError(error);
            }
        }
    } catch (const std::exception &e) {
        escaped = std::current_exception();
        abortReason = QStringLiteral("扫描 owner 异常: ") + QString::fromUtf8(e.what());
        warn(QStringLiteral("[domain-pool] owner 异常中止，不把它当成全池不可达: ") + QString::fromUtf8(e.what())
             + u'\n');
    }

    ApiPoolScanResult result;
    if (winner && !escaped) {
        result.terminal = ApiPoolScanTerminal::winner;
        result.winnerHost = winner;
    } else if (!abortReason.isEmpty()) {
        result = abortedResult(abortReason);
    } else if (lastGateway) {
        result.terminal = ApiPoolScanTerminal::gatewayExhausted;
        result.gatewayCode = lastGateway->code;
        result.gatewayMessage =
            lastGateway->message.isEmpty() ? QStringLiteral("服务器入口返回异常响应") : lastGateway->message;
    } else if (lastTransport) {
        result.terminal = ApiPoolScanTerminal::transportExhausted;
        result.transportError = lastTransport;
    } else {
        result = abortedResult(QString());
    }

    if (completer) {
        if (m_scanSlot && m_scanSlot->done.sameAs(*completer))
            m_scanSlot.reset();
        completer->complete(result);
    }
    if (ownerCancelled)
        throw cancellation(request);
    if (escaped)
        std::rethrow_exception(escaped);
    co_return result;
}

} // namespace bw
