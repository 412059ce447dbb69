#include "pages/dashboard/connect_hero.h"

#include "core/core_recovery_view.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "system_proxy/settlement_flags.h"

#include <QPointer>

namespace bw {
namespace {

class AbsentRunSwitch final : public RunSwitch
{
public:
    QCoro::Task<> updateStatus(bool wantRunning) override
    {
        appLog(QStringLiteral("[start-gate] no controller attached; ignored ") +
                   (wantRunning ? QStringLiteral("start") : QStringLiteral("stop")),
               LogLevel::warning);
        co_return;
    }
};

} // namespace

RunSwitch &runSwitch()
{
    static AbsentRunSwitch absent;
    return installedRunSwitch().currentOr(absent);
}

ProviderConnectHero::ProviderConnectHero(ProviderContainer &container, QObject *parent)
    : ConnectHero(parent), m_container(container), m_desiredRunning(container.read(isStartProvider))
{
    auto rebuild = [this](auto, auto) { emit changed(); };
    m_subscriptions.push_back(m_container.listen(isStartProvider, [this](bool, bool running) {
        if (running != m_desiredRunning) {
            m_desiredRunning = running;
            m_pulsing = false;
        }
        emit changed();
    }));
    m_subscriptions.push_back(m_container.listen(coreStatusProvider, rebuild));
    m_subscriptions.push_back(m_container.listen(initProvider, rebuild));
    m_subscriptions.push_back(m_container.listen(applyPreparingProvider, rebuild));
    m_subscriptions.push_back(m_container.listen(systemProxyUnconfirmedProvider, rebuild));
    m_subscriptions.push_back(m_container.listen(realTunEnableProvider, rebuild));
    m_subscriptions.push_back(m_container.listen(startControlRunStateProvider, rebuild));
    connect(&coreRecoveryView(), &CoreRecoveryView::changed, this, &ConnectHero::changed);
}

ConnectButtonStatus ProviderConnectHero::status() const
{
    const CoreStatus core = m_container.read(coreStatusProvider);
    const bool running = m_container.read(isStartProvider);
    return connectButtonState(core == CoreStatus::connecting, core, m_container.read(applyPreparingProvider),
                              m_container.read(initProvider), m_desiredRunning, running != m_desiredRunning,
                              m_container.read(systemProxyUnconfirmedProvider), coreRecoveryView().snapshot(),
                              m_container.read(realTunEnableProvider));
}

void ProviderConnectHero::tap()
{
    const HeroTapAction action =
        heroTapAction(m_container.read(coreStatusProvider), m_container.read(applyPreparingProvider),
                      m_container.read(initProvider), m_desiredRunning, coreRecoveryView().snapshot());
    if (action == HeroTapAction::suppressed)
        return;
    if (action == HeroTapAction::showRecoveryDialog) {
        appLog(QStringLiteral("[start-gate] recovery dialog not attached; tap ignored"), LogLevel::warning);
        return;
    }
    m_desiredRunning = !m_desiredRunning;
    m_pulsing = m_desiredRunning;
    emit changed();
    settle(m_desiredRunning);
}

QCoro::Task<> ProviderConnectHero::settle(bool wantRunning)
{
    const QPointer<ProviderConnectHero> self(this);
    co_await runSwitch().updateStatus(wantRunning);
    if (!self)
        co_return;
    m_desiredRunning = m_container.read(isStartProvider);
    m_pulsing = false;
    emit changed();
}

} // namespace bw
