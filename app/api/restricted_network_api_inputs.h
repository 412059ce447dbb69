#pragma once

// The restricted-network monitor's API inputs: the client API's own record of
// its last successful and last failed request (ApiClient::lastSuccessAt and
// lastFailureAt, the outcome of every exchange), and a success signal at each
// new success; the line failover's no-candidate passes once its owner hands
// them over. The environment scan keeps its defaults until its owner takes it
// over.

#include "core/restricted_network_monitor.h"

#include <functional>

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
    std::optional<qint64> lastNoCandidateAtMs() const override;

    // The failover's last no-candidate time is read through read from now on;
    // each announceNoCandidate (one per pass) emits noCandidate.
    void followNoCandidateTimes(std::function<std::optional<qint64>()> read);
    void announceNoCandidate();

    // The environment scan this monitor asks and reads from now on.
    void followEnvScan(std::function<void(const QString &reason)> scan, std::function<bool()> hasCritical)
    {
        m_envScan = std::move(scan);
        m_envCritical = std::move(hasCritical);
    }
    bool hasCriticalFinding() const override;
    void scan(const QString &reason) override;

private:
    ApiClient &m_client;
    std::function<std::optional<qint64>()> m_noCandidateAt;
    int m_successListener = -1;
    std::function<void(const QString &)> m_envScan;
    std::function<bool()> m_envCritical;
};

} // namespace bw
