#include "account/clean_network_settings_card.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "shell/app_shell_host.h"
#include "system_proxy/proxy_conflict_detector.h"
#include "system_proxy/settlement_flags.h"

namespace bw {

CleanNetworkSettingsHooks CleanNetworkSettingsHooks::real()
{
    CleanNetworkSettingsHooks hooks;
    hooks.probe = [](std::function<bool()> stillShown) {
        return proxyConflictDetector().probeMacosResidual(std::move(stillShown));
    };
    hooks.clean = [] { return proxyConflictDetector().cleanResidual(); };
    return hooks;
}

CleanNetworkSettingsCard::CleanNetworkSettingsCard(QObject *parent)
    : QObject(parent), m_container(installedRootContainer().current()), m_hooks(CleanNetworkSettingsHooks::real())
{
    if (m_container != nullptr)
        m_subscription = m_container->listen(systemProxyClearNeedsElevationProvider, [this](bool, bool) { emit changed(); });
}

CleanNetworkSettingsCard::CleanNetworkSettingsCard(ProviderContainer &container, CleanNetworkSettingsHooks hooks,
                                                   QObject *parent)
    : QObject(parent), m_container(&container), m_hooks(std::move(hooks))
{
    m_subscription = container.listen(systemProxyClearNeedsElevationProvider, [this](bool, bool) { emit changed(); });
}

CleanNetworkSettingsCard::~CleanNetworkSettingsCard()
{
    *m_alive = false;
}

bool CleanNetworkSettingsCard::shown() const
{
    if (m_container == nullptr || m_done)
        return false;
    return m_container->read(systemProxyClearNeedsElevationProvider) || m_confirmedClearable;
}

QCoro::Task<void> CleanNetworkSettingsCard::probeOnce()
{
    if (m_probed || m_container == nullptr || !m_hooks.probe)
        co_return;
    m_probed = true;
    // The stop's own flag already shows the card; the remembered one is
    // only looked at without it.
    if (m_container->read(systemProxyClearNeedsElevationProvider))
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    bool clearable = false;
    try {
        clearable = co_await m_hooks.probe([alive, this] { return *alive && !m_done; });
    } catch (...) {
        appLog(QStringLiteral("[macos-residual] login-card probe threw: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    if (!*alive || !clearable || m_done)
        co_return;
    m_confirmedClearable = true;
    emit changed();
}

QCoro::Task<void> CleanNetworkSettingsCard::cleanUp()
{
    if (m_busy || !shown() || !m_hooks.clean)
        co_return;
    m_busy = true;
    m_message.clear();
    emit changed();
    const std::shared_ptr<bool> alive = m_alive;
    ResidualCleanOutcome outcome = ResidualCleanOutcome::noActionNeeded;
    try {
        outcome = co_await m_hooks.clean();
    } catch (...) {
        appLog(QStringLiteral("[macos-residual] login-card cleanResidual threw: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    if (!*alive)
        co_return;
    m_busy = false;
    if (shown()) {
        switch (outcome) {
        case ResidualCleanOutcome::cleared:
            m_container->set(systemProxyClearNeedsElevationProvider, false);
            m_done = true;
            break;
        case ResidualCleanOutcome::noActionNeeded:
            m_done = true;
            break;
        case ResidualCleanOutcome::needsAdminUnresolved:
            m_message = QStringLiteral("未完成授权。网页仍打不开时，可稍后再点一次“清理网络设置”。");
            break;
        }
    }
    emit changed();
}

void CleanNetworkSettingsCard::start()
{
    (void)probeOnce();
}

void CleanNetworkSettingsCard::clean()
{
    (void)cleanUp();
}

} // namespace bw
