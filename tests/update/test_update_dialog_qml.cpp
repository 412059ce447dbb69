// The update dialog in a real (offscreen) window over the dialog overlay,
// opened through the app's dialog host: its buttons per phase by their
// objectNames, a close by "稍后提醒" with no result and by "重新检查更新"
// with recheck.
//
// With BW_SCREENSHOT_DIR set, pictures of the info, downloading, ready and
// failed phases are saved there.

#include "models/state/global_state.h"
#include "platform/preferences.h"
#include "shell/message_host_qml.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "models/state/install_gate.h"
#include "update/pending_upgrade_service.h"
#include "update/post_update_notice.h"
#include "update/update_refresh_coordinator.h"
#include "update/update_dialog_model.h"
#include "update/update_qml.h"
#include "update/update_service.h"
#include "support/build_paths.h"

#include <QQmlComponent>

namespace bw {
namespace {

using test::waitUntil;

// Loads a small window holding the notice overlay, lets AppUpdateDialogHost show the dialog in it,
// and works the result through object names and clicks. The host's call is a coroutine that stays
// pending while the dialog is up, so the fixture keeps its task and stores the result when it
// ends. Phases are forced on a real UpdateService that is also the installed one. The last two
// tests place the ready banner and the upgrade notice in the same window, built from inline QML on
// its engine.
const char *const kDialogWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 520; height: 760; visible: true
        NoticeOverlay { anchors.fill: parent }
    }
)";

// The service is declared after the preferences override and before its own, so it is created on
// the in-memory preferences and outlives its time as the installed service. The pending task comes
// after the host and the window, and so is destroyed before them.
class UpdateDialogQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both registrations come before the load, because the window's import and its overlay
        // type are resolved while the QML is being loaded.
        registerMessageHostQmlType();
        registerUpdateQmlTypes();
        globalState().setNavigator(&navigator);
        ASSERT_TRUE(w.load(QString::fromLatin1(kDialogWindow)));
    }
    void TearDown() override
    {
        // The window goes first, so no QML is left running when the navigator is withdrawn.
        w.window.reset();
        globalState().setNavigator(nullptr);
    }

    void open(const QString &type = QStringLiteral("recommended"))
    {
        // Cleared so that waitClosed() cannot take the result of an earlier dialog for this one.
        result.reset();
        UpdateInfo info{.version = QStringLiteral("1.5.0"), .versionCode = 150, .updateType = type,
                        .changelog = QStringLiteral("更快的连接\n修复若干问题"),
                        .downloadUrl = QStringLiteral("https://dl.brindlewave.test/Brindlewave-1.5.0.dmg"),
                        .fileSize = 48 * 1048576};
        // The task must outlive this function, because it ends only when the user closes the
        // dialog; the optional keeps it.
        showing.emplace(showAndKeep(info));
        // A fatal assertion in a helper returns from the helper alone, so the calling test still
        // goes on to its own checks.
        ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("updateDialogTitle")); }));
        w.frame();
    }
    // Stores the result after the host's coroutine returns, so an empty result means the dialog
    // has not finished.
    QCoro::Task<void> showAndKeep(UpdateInfo info)
    {
        result = co_await host.showUpdateDialog(std::move(info), UpdateDialogOptions{});
    }
    // The signal is sent after version, file and phase are set, so the QML bindings are refreshed
    // against the complete state.
    void download(UpdateDownloadState phase, qint64 version = 150, double progress = 0.42)
    {
        UpdateDownloader &d = service.downloader();
        d.activeVersion = version;
        if (phase == UpdateDownloadState::ready)
            d.readyFile = QStringLiteral("/tmp/none.dmg");
        d.forceDownloadPhase(phase, progress);
        emit service.changed();
        w.frame();
    }
    bool buttonShown(const char *id) const
    {
        return w.shown(QStringLiteral("updateDialogButton_") + QString::fromLatin1(id));
    }
    void click(const char *id) { ASSERT_TRUE(w.click(QStringLiteral("updateDialogButton_") + QString::fromLatin1(id))); }
    void waitClosed()
    {
        // Waits for the result and for the title item to disappear. Either one alone could hold
        // while the other half of the close is still under way.
        ASSERT_TRUE(waitUntil([&] { return result.has_value() && !w.item(QStringLiteral("updateDialogTitle")); }));
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    UpdateService service;
    ScopedOverride<UpdateService *> useService{installedUpdateService(), &service};
    AppUpdateDialogHost host;
    QObject navigator;
    test::QmlWindow w{bw::test::qmlModuleDir()};
    std::optional<QCoro::Task<void>> showing;
    std::optional<UpdateDialogResult> result;
};

