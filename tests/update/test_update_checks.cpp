// The roads from a check to the dialog, against the stand-in: every caller
// with every answer of the service in one table, the manual check's texts,
// a hidden window at start-up, two quick presses, and the pushed hint's
// dispatcher.

#include "account/manual_update_check.h"
#include "l10n/message_lookup.h"
#include "support/fake_page_neighbours.h"
#include "support/fake_update_badge.h"
#include "update/update_checks.h"
#include "update/update_dialog_model.h"
#include "update/update_refresh_coordinator.h"
#include "models/state/install_gate.h"
#include "shell/auto_launch_service.h"
#include "update/post_update_notice.h"
#include "update/update_ready_banner.h"
#include "update/update_store.h"
#include "update/upgrade_result_notice.h"
#include "update_standin_fixture.h"

#include <QScopeGuard>

namespace {

using namespace bw;
using bw::test::runTask;

enum class Caller { startup, replay, manual };
enum class Server { broken, none, offer, silent, skipped };

class ChecksTest : public test::UpdateStandIn
{
protected:
    void SetUp() override
    {
        UpdateStandIn::SetUp();
        neighbours.windowVisible = [this] { return std::optional<bool>(visible); };
        neighbours.showMessage = [this](const QString &, const QString &text) { messages.append(text); };
        neighbours.showUpdateDialog = [this](const UpdateInfo &info) { dialogs.append(info.versionCode); };
        neighbours.random = [](qint64) { return 0; };
        neighbours.backgroundDownloadEnabled = [] { return false; };
    }

    UpdateChecks checks() { return UpdateChecks(service.get(), &coordinator, &neighbours); }

    // The start-up check waits 30 s on the clock before it asks.
    void runStartup()
    {
        UpdateChecks c = checks();
        QCoro::Task<> running = c.autoCheckUpdate();
        fake.advance(30000);
        runTask(std::move(running));
    }

