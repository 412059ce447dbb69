// The upgrade banner over a stand-in of the self-update: what it shows for
// each outcome, hiding for this launch, and its two actions with their snack
// bars, busy state and the banner leaving its page mid-action.

#include "models/state/update_dialog_host.h"
#include "platform/one_shot.h"
#include "support/run_task.h"
#include "update/upgrade_outcome_banner.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace bw {
namespace {

// Plays the self-update service for the banner. An empty `fresh` acts as a check that found no
// network, `cached` is the offer to fall back on, and the counters and `opened` show which calls
// the banner made. The outcome itself is set through the base class.
class ScriptedUpgradeService final : public PendingUpgradeService
{
public:
    QCoro::Task<std::optional<UpdateInfo>> forceCheck() override
    {
        // Counted before the gate, so a test can see that a check has begun while it is still
        // held.
        ++checks;
        if (checkGate) {
            // The coroutine waits on a copy while the test completes the member, so both must
            // share one completion. Without a gate the check runs straight through.
            auto gate = *checkGate;
            co_await gate;
        }
        co_return fresh;
    }
    std::optional<UpdateInfo> cachedOffer() const override { return cached; }
    QCoro::Task<bool> openFallbackPage(UpdateInfo offer) override
    {
        opened.append(offer.version);
        co_return opens;
    }
    QCoro::Task<> checkForUpdatesAction() override
    {
        ++checkActions;
        co_return;
    }

    std::optional<OneShot<bool>> checkGate;
    std::optional<UpdateInfo> fresh;
    std::optional<UpdateInfo> cached;
    bool opens = true;
    int checks = 0;
    int checkActions = 0;
    QStringList opened;
};

class ScriptedDialog final : public UpdateDialogHost
{
public:
    QCoro::Task<UpdateDialogResult> showUpdateDialog(UpdateInfo offer, UpdateDialogOptions options) override
    {
        // Notes how the dialog was asked for, then answers at once with `result`, so a retry does
        // not wait for a user.
        shown.append({offer.version, options.dismissible, options.fromCache});
        co_return result;
    }
    struct Shown
    {
        QString version;
        bool dismissible;
        bool fromCache;
        bool operator==(const Shown &) const = default;
    };
    UpdateDialogResult result = UpdateDialogResult::dismissed;
    QList<Shown> shown;
};

const UpdateInfo kOffer{.version = QStringLiteral("2.1.0"), .updateType = QStringLiteral("optional")};
// The version differs from that of kOffer, so the recorded version alone tells which offer was
// used.
const UpdateInfo kCachedOffer{.version = QStringLiteral("2.0.9"), .updateType = QStringLiteral("optional")};

UpdateOutcomeMarker marker(PendingUpgradeStatus status, QString version = {}, int count = 0, int purge = 0)
{
    return UpdateOutcomeMarker{status, std::move(version), count, purge};
}

TEST(UpgradeBannerContent, EachOutcomeShowsItsOwnTextsAndButtons)
{
    using S = PendingUpgradeStatus;
    using A = UpgradeBannerAction;
    // The status decides first: with no outcome there is no banner, even when a version, a failure
    // count of 3 and 5 purges are given.
    for (const bool hidden : {false, true})
        for (const int purge : {0, 5})
            EXPECT_EQ(upgradeBannerContent(marker(S::none, "2.0", 3, purge), hidden), std::nullopt);
    EXPECT_EQ(upgradeBannerContent(marker(S::failedOnce, "2.0"), true), std::nullopt);

    const auto failed = upgradeBannerContent(marker(S::failedOnce), false);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->title, "上次升级未完成");
    // An empty version is replaced by the words for "new version", so the sentence still reads as
    // a whole.
    EXPECT_EQ(failed->detail, "版本 新版本 仍未安装，可立即重试");
    EXPECT_FALSE(failed->emphasised);
    EXPECT_EQ(failed->primary, (UpgradeBannerButton{"立即重试", A::retry}));
    EXPECT_EQ(failed->secondary, (UpgradeBannerButton{"手动下载", A::manualDownload}));
    EXPECT_EQ(upgradeBannerContent(marker(S::failedOnce, "2.1.0"), false)->detail, "版本 2.1.0 仍未安装，可立即重试");