// Takes one dialog through the phases and closes it from the failed one. Most checks wait first,
// because the buttons are rebuilt by the event loop after the signal.
TEST_F(UpdateDialogQmlTest, EachPhaseOffersItsButtons)
{
    open();
    EXPECT_TRUE(buttonShown("skip"));
    EXPECT_TRUE(buttonShown("remindLater"));
    EXPECT_TRUE(buttonShown("update"));
    EXPECT_TRUE(w.shown(QStringLiteral("updateDialogInAppPanel")));
    w.saveShot(QStringLiteral("update-dialog-info.png"));

    download(UpdateDownloadState::downloading);
    ASSERT_TRUE(waitUntil([&] { return buttonShown("pause"); }));
    EXPECT_TRUE(buttonShown("stop"));
    EXPECT_FALSE(buttonShown("update"));
    // The forced fraction 0.42 has to reach the label with one decimal.
    EXPECT_EQ(w.item(QStringLiteral("updateDialogPercent"))->property("text").toString(), QStringLiteral("42.0%"));
    w.saveShot(QStringLiteral("update-dialog-downloading.png"));

    download(UpdateDownloadState::ready);
    ASSERT_TRUE(waitUntil([&] { return buttonShown("install"); }));
    EXPECT_TRUE(buttonShown("installLater"));
    // Being shown is not enough: the install button stays disabled until the breaker read settles,
    // which happens after it appears.
    ASSERT_TRUE(waitUntil([&] { return w.item(QStringLiteral("updateDialogButton_install"))->isEnabled(); }));
    w.saveShot(QStringLiteral("update-dialog-ready.png"));

    download(UpdateDownloadState::downloading);
    download(UpdateDownloadState::failed);
    ASSERT_TRUE(waitUntil([&] { return buttonShown("manual"); }));
    EXPECT_TRUE(buttonShown("retry"));
    EXPECT_TRUE(buttonShown("retryLater"));
    EXPECT_TRUE(w.shown(QStringLiteral("updateDialogManualSteps")));
    w.saveShot(QStringLiteral("update-dialog-failed.png"));

    click("retryLater");
    waitClosed();
    // The result is an optional, so a dialog that had not finished would fail this comparison as
    // well.
    EXPECT_EQ(result, UpdateDialogResult::dismissed);
}

// A required offer shows no way to put it off, neither at first nor when ready. Once the
// downloader is ready with 160 instead of the offered 150, closing becomes possible.
TEST_F(UpdateDialogQmlTest, AStaleDialogClosesWithRecheck)
{
    open(QStringLiteral("required"));
    EXPECT_FALSE(buttonShown("skip"));
    EXPECT_FALSE(buttonShown("remindLater"));
    download(UpdateDownloadState::ready);
    ASSERT_TRUE(waitUntil([&] { return buttonShown("install"); }));
    EXPECT_FALSE(buttonShown("installLater"));
    download(UpdateDownloadState::ready, 160);
    ASSERT_TRUE(waitUntil([&] { return buttonShown("recheck"); }));
    EXPECT_TRUE(buttonShown("close"));
    EXPECT_TRUE(w.shown(QStringLiteral("updateDialogStaleWarning")));
    click("recheck");
    waitClosed();
    EXPECT_EQ(result, UpdateDialogResult::recheck);
}

