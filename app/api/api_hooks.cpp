#include "api/api_hooks.h"

#include "api/api_client.h"
#include "api/device_fingerprint.h"
#include "api/meta_side_effects.h"
#include "api/request_signing.h"
#include "api/session_fence.h"
#include "config/subscription_revision_coordinator.h"

namespace bw {

qint64 ApiClientHooks::currentGeneration() const
{
    return sessionFence().authGeneration();
}

qint64 ApiClientHooks::currentIssuedEpoch() const
{
    return metaEffectReceivers().revisionCoordinator().epoch();
}

bool ApiClientHooks::isStale(qint64 generation, bool requiresAuth) const
{
    return sessionFence().isStaleForAuth(requiresAuth, generation);
}

bool ApiClientHooks::isCooling(const QString &host) const
{
    return m_client && m_client->domainCatalog().health().isCooling(host);
}

int ApiClientHooks::hostFailureCount(const QString &host) const
{
    return m_client ? m_client->domainCatalog().health().failureCount(host) : 0;
}

void ApiClientHooks::penalizeHost(const QString &host)
{
    if (m_client)
        m_client->domainCatalog().health().penalizeHost(host);
}

QCoro::Task<std::optional<QString>> ApiClientHooks::resolveWorkingDomain()
{
    if (!m_client)
        co_return std::nullopt;
    co_return co_await m_client->domainCatalog().resolveWorkingDomain(false);
}

QCoro::Task<ApiPoolScanResult> ApiClientHooks::scan(ApiScanRequest request)
{
    if (!m_client) {
        ApiPoolScanResult none;
        none.abortReason = QStringLiteral("没有可扫描候选");
        co_return none;
    }
    co_return co_await m_client->scanDomainPool(std::move(request));
}

QCoro::Task<std::optional<TokenRefreshOutcome>> ApiClientHooks::refreshTokens(qint64 generation)
{
    if (!m_client)
        co_return std::nullopt;
    co_return co_await m_client->refreshTokens(generation);
}

QCoro::Task<ApiHeaders> ApiClientHooks::buildBaseHeaders(bool requiresAuth)
{
    co_return co_await bw::buildBaseHeaders(requiresAuth);
}

ApiHeaders ApiClientHooks::signRequest(const QByteArray &method, const QString &path, const QByteArray &bodyText)
{
    return bw::signRequest(method, path, bodyText);
}

QCoro::Task<> ApiClientHooks::applyMetaSideEffects(const ApiMeta &meta, const ApiRequestFacts &request)
{
    if (m_client)
        co_await bw::applyMetaSideEffects(*m_client, meta, request);
}

} // namespace bw