    // Once the breaker has tripped the two buttons change places: the manual download becomes
    // primary and the retry secondary. The failure count, here 4, goes into the detail text.
    const auto tripped = upgradeBannerContent(marker(S::breakerTripped, "2.1.0", 4), false);
    ASSERT_TRUE(tripped);
    EXPECT_EQ(tripped->title, "已多次升级失败");
    EXPECT_EQ(tripped->detail, "本机自动升级已连续失败 4 次，建议改用浏览器手动下载");
    EXPECT_TRUE(tripped->emphasised);
    EXPECT_EQ(tripped->primary, (UpgradeBannerButton{"手动下载", A::manualDownload}));
    EXPECT_EQ(tripped->secondary, (UpgradeBannerButton{"再试一次", A::retry}));

    const auto stale = upgradeBannerContent(marker(S::staleMarker), false);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->title, "上次升级似乎未生效");
    EXPECT_EQ(stale->detail, "当前仍是旧版本，可重新尝试升级");
    EXPECT_EQ(stale->primary, (UpgradeBannerButton{"重新升级", A::retry}));

    // The purge line starts at three attempts: 2 shows none and 3 does.
    const std::pair<int, bool> purges[] = {{0, false}, {2, false}, {3, true}, {7, true}};
    for (const auto &[attempts, line] : purges)
        EXPECT_EQ(upgradeBannerContent(marker(S::staleMarker, {}, 0, attempts), false)->purgeLine.has_value(), line)
            << attempts;
}

class UpgradeBannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The outcome is in place before the banner is built, so each test begins with a visible
        // card whose primary button is the retry and whose secondary is the manual download.
        service.setOutcome(marker(PendingUpgradeStatus::failedOnce, "2.1.0"));
        banner = std::make_unique<UpgradeOutcomeBannerModel>();
        QObject::connect(banner.get(), &UpgradeOutcomeBannerModel::snackBarRequested,
                         [this](const QString &text, int ms) { snacks.append({text, ms}); });
    }
    // Runs an action to its end.
    void tapAndFinish(bool primary)
    {
        primary ? banner->tapPrimary() : banner->tapSecondary();
        // A tap returns while its action may still be running; the end of busy() marks that the
        // action is over.
        ASSERT_TRUE(test::waitUntil([&] { return !banner->busy(); }));
    }

    ScriptedUpgradeService service;
    ScriptedDialog dialog;
    // Declared after the fakes and before the banner. Members are destroyed in reverse order, so
    // the banner goes first, then the overrides, and the fakes last.
    const ScopedOverride<PendingUpgradeService *> useService{installedPendingUpgradeService(), &service};
    const ScopedOverride<UpdateDialogHost *> useDialog{installedUpdateDialogHost(), &dialog};
    std::unique_ptr<UpgradeOutcomeBannerModel> banner;
    QList<std::pair<QString, int>> snacks;
};

TEST_F(UpgradeBannerTest, HiddenForThisLaunchStaysHiddenUntilAReset)
{
    EXPECT_TRUE(banner->shown());
    banner->hideForThisLaunch();
    EXPECT_FALSE(banner->shown());
    // Hiding applies to the launch and not to one outcome, so even the more serious breaker state
    // does not bring the banner back. Only the reset below lifts it.
    service.setOutcome(marker(PendingUpgradeStatus::breakerTripped, "2.1.0", 2));
    EXPECT_FALSE(banner->shown()) << "a later outcome of this launch stays hidden";
    service.resetOutcome();
    service.setOutcome(marker(PendingUpgradeStatus::staleMarker));
    EXPECT_TRUE(banner->shown());
    EXPECT_EQ(banner->title(), "上次升级似乎未生效");
}

TEST_F(UpgradeBannerTest, WhileAnActionRunsTheBannerIsBusyAndTakesNoSecondTap)
{
    service.fresh = kOffer;
    // The gate holds forceCheck(), which keeps the first action open while the other taps arrive.
    service.checkGate = OneShot<bool>();
    banner->tapSecondary();
    EXPECT_TRUE(banner->busy());
    banner->tapPrimary();
    banner->tapSecondary();
    EXPECT_EQ(service.checks, 1);
    service.checkGate->complete(true);
    ASSERT_TRUE(test::waitUntil([&] { return !banner->busy(); }));
    // Only the first tap took effect. The empty dialog list shows that the tap on the retry was
    // dropped, not queued to run after the download.
    EXPECT_EQ(service.opened, QStringList{"2.1.0"});
    EXPECT_TRUE(dialog.shown.isEmpty());
    EXPECT_TRUE(snacks.isEmpty()) << "a fresh offer's page opening says nothing";
}

