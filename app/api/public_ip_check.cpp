#include "api/public_ip_check.h"

#include "api/shared_request_client.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "platform/clock.h"
#include "platform/state/provider_container.h"

namespace bw {

PublicIpChecker::PublicIpChecker(ProviderContainer &container) : m_container(container) {}

PublicIpChecker::~PublicIpChecker()
{
    *m_alive = false;
    if (m_token)
        m_token->cancel();
}

QCoro::Task<> PublicIpChecker::checkPublicIp()
{
    if (!m_container.read(initProvider))
        co_return;
    const bool isStart = m_container.read(isStartProvider);
    // Stopped now and at the previous check with an address shown: the way
    // out cannot have changed.
    if (!isStart && m_lastIsStart == false && m_container.read(networkDetectionProvider).ipInfo)
        co_return;

    m_latestStartMs = clock().nowMs();
    const qint64 generation = ++m_generation;
    if (m_token)
        m_token->cancel();
    auto token = std::make_shared<ApiCancelToken>();
    m_token = token;

    appLog(QStringLiteral("checkIp start"));
    m_container.set(networkDetectionProvider, NetworkDetectionState{true, std::nullopt});
    m_lastIsStart = isStart;

    const std::shared_ptr<bool> alive = m_alive;
    const PublicIpCheck result = co_await raceIpLookups(token);
    if (!*alive)
        co_return;
    appLog(QStringLiteral("checkIp res: ") + result.toString());
    if (m_token == token)
        m_token.reset();
    if (result.cancelled) {
        if (generation == m_generation)
            m_container.set(networkDetectionProvider, NetworkDetectionState{true, std::nullopt});
        co_return;
    }
    // No service answered: the card keeps loading.
    if (result.info)
        m_container.set(networkDetectionProvider, NetworkDetectionState{false, result.info});
}

void PublicIpChecker::startPublicIpCheck()
{
    auto running = checkPublicIp();
}

} // namespace bw
