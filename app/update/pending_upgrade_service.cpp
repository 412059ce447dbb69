#include "update/pending_upgrade_service.h"

#include "models/records/app_log.h"

namespace bw {

void PendingUpgradeService::setOutcome(UpdateOutcomeMarker outcome)
{
    if (outcome == m_outcome)
        return;
    m_outcome = std::move(outcome);
    emit outcomeChanged();
}

void PendingUpgradeService::resetOutcome()
{
    setOutcome(UpdateOutcomeMarker{});
    if (m_hidden) {
        m_hidden = false;
        emit hiddenChanged();
    }
}

void PendingUpgradeService::hideForThisLaunch()
{
    if (m_hidden)
        return;
    m_hidden = true;
    emit hiddenChanged();
}

QCoro::Task<std::optional<UpdateInfo>> PendingUpgradeService::forceCheck()
{
    appLog(QStringLiteral("[update] forced check — no self-update attached"));
    co_return std::nullopt;
}

std::optional<UpdateInfo> PendingUpgradeService::cachedOffer() const { return std::nullopt; }

QCoro::Task<bool> PendingUpgradeService::openFallbackPage(UpdateInfo offer)
{
    appLog(QStringLiteral("[update] download page for ") + offer.version + QStringLiteral(" — no self-update attached"));
    co_return false;
}

QCoro::Task<> PendingUpgradeService::checkForUpdatesAction()
{
    appLog(QStringLiteral("[update] check for updates — no self-update attached"));
    co_return;
}

PendingUpgradeService &pendingUpgradeService()
{
    static PendingUpgradeService fallback;
    return installedPendingUpgradeService().currentOr(fallback);
}

} // namespace bw
