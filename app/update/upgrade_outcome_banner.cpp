/*
 * Turns the last upgrade's outcome into banner content and runs the action behind a tapped button.
 * The model rebuilds its content whenever the service reports a new outcome or hidden state. A tap
 * starts a coroutine that asks the service for an offer, falls back to the cached one, then opens
 * the update dialog or the download page. The coroutine reaches the page only through a surface
 * object that it co-owns with the model, so the model may be destroyed while an action is
 * suspended. The surface's busy flag keeps a second tap from starting a parallel run.
 */
#include "update/upgrade_outcome_banner.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/update_dialog_host.h"

namespace bw {

namespace {

const QString kNoOfferText = QStringLiteral("网络不可用，请检查后重试");
const QString kPageFailedText = QStringLiteral("打开下载页失败，请稍后重试");
const QString kCachedPageText =
    QStringLiteral("当前网络不通，已用本地缓存的下载地址，建议联网后再试一次以获取最新版本");

// Call it only from inside a catch block: the text comes from std::current_exception(), which is
// null anywhere else.
void logFailure(const QString &what)
{
    appLog(QStringLiteral("[update] upgrade banner ") + what + QStringLiteral(" failed: ")
               + exceptionText(std::current_exception()),
           LogLevel::warning);
}

} // namespace

std::optional<UpgradeBannerContent> upgradeBannerContent(const UpdateOutcomeMarker &outcome, bool hidden)
{
    if (outcome.status == PendingUpgradeStatus::none || hidden)
        return std::nullopt;
    const UpgradeBannerButton retryNow{QStringLiteral("立即重试"), UpgradeBannerAction::retry};
    const UpgradeBannerButton download{QStringLiteral("手动下载"), UpgradeBannerAction::manualDownload};
    UpgradeBannerContent content;
    switch (outcome.status) {
    case PendingUpgradeStatus::failedOnce:
        content.title = QStringLiteral("上次升级未完成");
        // An empty version still gives a whole sentence, since 新版本 takes the number's place.
        content.detail = QStringLiteral("版本 ") + (outcome.version.isEmpty() ? QStringLiteral("新版本") : outcome.version)
                       + QStringLiteral(" 仍未安装，可立即重试");
        content.icon = QStringLiteral("pending");
        content.primary = retryNow;
        content.secondary = download;
        break;
    case PendingUpgradeStatus::breakerTripped:
        content.title = QStringLiteral("已多次升级失败");
        content.detail = QStringLiteral("本机自动升级已连续失败 ") + QString::number(outcome.count)
                       + QStringLiteral(" 次，建议改用浏览器手动下载");
        content.icon = QStringLiteral("failed");
        content.emphasised = true;
        // The two roads swap places here: after repeated failures the download leads and the retry
        // becomes the second button.
        content.primary = download;
        content.secondary = {QStringLiteral("再试一次"), UpgradeBannerAction::retry};
        break;
    case PendingUpgradeStatus::staleMarker:
        content.title = QStringLiteral("上次升级似乎未生效");
        content.detail = QStringLiteral("当前仍是旧版本，可重新尝试升级");
        content.icon = QStringLiteral("stale");
        content.primary = {QStringLiteral("重新升级"), UpgradeBannerAction::retry};
        content.secondary = download;
        break;
    case PendingUpgradeStatus::none:
        return std::nullopt;
    }
    // Independent of the status chosen above: with a threshold of 3, two purge attempts leave the
    // line unset and the third adds it.
    if (outcome.purgeAttempts >= kUpgradePurgeLineAttempts)
        content.purgeLine = QStringLiteral("/Applications 下有遗留备份目录无法自动清理，可手动拖到废纸篓");
    return content;
}

QCoro::Task<> runUpgradeBannerAction(UpgradeBannerSurface &banner, UpgradeBannerAction action)
{
    UpgradeBannerSurface *surface = &banner;
    PendingUpgradeService &service = pendingUpgradeService();
    // A QCoro task runs at once up to its first suspension, so the flag is already set when the
    // tap's call returns and the next tap is refused.
    surface->setBusy(true);
    std::optional<UpdateInfo> offer;
    try {
        offer = co_await service.forceCheck();
    } catch (...) {
        // A failed check is no offer; the cache may still have one.
        offer.reset();
    }
    // Becomes true only when the check gave nothing, by an empty answer or by throwing, and the
    // cache did have an offer. Both branches below pass that on to the user.
    bool fromCache = false;
    if (!offer) {
        offer = service.cachedOffer();
        fromCache = offer.has_value();
    }
    // The banner may have left its page during the check, so nothing may be shown from here on.
    // The same question is asked again after the later awaits.
    if (!surface->isMounted())
        co_return;
    if (!offer) {
        surface->showSnackBar(kNoOfferText, kUpgradeSnackShortMs);
        surface->setBusy(false);
        co_return;
    }
    if (action == UpgradeBannerAction::retry) {
        try {
            // The first option is false for a required update; the second tells the dialog that
            // the offer came from the cache.
            const UpdateDialogResult result = co_await updateDialogHost().showUpdateDialog(
                *offer, UpdateDialogOptions{!isRequiredUpdate(*offer), fromCache});
            if (result == UpdateDialogResult::recheck && surface->isMounted())
                co_await service.checkForUpdatesAction();
        } catch (...) {
            logFailure(QStringLiteral("retry"));
        }
    } else {
        try {
            // False and a throw end differently: false shows the failure snack bar, a throw is
            // only logged. A page opened from a cached offer gets the longer notice, 4000 ms
            // instead of 3000.
            const bool opened = co_await service.openFallbackPage(*offer);
            if (!surface->isMounted())
                co_return;
            if (!opened)
                surface->showSnackBar(kPageFailedText, kUpgradeSnackShortMs);
            else if (fromCache)
                surface->showSnackBar(kCachedPageText, kUpgradeSnackLongMs);
        } catch (...) {
            logFailure(QStringLiteral("download page"));
        }
    }
    // Reached after success and after a logged failure alike, so neither branch has to clear the
    // flag itself.
    if (surface->isMounted())
        surface->setBusy(false);
}

// State shared by the model and a running action. It can outlive the model, and its calls then
// find a null host and emit nothing.
struct UpgradeOutcomeBannerModel::Surface final : UpgradeBannerSurface
{
    // None once the banner is gone: the run then sees it removed.
    UpgradeOutcomeBannerModel *host = nullptr;
    // Starts true, so actions work before setMounted is first called.
    bool bannerMounted = true;
    bool busy = false;

