#pragma once

// The network-detection card's check of the public address. One check is in
// effect at a time: a new one cancels the lookups of the one before, and an
// older check that ends late may still show a success with data, never clear
// what a newer one shows.

#include "api/api_http_client.h"
#include "api/public_ip_check_trigger.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bw {

class ProviderContainer;

class PublicIpChecker final : public PublicIpCheckTrigger
{
public:
    explicit PublicIpChecker(ProviderContainer &container);
    ~PublicIpChecker() override;
    PublicIpChecker(const PublicIpChecker &) = delete;
    PublicIpChecker &operator=(const PublicIpChecker &) = delete;

    // Writes networkDetectionProvider; never throws.
    QCoro::Task<> checkPublicIp();
    // Starts checkPublicIp without waiting for it.
    void startPublicIpCheck() override;

    // Milliseconds since the epoch at the start of the latest check.
    std::optional<qint64> latestStartMs() const { return m_latestStartMs; }

private:
    ProviderContainer &m_container;
    std::optional<bool> m_lastIsStart;
    std::shared_ptr<ApiCancelToken> m_token;
    std::optional<qint64> m_latestStartMs;
    // Tells checks apart that start within one millisecond.
    qint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
