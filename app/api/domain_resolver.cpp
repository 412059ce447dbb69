// The health probe of one host and the choice of a working domain.

#include "api/api_domain_catalog.h"
#include "api/api_envelope.h"
#include "api/decode_api_json.h"
#include "api/request_signing.h"
#include "api/server_time.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/one_shot.h"

#include <exception>

namespace bw {

namespace {

bool isClockSkewWithServerTime(const Json &body)
{
    if (!hasEnvelopeKeys(body) || envelopeCode(body["code"]) != 1012)
        return false;
    const auto meta = body.find("meta");
    return meta != body.end() && meta->is_object() && meta->contains("server_time");
}

} // namespace

QCoro::Task<bool> ApiDomainCatalog::probeHost(QString host)
{
    const std::shared_ptr<bool> alive = m_alive;
    const int before = m_health.failureCount(host);
    std::unique_ptr<ApiHttpClient> own;
    ApiHttpClient *http = m_probeHook ? m_probeHook() : nullptr;
    if (!http) {
        own = std::make_unique<TlsApiHttpClient>();
        http = own.get();
    }
    // Signed afresh for each attempt, so a resend carries the corrected offset.
    const auto probeRequest = [&host, ownClient = own != nullptr] {
        ApiHttpRequest request;
        if (ownClient)
            request.connectTimeoutMs = kProbeLimitMs;
        request.method = "GET";
        request.host = host;
        request.path = QString::fromLatin1(kProbePath);
        request.headers = {{"X-Site", kApiSite}};
        request.headers += signRequest("GET", request.path, QByteArray());
        request.sendTimeoutMs = kProbeLimitMs;
        request.receiveTimeoutMs = kProbeLimitMs;
        return request;
    };

    try {
        ApiHttpResponse response = co_await http->send(probeRequest());
        Expected<Json, QString> decoded = co_await decodeApiJson(response.body);
        if (!*alive)
            co_return false;
        // A clock-skew answer carries the service's time: an offset learnt
        // before the service's clock moved would otherwise fail every probe
        // and leave no host to sign in on.
        if (decoded && isClockSkewWithServerTime(*decoded)) {
            adoptServerTimeFromBody(*decoded);
            info(QStringLiteral("[DomainResolver] ") + host
                 + QStringLiteral(" answered 1012 (clock skew); probing once more with the corrected server-time offset."));
            response = co_await http->send(probeRequest());
            decoded = co_await decodeApiJson(response.body);
            if (!*alive)
                co_return false;
        }
        if (!decoded)
            throw std::runtime_error(decoded.error().toStdString());
        const Json &body = *decoded;
        if (response.status == 200 && isSuccessEnvelope(body)) {
            if (m_health.failureCount(host) != before) {
                warn(QStringLiteral("[DomainResolver] ignore stale probe success from ") + host
                     + QStringLiteral(": the host was penalized after this probe started"));
                co_return false;
            }
            adoptServerTimeFromBody(body);
            adoptEndpointCatalogFromBody(body);
            (void)adoptWorkingDomain(host);
            if (m_health.failureCount(host) != before) {
                warn(QStringLiteral("[DomainResolver] ignore stale probe success from ") + host
                     + QStringLiteral(": the host failed while probe success was being persisted"));
                co_return false;
            }
            co_return true;
        }
        if (response.status == 200 && hasEnvelopeKeys(body))
            warn(QStringLiteral("[DomainResolver] ") + host + QStringLiteral(" returned 200 but app-config code=")
                 + QString::number(envelopeCode(body["code"]))
                 + QStringLiteral(" (!= 0); skipping as unhealthy (not caching as working domain)."));
        co_return false;
    } catch (const std::exception &e) {
        if (*alive)
            warn(QStringLiteral("[DomainResolver] probe failed for ") + host + QStringLiteral(": ")
                 + QString::fromUtf8(e.what()) + u'\n');
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> ApiDomainCatalog::probeCandidates(QStringList hosts, qint64 budgetMs)
{
    if (hosts.isEmpty())
        co_return std::nullopt;
    struct Race
    {
        OneShot<std::optional<QString>> result;
        qsizetype pending = 0;
    };
    auto race = std::make_shared<Race>();
    race->pending = hosts.size();
    const auto one = [](ApiDomainCatalog *catalog, std::shared_ptr<bool> alive, std::shared_ptr<Race> race,
                        QString host) -> QCoro::Task<> {
        const bool healthy = co_await catalog->probeHost(host);
        --race->pending;
        if (*alive && healthy && !catalog->m_health.isCooling(host))
            race->result.complete(host);
        else if (race->pending == 0)
            race->result.complete(std::nullopt);
    };
    // The probes run on after the budget; a late success still adopts its host.
    for (const QString &host : hosts)
        (void)one(this, m_alive, race, host);
    const std::optional<std::optional<QString>> settled = co_await race->result.wait(budgetMs);
    co_return settled.value_or(std::nullopt);
}

QCoro::Task<std::optional<QString>> ApiDomainCatalog::probeSequentially(QStringList hosts)
{
    const std::shared_ptr<bool> alive = m_alive;
    const qint64 deadline = clock().monotonicMs() + kSequentialProbeBudgetMs;
    for (const QString &host : hosts) {
        if (clock().monotonicMs() > deadline)
            co_return std::nullopt;
        const bool healthy = co_await probeHost(host);
        if (!*alive)
            co_return std::nullopt;
        if (healthy && !m_health.isCooling(host))
            co_return host;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ApiDomainCatalog::resolveWorkingDomain(bool wide)
{
    const std::shared_ptr<bool> alive = m_alive;
    loadDomainState();
    const QStringList first = candidateHosts(true, false);
    if (std::optional<QString> found = co_await probeCandidates(first, kFirstStageBudgetMs))
        co_return found;
    if (!*alive)
        co_return std::nullopt;
    const QStringList second = candidateHosts(false, true);
    if (std::optional<QString> found = co_await probeCandidates(second, kSecondStageBudgetMs))
        co_return found;
    if (!*alive || !wide)
        co_return std::nullopt;
    QStringList rest;
    for (const QString &host : scanHosts())
        if (!first.contains(host) && !second.contains(host))
            rest << host;
    if (rest.isEmpty())
        co_return std::nullopt;
    co_return co_await probeSequentially(rest);
}

} // namespace bw
