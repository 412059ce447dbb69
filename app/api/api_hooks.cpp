#include "api/api_hooks.h"

#include "api/api_client.h"
#include "api/device_fingerprint.h"
#include "api/dl_endpoint_resolver.h"
#include "api/endpoint_service.h"
#include "api/request_signing.h"
#include "api/server_time.h"
#include "api/session_fence.h"

namespace bw {

qint64 ApiClientHooks::currentGeneration() const
{
    return sessionFence().authGeneration();
}

bool ApiClientHooks::isStale(qint64 generation, bool requiresAuth) const
{
    return sessionFence().isStaleForAuth(requiresAuth, generation);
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
    (void)request;
    if (meta.endpointCatalog && meta.endpointCatalog->hasSiteLinks())
        endpointService().updateFromServer(*meta.endpointCatalog);
    if (meta.dlCatalog)
        dlEndpointResolver().saveDlCatalog(*meta.dlCatalog);
    // The clock-skew resend signs with the offset adopted here.
    if (meta.serverTime && *meta.serverTime > 0)
        adoptServerTime(*meta.serverTime);
    co_return;
}

} // namespace bw
