#pragma once

// The restricted-network monitor's API inputs: the client API's own record of
// its last successful and last failed request (ApiClient::lastSuccessAt and
// lastFailureAt, the outcome of every exchange), and a success signal at each
// new success. The failover's no-candidate passes and the environment scan
// keep their defaults until their owners take them over.

#include "core/restricted_network_monitor.h"

namespace bw {

class ApiClient;

class ApiRestrictedNetworkInputs final : public RestrictedNetworkInputs
{
    Q_OBJECT

public:
    // client must outlive this.
    explicit ApiRestrictedNetworkInputs(ApiClient &client);
    ~ApiRestrictedNetworkInputs() override;

    std::optional<qint64> lastApiSuccessAtMs() const override;
    std::optional<qint64> lastApiFailureAtMs() const override;

private:
    ApiClient &m_client;
    int m_successListener = -1;
};

} // namespace bw
