#include "api/restricted_network_api_inputs.h"

#include "api/api_client.h"

namespace bw {

ApiRestrictedNetworkInputs::ApiRestrictedNetworkInputs(ApiClient &client) : m_client(client)
{
    m_successListener = m_client.lastSuccessAt().listen([this](const std::optional<qint64> &) { emit apiSuccess(); });
    followPlatformConnectivity();
}

ApiRestrictedNetworkInputs::~ApiRestrictedNetworkInputs()
{
    m_client.lastSuccessAt().unlisten(m_successListener);
}

std::optional<qint64> ApiRestrictedNetworkInputs::lastApiSuccessAtMs() const
{
    return m_client.lastSuccessAt().value();
}

std::optional<qint64> ApiRestrictedNetworkInputs::lastApiFailureAtMs() const
{
    return m_client.lastFailureAt().value();
}

std::optional<qint64> ApiRestrictedNetworkInputs::lastNoCandidateAtMs() const
{
    return m_noCandidateAt ? m_noCandidateAt() : RestrictedNetworkInputs::lastNoCandidateAtMs();
}

void ApiRestrictedNetworkInputs::followNoCandidateTimes(std::function<std::optional<qint64>()> read)
{
    m_noCandidateAt = std::move(read);
}

void ApiRestrictedNetworkInputs::announceNoCandidate() { emit noCandidate(); }

bool ApiRestrictedNetworkInputs::hasCriticalFinding() const
{
    return m_envCritical ? m_envCritical() : RestrictedNetworkInputs::hasCriticalFinding();
}

void ApiRestrictedNetworkInputs::scan(const QString &reason)
{
    if (m_envScan)
        m_envScan(reason);
    else
        RestrictedNetworkInputs::scan(reason);
}

} // namespace bw