TEST_F(UpdateDialogQmlTest, TheReadyBannerInstallsThroughTheDialogAndHides)
{
    // The overrides are locals of this test and are undone in reverse order at its end, so the
    // coordinator is withdrawn before it is destroyed.
    const ScopedOverride<UpdateDialogHost *> useHost(installedUpdateDialogHost(), &host);
    UpdateRefreshCoordinator coordinator(&service);
    const ScopedOverride<UpdateRefreshCoordinator *> useCoordinator(installedUpdateRefreshCoordinator(), &coordinator);
    // Version and code are enough here. The file is already marked ready, so neither an address
    // nor a digest is needed.
    coordinator.setCachedUpdateInfo(UpdateInfo{.version = QStringLiteral("1.5.0"), .versionCode = 150});
    download(UpdateDownloadState::ready);
    // The gate is reached through a global accessor, so the value set here outlasts the fixture;
    // the last line of the test puts it back to unknown.
    installGate().setBadLocation(false);
    QQmlComponent banner(w.engine.get());
    banner.setData("import QtQuick\nimport Brindlewave\nUpdateReadyBanner { width: 480 }", QUrl());
    // create() gives the object to the caller and returns null when the QML has errors, which the
    // next check reports with the component's text.
    std::unique_ptr<QObject> made(banner.create());
    ASSERT_TRUE(made) << banner.errorString().toStdString();
    // The visual parent makes the banner appear in the window but does not take ownership, so the
    // pointer above still deletes it.
    qobject_cast<QQuickItem *>(made.get())->setParentItem(w.window->contentItem());
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("updateReadyInstall")); }));
    w.frame();
    w.saveShot(QStringLiteral("update-ready-banner.png"));
    ASSERT_TRUE(w.click(QStringLiteral("updateReadyInstall")));
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("updateDialogTitle")); }));
    click("installLater");
    ASSERT_TRUE(waitUntil([&] { return !w.item(QStringLiteral("updateDialogTitle")); }));
    // The banner's button is usable again only after the dialog's result has come back, so this
    // waits instead of checking once.
    ASSERT_TRUE(waitUntil([&] { return w.item(QStringLiteral("updateReadyInstall"))->isEnabled(); }));
    ASSERT_TRUE(w.click(QStringLiteral("updateReadyHide")));
    EXPECT_TRUE(waitUntil([&] { return !w.shown(QStringLiteral("updateReadyInstall")); }));
    installGate().setBadLocation(std::nullopt);
}

// Arms the notice as build 140 and shows it as build 150, which is how the app meets it after a
// real upgrade.
TEST_F(UpdateDialogQmlTest, TheUpgradeResultNoticeClosesAndClearsItsRecord)
{
    PostUpdateNoticeService notices;
    const ScopedOverride<PostUpdateNoticeService *> useNotices(installedPostUpdateNoticeService(), &notices);
    notices.setPackageSource([] { return PackageInfo{QStringLiteral("1.4.0"), QStringLiteral("140"), QStringLiteral("id")}; });
    notices.armPostUpdateNotice(150, QStringLiteral("1.5.0"));
    // The running build now equals the armed target of 150, so the notice reports an upgrade that
    // arrived.
    notices.setPackageSource([] { return PackageInfo{QStringLiteral("1.5.0"), QStringLiteral("150"), QStringLiteral("id")}; });
    QQmlComponent card(w.engine.get());
    card.setData("import QtQuick\nimport Brindlewave\nUpgradeResultNotice { width: 480 }", QUrl());
    std::unique_ptr<QObject> made(card.create());
    ASSERT_TRUE(made) << card.errorString().toStdString();
    qobject_cast<QQuickItem *>(made.get())->setParentItem(w.window->contentItem());
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("upgradeResultClose")); }));
    EXPECT_EQ(w.item(QStringLiteral("upgradeResultVersion"))->property("text").toString(), QStringLiteral("当前版本 1.5.0"));
    w.frame();
    w.saveShot(QStringLiteral("upgrade-result-notice.png"));
    ASSERT_TRUE(w.click(QStringLiteral("upgradeResultClose")));
    EXPECT_TRUE(waitUntil([&] { return !w.shown(QStringLiteral("upgradeResultClose")); }));
    // Reads the record back from the service, because a card that merely hid itself would return
    // at the next start.
    EXPECT_FALSE(notices.getPostUpdateNotice().has_value());
}

} // namespace
} // namespace bw