    AppUpdateDialogHost host;
    ScopedOverride<UpdateDialogHost *> useHost{installedUpdateDialogHost(), &host};
    UpdateRefreshCoordinator coordinator{nullptr};
    UpdateCheckNeighbours neighbours;
    bool visible = true;
    QStringList messages;
    QList<qint64> dialogs;
};

TEST_F(ChecksTest, EveryCallerWithEveryAnswer)
{
    struct Case
    {
        const char *name;
        Caller caller;
        Server server;
        qint64 hintBefore;
        int requests;
        qint64 hintAfter;
        QList<qint64> dialogs;
        const char *message;
    };
    const Case cases[] = {
        {"start-up, broken reply", Caller::startup, Server::broken, 0, 1, 0, {}, nullptr},
        {"start-up, no update", Caller::startup, Server::none, 0, 1, 0, {}, nullptr},
        {"start-up, no update under a higher hint", Caller::startup, Server::none, 160, 1, 160, {}, nullptr},
        {"start-up, offer", Caller::startup, Server::offer, 0, 1, 150, {150}, nullptr},
        {"start-up, silent offer", Caller::startup, Server::silent, 0, 1, 150, {}, nullptr},
        {"start-up, skipped offer", Caller::startup, Server::skipped, 0, 1, 150, {}, nullptr},
        {"replay, broken reply", Caller::replay, Server::broken, 150, 1, 150, {}, nullptr},
        {"replay, no update keeps the higher hint", Caller::replay, Server::none, 150, 1, 150, {}, nullptr},
        {"replay, offer", Caller::replay, Server::offer, 145, 1, 150, {150}, nullptr},
        {"replay, silent offer", Caller::replay, Server::silent, 145, 1, 150, {}, nullptr},
        {"replay, skipped offer", Caller::replay, Server::skipped, 145, 1, 150, {}, nullptr},
        {"replay, hint this build has", Caller::replay, Server::offer, 140, 0, 0, {}, nullptr},
        {"manual, no update", Caller::manual, Server::none, 0, 1, 0, {}, "The current application is already the latest version"},
        {"manual, no update under a higher hint", Caller::manual, Server::none, 160, 1, 160, {}, "未发现更新的版本"},
        {"manual, offer", Caller::manual, Server::offer, 0, 1, 150, {150}, nullptr},
        {"manual, silent offer", Caller::manual, Server::silent, 0, 1, 150, {150}, nullptr},
        {"manual, skipped offer", Caller::manual, Server::skipped, 0, 1, 150, {150}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        control("DELETE", "/faults");
        renew();
        (void)prefs.remove(QString::fromLatin1(kPendingUpdateHintKey));
        host.clearShownUpdateVersion();
        messages.clear();
        dialogs.clear();
        if (c.hintBefore > 0)
            savePendingUpdateHint(QStringLiteral("urgent"), c.hintBefore);
        switch (c.server) {
        case Server::broken: breakChecks(); break;
        case Server::none: offer(130); break;
        case Server::offer: offer(150); break;
        case Server::silent: offer(150, QStringLiteral("silent")); break;
        case Server::skipped:
            offer(150);
            service->setSkippedVersionKey(QStringLiteral("1.5.0+150"));
            break;
        }
        const int before = checksAsked();
        UpdateChecks road = checks();
        if (c.caller == Caller::startup) {
            runStartup();
        } else if (c.caller == Caller::replay) {
            runTask(road.consumePendingUpdateHintIfAny());
        } else {
            const std::optional<UpdateInfo> found = runTask(road.manualCheckForUpdate());
            if (found) {
                dialogs.append(found->versionCode);
                EXPECT_EQ(host.shownUpdateVersion(), QStringLiteral("150")) << "the manual check takes the slot";
            }
        }
        EXPECT_EQ(checksAsked() - before, c.requests);
        const std::optional<PendingUpdateHint> hint = loadPendingUpdateHint();
        EXPECT_EQ(hint ? hint->versionCode : 0, c.hintAfter);
        if (c.caller == Caller::replay && hint && c.hintAfter == 150)
            EXPECT_EQ(hint->urgency, QStringLiteral("urgent")) << "the replay keeps the hint's urgency";
        // As vectors: comparing two empty QList<qint64> hands memcmp a null pointer.
        EXPECT_EQ(std::vector<qint64>(dialogs.cbegin(), dialogs.cend()),
                  std::vector<qint64>(c.dialogs.cbegin(), c.dialogs.cend()));
        EXPECT_EQ(messages, c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList());
    }
}

TEST_F(ChecksTest, AFailedManualCheckIsRaisedForTheNotice)
{
    breakChecks();
    UpdateChecks road = checks();
    const auto raised = [&]() -> QCoro::Task<bool> {
        try {
            co_await road.manualCheckForUpdate();
        } catch (const UpdateCheckError &) {
            co_return true;
        }
        co_return false;
    };
    EXPECT_TRUE(runTask(raised()));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ChecksTest, AHiddenWindowAtStartUpKeepsTheReplaySilentAndTheDialogShut)
{
    visible = false;
    offer(150);
    savePendingUpdateHint(QStringLiteral("normal"), 145);
    UpdateChecks road = checks();
    runTask(road.consumePendingUpdateHintIfAny());
    EXPECT_EQ(checksAsked(), 0);
    EXPECT_EQ(loadPendingUpdateHint()->versionCode, 145);
    runStartup();
    EXPECT_EQ(checksAsked(), 1);
    EXPECT_EQ(loadPendingUpdateHint()->versionCode, 150);
    EXPECT_TRUE(dialogs.isEmpty());
}

// The account room's check entry over this room's manual check.
class RoadHooks final : public ManualUpdateHooks
{
public:
    explicit RoadHooks(UpdateChecks road) : m_road(road) {}
    QCoro::Task<std::optional<UpdateInfo>> manualCheckForUpdate() override
    {
        co_return co_await m_road.manualCheckForUpdate();
    }
    void showUpdateDialogFlow(const UpdateInfo &info, bool) override { shown.append(info.versionCode); }
    QList<qint64> shown;

private:
    UpdateChecks m_road;
};

TEST_F(ChecksTest, TwoQuickPressesRunOneCheck)
{
    offer(150);
    test::FakePageFeedback feedback;
    RoadHooks hooks(checks());
    const ScopedOverride useHooks(installedManualUpdateHooks(), &hooks);
    QCoro::Task<> first = startManualUpdateCheck();
    QCoro::Task<> second = startManualUpdateCheck();
    runTask(std::move(second));
    runTask(std::move(first));
    EXPECT_EQ(checksAsked(), 1);
    EXPECT_EQ(hooks.shown, QList<qint64>{150});
}

// A check whose reply drips forever ends at its deadline, says why in a
// notice (a Chinese window reads the reason itself), leaves the badge marked
// failed, and the next press runs a check of its own at once.
TEST_F(ChecksTest, ADrippingCheckFailsInTimeAndTheNextPressChecksAgain)
{
    loadLocaleMessages(localeFromSetting(QStringLiteral("zh_CN")));
    const auto restoreLocale = qScopeGuard([] { resetLocaleState(); });
    control("POST", "/faults",
            {{"path", kUpdateCheckPath}, {"action", "stream"}, {"http_status", 200},
             {"headers", {{"Content-Type", "application/json"}}}, {"body", "{\"code\":0,"}, {"repeat", " "},
             {"times", 0}});
    test::FakePageFeedback feedback;
    test::FakeUpdateBadge badge;
    RoadHooks hooks(checks());
    const ScopedOverride useHooks(installedManualUpdateHooks(), &hooks);
    test::runTaskWhenQuiet(fake, startManualUpdateCheck(), 30, 60000);
    EXPECT_EQ(feedback.failures, QStringList{QStringLiteral("服务器响应超时，请稍后再试")});
    EXPECT_EQ(feedback.silences, QList<bool>{true}) << "told as a notice of its own text";
    EXPECT_FALSE(badge.manualCheckRunning());
    EXPECT_TRUE(badge.value().checkFailed);
    EXPECT_TRUE(hooks.shown.isEmpty());

    control("DELETE", "/faults");
    offer(150);
    test::runTaskWhenQuiet(fake, startManualUpdateCheck(), 30, 60000);
    EXPECT_EQ(checksAsked(), 2);
    EXPECT_EQ(hooks.shown, QList<qint64>{150});
    EXPECT_FALSE(badge.value().checkFailed);
    EXPECT_EQ(feedback.runs.size(), 2);
}

TEST_F(ChecksTest, ThePushedHintsDispatcher)
{
    struct Case
    {
        const char *name;
        const char *type;
        bool skipped;
        bool visible;
        bool slotTaken;
        DispatchOutcome outcome;
    };
    const Case cases[] = {
        {"silent", "silent", false, true, false, DispatchOutcome::suppressedSilent},
        {"skipped", "recommended", true, true, false, DispatchOutcome::suppressedSkipped},
        {"hidden window", "recommended", false, false, false, DispatchOutcome::suppressedHidden},
        {"its dialog already shows", "recommended", false, true, true, DispatchOutcome::suppressedDedup},
        {"shown", "required", false, true, false, DispatchOutcome::shown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        visible = c.visible;
        host.clearShownUpdateVersion();
        if (c.slotTaken)
            host.setShownUpdateVersion(QStringLiteral("150"));
        service->setSkippedVersionKey(c.skipped ? std::optional<QString>(QStringLiteral("1.5.0+150")) : std::nullopt);
        UpdateChecks road = checks();
        const UpdateInfo info{.version = QStringLiteral("1.5.0"), .versionCode = 150,
                              .updateType = QString::fromLatin1(c.type)};
        EXPECT_EQ(runTask(road.onHintPush(info)), c.outcome);
        EXPECT_EQ(dialogs, c.outcome == DispatchOutcome::shown ? QList<qint64>{150} : QList<qint64>());
    }
    // Once its dialog closes, the version may show again.
    host.clearShownUpdateVersion();
    UpdateChecks road = checks();
    EXPECT_TRUE(road.claimDialogSlot(150));
    EXPECT_FALSE(road.claimDialogSlot(150));
    EXPECT_TRUE(road.claimDialogSlot(0));
}

// The dialog as its openers see it: records what it was opened with.
class RecordingDialog final : public UpdateDialogHost
{
public:
    QCoro::Task<UpdateDialogResult> showUpdateDialog(UpdateInfo offer, UpdateDialogOptions options) override
    {
        opened.append({offer.versionCode, options.fromCache});
        co_return UpdateDialogResult::dismissed;
    }
    QList<std::pair<qint64, bool>> opened;
};

TEST_F(ChecksTest, TheReadyBannerWaitsForTheLocationAndInstallsFromTheCacheOrSaysWhyNot)
{
    RecordingDialog dialog;
    const ScopedOverride<UpdateDialogHost *> useDialog(installedUpdateDialogHost(), &dialog);
    InstallGate gate;
    QList<std::pair<QString, qint64>> notices;
    int probes = 0;
    UpdateReadyBannerModel::Seams seams;
    seams.service = service.get();
    seams.coordinator = &coordinator;
    seams.gate = &gate;
    seams.probeLocation = [&]() -> QCoro::Task<void> {
        ++probes;
        co_return;
    };
    seams.notify = [&](const QString &text, qint64 ms) { notices.append({text, ms}); };
    UpdateRefreshCoordinator local(service.get());
    seams.coordinator = &local;
    UpdateReadyBannerModel banner(seams);
    EXPECT_EQ(probes, 1) << "the banner starts the location probe";

    UpdateDownloader &d = service->downloader();
    d.activeVersion = 150;
    d.forceDownloadPhase(UpdateDownloadState::ready);
    EXPECT_FALSE(banner.isReadyBannerVisible()) << "the location is not known yet";
    gate.setBadLocation(true);
    EXPECT_FALSE(banner.isReadyBannerVisible());
    gate.setBadLocation(false);
    EXPECT_TRUE(banner.isReadyBannerVisible());

    // A cached offer of the ready version opens the dialog without a request.
    local.setCachedUpdateInfo(UpdateInfo{.version = QStringLiteral("1.5.0"), .versionCode = 150});
    runTask(banner.installNowFromBanner());
    EXPECT_EQ(dialog.opened, (QList<std::pair<qint64, bool>>{{150, true}}));
    EXPECT_EQ(checksAsked(), 0);
    EXPECT_FALSE(banner.busy());

    // Offline with nothing cached: the notice, and no dialog.
    local.setCachedUpdateInfo(std::nullopt);
    standIn.reset();
    runTask(banner.installNowFromBanner());
    EXPECT_EQ(dialog.opened.size(), 1);
    EXPECT_EQ(notices, (QList<std::pair<QString, qint64>>{{QStringLiteral("版本信息暂不可用,网络恢复后可安装已就绪的更新"), 3000}}));

    banner.hideThisLaunch();
    EXPECT_FALSE(banner.isReadyBannerVisible());
}

class ScriptedAutoLaunch final : public AutoLaunchService
{
public:
    QCoro::Task<std::optional<bool>> isEnabled() override
    {
        ++asked;
        co_return answer;
    }
    QCoro::Task<bool> setEnabled(bool enabled) override
    {
        set.append(enabled);
        co_return true;
    }
    std::optional<bool> answer;
    int asked = 0;
    QList<bool> set;
};

TEST(LaunchAtLogin, OffUnregistersARegisteredAppAndASilentHostChangesNothing)
{
    struct Case
    {
        const char *name;
        bool autoLaunch;
        std::optional<bool> registered;
        int asked;
        QList<bool> set;
    };
    const Case cases[] = {
        {"off while registered", false, true, 1, {false}},
        {"off and not registered", false, false, 1, {}},
        {"off with a silent host", false, std::nullopt, 1, {}},
        {"on is never touched here", true, false, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAutoLaunch host;
        host.answer = c.registered;
        runTask(syncLaunchAtLoginOff(c.autoLaunch, host));
        EXPECT_EQ(host.asked, c.asked);
        EXPECT_EQ(host.set, c.set);
    }
}

TEST(UpgradeResultNotice, ShowsAtTheTargetBuildAndClosingClearsTheRecord)
{
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs(installedPreferences(), &prefs);
    test::FakeClock fake;
    const ScopedOverride<Clock *> useClock(installedClock(), &fake);
    PostUpdateNoticeService notices;
    notices.setPackageSource([] { return PackageInfo{QStringLiteral("1.4.0"), QStringLiteral("140"), QStringLiteral("id")}; });
    notices.armPostUpdateNotice(150, QStringLiteral("1.5.0"));

    notices.setPackageSource([] { return PackageInfo{QStringLiteral("1.5.0"), QStringLiteral("150"), QStringLiteral("id")}; });
    UpgradeResultNoticeModel card(&notices);
    EXPECT_TRUE(card.shown());
    EXPECT_EQ(card.versionLine(), QStringLiteral("当前版本 1.5.0"));
    int changes = 0;
    QObject::connect(&card, &UpgradeResultNoticeModel::changed, [&] { ++changes; });
    card.dismiss();
    EXPECT_FALSE(card.shown());
    EXPECT_GE(changes, 1);
    EXPECT_FALSE(notices.getPostUpdateNotice().has_value());
}

} // namespace