TEST_F(UpgradeBannerTest, OfflineTheCachedOfferIsUsedAndSaidSo)
{
    // `fresh` stays empty, so the check brings nothing and the banner turns to the cached offer,
    // with a notice that lasts 4 seconds.
    service.cached = kCachedOffer;
    tapAndFinish(false);
    EXPECT_EQ(service.opened, QStringList{"2.0.9"});
    using Snacks = QList<std::pair<QString, int>>;
    EXPECT_EQ(snacks, (Snacks{{"当前网络不通，已用本地缓存的下载地址，建议联网后再试一次以获取最新版本", 4000}}));

    // The retry uses the same fallback. The dialog is told that its offer is from the cache, and
    // it stays dismissible because the update type is "optional".
    tapAndFinish(true);
    EXPECT_EQ(dialog.shown, (QList<ScriptedDialog::Shown>{{"2.0.9", true, true}}));
}

TEST_F(UpgradeBannerTest, FailuresSayWhatWentWrongForThreeSeconds)
{
    using Snacks = QList<std::pair<QString, int>>;
    // Neither a fresh nor a cached offer exists, so the retry ends with a message and opens no
    // dialog.
    tapAndFinish(true);
    EXPECT_EQ(snacks, (Snacks{{"网络不可用，请检查后重试", 3000}}));
    EXPECT_TRUE(dialog.shown.isEmpty());

    snacks.clear();
    service.fresh = kOffer;
    // The offer itself is fresh here; opening its page is the step that fails, and it has a
    // message of its own.
    service.opens = false;
    tapAndFinish(false);
    EXPECT_EQ(snacks, (Snacks{{"打开下载页失败，请稍后重试", 3000}}));
}

TEST_F(UpgradeBannerTest, RetryShowsTheDialogAndRechecksOnlyWhenAsked)
{
    struct Case
    {
        const char *type;
        UpdateDialogResult result;
        bool dismissible;
        int checkActions;
    };
    // The update type sets whether the dialog can be dismissed, and the dialog's result sets
    // whether another check runs. "required" gives false, and "recheck" leads to exactly one call
    // of checkForUpdatesAction().
    const Case cases[] = {{"optional", UpdateDialogResult::dismissed, true, 0},
                          {"required", UpdateDialogResult::recheck, false, 1}};
    for (const Case &c : cases) {
        service.fresh = UpdateInfo{.version = QStringLiteral("3.0.0"), .updateType = QString::fromLatin1(c.type)};
        service.checkActions = 0;
        dialog.shown.clear();
        dialog.result = c.result;
        tapAndFinish(true);
        EXPECT_EQ(dialog.shown, (QList<ScriptedDialog::Shown>{{"3.0.0", c.dismissible, false}})) << c.type;
        EXPECT_EQ(service.checkActions, c.checkActions) << c.type;
    }
}

TEST_F(UpgradeBannerTest, ABannerLeavingItsPageMidCheckDoesNothingMore)
{
    service.fresh = kOffer;
    service.checkGate = OneShot<bool>();
    banner->tapPrimary();
    // The banner is destroyed while its check is still held, so the action resumes with no banner
    // to return to.
    banner.reset();
    service.checkGate->complete(true);
    // Lets queued events run before the lists are read; otherwise they could be empty merely
    // because the resumed action had not had its turn.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.shown.isEmpty());
    EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(UpgradeBannerTest, HidingOrAResetMidActionStillFinishesIt)
{
    service.fresh = kOffer;
    service.checkGate = OneShot<bool>();
    banner->tapPrimary();
    // Unlike a destroyed banner, a hidden one still exists, so the action under way goes on and
    // opens its dialog once, even after the outcome is reset.
    banner->hideForThisLaunch();
    service.resetOutcome();
    service.checkGate->complete(true);
    ASSERT_TRUE(test::waitUntil([&] { return !banner->busy(); }));
    EXPECT_EQ(dialog.shown.size(), 1);
}

} // namespace
} // namespace bw
