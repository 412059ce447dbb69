// The last-upgrade card as the app composes it: the outcomes that the
// dialog's failed installs and the next start's marker reading record, and the
// card's buttons reaching the forced check against the stand-in, the app's
// update dialog and the browser.

#include "models/state/global_state.h"
#include "platform/state/provider_container.h"
#include "support/fake_process_runner.h"
#include "platform/tool_locator.h"
#include "update/pending_marker.h"
#include "update/update_dialog_model.h"
#include "update/update_ready_banner.h"
#include "update/update_refresh_coordinator.h"
#include "update/update_wiring.h"
#include "update/upgrade_outcome_banner.h"
#include "update_standin_fixture.h"

#include <QFile>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

class CardsTest : public test::UpdateStandIn
{
public:
    void SetUp() override
    {
        UpdateStandIn::SetUp();
        useService.emplace(installedUpdateService(), service.get());
        coordinator = std::make_unique<UpdateRefreshCoordinator>(service.get());
        useCoordinator.emplace(installedUpdateRefreshCoordinator(), coordinator.get());
        // The app's own composition: its upgrade service and dialog host.
        static ProviderContainer container;
        static const bool composed = (installSelfUpdate(container, [](const UpdateInfo &) {}), true);
        (void)composed;
        entries.checkForUpdatesAction = [this] { ++accountChecks; };
        useEntries.emplace(installedUpdateEntryNeighbours(), &entries);
        // The window's dialog layer: answers the dialog as the user does.
        globalState().setNavigator(&context);
        runner->setHandler([](const ProcessRequest &) { return test::FakeProcessReply::ok(); });
        QObject::connect(&globalState(), &GlobalState::appDialogRequested, &context,
                         [this](int id, const QString &name, const QVariantMap &properties) {
                             auto *model = qobject_cast<UpdateDialogModel *>(
                                 properties.value(QStringLiteral("model")).value<QObject *>());
                             dialogs.append(name + QLatin1Char(' ') + (model ? model->title() : QString()));
                             globalState().answerAppDialog(id, dialogAnswer);
                         });
        pendingUpgradeService().resetUpgradeOutcome();
        clearInappFailureCount();
    }
    void TearDown() override
    {
        pendingUpgradeService().resetUpgradeOutcome();
        globalState().setNavigator(nullptr);
        UpdateStandIn::TearDown();
    }

    // What the root script leaves for the next start to read.
    MarkerEnding consume(const QByteArray &marker)
    {
        const QString path = root.file(QStringLiteral("macos_pending_update.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(marker);
        file.close();
        EXPECT_TRUE(prefs.setString(QString::fromLatin1(kPendingMarkerPathKey), path));
        MarkerConsumerNeighbours running;
        running.packageInfo = [] {
            return std::optional<PackageInfo>(PackageInfo{QStringLiteral("1.4.0"), QStringLiteral("140"), QStringLiteral("bw")});
        };
        running.isCoreAuthorized = []() -> QCoro::Task<bool> { co_return true; };
        return runTask(consumePendingMarker({}, running));
    }

    // An in-app install of 1.5.0+150 that fails, through the dialog's own
    // recording of it.
    void failInstall()
    {
        UpdateDialogSeams seams;
        seams.launchInstaller = [](UpdateInfo) -> QCoro::Task<bool> { co_return false; };
        seams.installFailureText = [] { return std::optional<QString>(QStringLiteral("cp -R from DMG failed")); };
        seams.lastInstallResult = [] { return std::optional<MacOSUpdateResult>(MacOSUpdateResult::helperLaunchAborted); };
        UpdateDialogModel dialog(UpdateInfo{.version = QStringLiteral("1.5.0"), .versionCode = 150}, false,
                                 service.get(), seams);
        dialog.open();
        runTask(dialog.install());
    }

    // Taps a button and waits for its action to end.
    void tap(UpgradeOutcomeBannerModel &card, bool primary)
    {
        primary ? card.tapPrimary() : card.tapSecondary();
        ASSERT_TRUE(waitUntil([&] { return !card.busy(); }));
    }

    std::optional<ScopedOverride<UpdateService *>> useService;
    std::unique_ptr<UpdateRefreshCoordinator> coordinator;
    std::optional<ScopedOverride<UpdateRefreshCoordinator *>> useCoordinator;
    UpdateEntryNeighbours entries;
    std::optional<ScopedOverride<UpdateEntryNeighbours *>> useEntries;
    test::ScopedFakeProcessRunner runner;
    QObject context;
    QString dialogAnswer;
    QStringList dialogs;
    int accountChecks = 0;
};

TEST_F(CardsTest, EachRecordedOutcomeShowsItsLayoutAndItsButtonsReachTheCheckTheDialogAndThePage)
{
    offer(150);
    struct Case
    {
        const char *name;
        std::function<void(CardsTest &)> arrange;
        const char *title;
        const char *primary;
        bool primaryIsRetry;
    };
    const Case cases[] = {
        {"a failed install", [](CardsTest &t) { t.failInstall(); }, "上次升级未完成", "立即重试", true},
        {"a script that reported success for another build",
         [](CardsTest &t) {
             EXPECT_EQ(t.consume(R"({"status":"ok","err":"","expected_version":"1.5.0","expected_build":150})"),
                       MarkerEnding::stale);
         },
         "上次升级似乎未生效", "重新升级", true},
        {"two failed installs of one build",
         [](CardsTest &t) {
             t.failInstall();
             t.failInstall();
         },
         "已多次升级失败", "手动下载", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pendingUpgradeService().resetUpgradeOutcome();
        clearInappFailureCount();
        c.arrange(*this);
        UpgradeOutcomeBannerModel card;
        ASSERT_TRUE(card.shown());
        EXPECT_EQ(card.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(card.primaryLabel(), QString::fromUtf8(c.primary));
        ASSERT_EQ(card.primaryIsRetry(), c.primaryIsRetry);

        // The retry: a forced check asks the stand-in, the app's dialog opens
        // on its offer, and a recheck from it runs the account room's check.
        dialogs.clear();
        accountChecks = 0;
        dialogAnswer = QStringLiteral("recheck");
        const int before = checksAsked();
        tap(card, c.primaryIsRetry);
        EXPECT_EQ(checksAsked() - before, 1);
        EXPECT_EQ(dialogs, QStringList{QStringLiteral("UpdateDialog 发现新版本 1.5.0+150")});
        EXPECT_EQ(accountChecks, 1);

        // The download by hand: a fresh check, then the offer's page in the
        // browser.
        runner->clearCalls();
        tap(card, !c.primaryIsRetry);
        EXPECT_EQ(checksAsked() - before, 2);
        const QList<QStringList> opened = runner->callsTo(toolPath(Tool::Open));
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened.first(), QStringList{QStringLiteral("https://brindlewave.test/download")});
        EXPECT_EQ(dialogs.size(), 1);
    }
}

} // namespace
