/*
 * Sends the heartbeat through the API client and hands the reply's account fields to the auth
 * service.
 */
#include "account/heartbeat_neighbours.h"

#include "account/auth_service.h"
#include "api/api_client.h"

namespace bw {

QCoro::Task<HeartbeatReply> SessionRevisionNeighbours::sendHeartbeat()
{
    const ApiEnvelope<Json> envelope = co_await apiClient().getJson(QString::fromLatin1(kHeartbeatPath), true);
    HeartbeatReply reply;
    reply.code = envelope.code;
    // Data that is missing or not an object is left out, while the code still reaches the caller.
    if (envelope.data && envelope.data->is_object())
        reply.data = *envelope.data;
    co_return reply;
}

void SessionRevisionNeighbours::applyHeartbeatUserFields(const Json &data)
{
    AuthService::instance().applyHeartbeatUserFields(data);
}

} // namespace bw