    bool isMounted() const override { return host && bannerMounted; }
    void setBusy(bool value) override
    {
        if (busy == value)
            return;
        busy = value;
        if (host)
            emit host->busyChanged();
    }
    void showSnackBar(const QString &text, int durationMs) override
    {
        if (host)
            emit host->snackBarRequested(text, durationMs);
    }
};

namespace {

// Takes the shared_ptr by value so that the coroutine's frame keeps the surface alive.
// runUpgradeBannerAction holds a mere reference, which would dangle after a suspension if the
// model were the sole owner.
QCoro::Task<> runOnSurface(std::shared_ptr<UpgradeOutcomeBannerModel::Surface> surface, UpgradeBannerAction action)
{
    co_await runUpgradeBannerAction(*surface, action);
}

} // namespace

UpgradeOutcomeBannerModel::UpgradeOutcomeBannerModel(QObject *parent)
    : QObject(parent), m_service(&pendingUpgradeService()), m_surface(std::make_shared<Surface>())
{
    m_surface->host = this;
    // The signals tell only of later changes, so the constructor ends with a rebuild of its own to
    // pick up the outcome already there.
    connect(m_service, &PendingUpgradeService::outcomeChanged, this, &UpgradeOutcomeBannerModel::rebuild);
    connect(m_service, &PendingUpgradeService::hiddenChanged, this, &UpgradeOutcomeBannerModel::rebuild);
    rebuild();
}

// A suspended action sees isMounted() turn false through this and stops at its next check.
UpgradeOutcomeBannerModel::~UpgradeOutcomeBannerModel() { m_surface->host = nullptr; }

void UpgradeOutcomeBannerModel::rebuild()
{
    std::optional<UpgradeBannerContent> next = upgradeBannerContent(m_service->outcome(), m_service->hiddenForThisLaunch());
    // Both service signals lead here, and some change nothing visible, such as hiding when there
    // is no outcome. Comparing whole contents keeps changed() for real differences.
    if (next == m_content)
        return;
    m_content = std::move(next);
    emit changed();
}

bool UpgradeOutcomeBannerModel::busy() const { return m_surface->busy; }

bool UpgradeOutcomeBannerModel::mounted() const { return m_surface->bannerMounted; }

void UpgradeOutcomeBannerModel::setMounted(bool mounted)
{
    if (m_surface->bannerMounted == mounted)
        return;
    m_surface->bannerMounted = mounted;
    emit mountedChanged();
}

void UpgradeOutcomeBannerModel::hideForThisLaunch() { m_service->hideForThisLaunch(); }

void UpgradeOutcomeBannerModel::tapPrimary()
{
    if (m_content)
        run(m_content->primary.action);
}

void UpgradeOutcomeBannerModel::tapSecondary()
{
    if (m_content)
        run(m_content->secondary.action);
}

void UpgradeOutcomeBannerModel::run(UpgradeBannerAction action)
{
    // A tap during a run is dropped, not queued. Discarding the returned task does not cancel the
    // run, which continues detached with its own share of the surface.
    if (m_surface->busy)
        return;
    (void)runOnSurface(m_surface, action);
}

} // namespace bw
