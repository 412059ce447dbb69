#include "api/api_hooks.h"

#include "api/dl_endpoint_resolver.h"
#include "api/endpoint_service.h"
#include "api/server_time.h"

namespace bw {

QCoro::Task<ApiHeaders> ApiClientHooks::buildBaseHeaders(bool requiresAuth)
{
    (void)requiresAuth;
    co_return ApiHeaders{{"content-type", "application/json"}, {"X-Site", "brindlewave"}};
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
