// The local-data trouble screen in a real (offscreen) window over the notice
// overlay, opened the way the start gate's help button opens it: its rows and
// notes per kind, its buttons with their enablement, the copy notices and the
// re-download.
//
// With BW_SCREENSHOT_DIR set, pictures of the four kinds are saved there.

#include "models/state/global_state.h"
#include "models/values/enum_text.h"
#include "shell/app_shell_host.h"
#include "shell/message_host_qml.h"
#include "shell/start_gate.h"
#include "shell/start_gate_error.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "update/local_rescue_help.h"
#include "update/update_qml.h"
#include "support/build_paths.h"

#include <stdexcept>

namespace bw {
namespace {

using test::waitUntil;
using K = LocalRescueHelpReason;

// The smallest window that can show the dialog: the overlay fills it. The Brindlewave import is
// looked up in the module directory given to the QmlWindow below.
const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 480; height: 720; visible: true
        NoticeOverlay { anchors.fill: parent }
    }
)";

// Replaces the real folder, clipboard, notice and download actions, so the tests click real
// buttons without touching the desktop.
class RecordingRescueActions final : public LocalRescueHelpActions
{
public:
    bool openPath(const QString &path) override
    {
        opened.append(path);
        return true;
    }
    bool copyText(const QString &text) override
    {
        // Recorded before the throw and the answer, so a copy that fails in either way still
        // counts as an attempt.
        copied.append(text);
        if (copyThrows)
            throw std::runtime_error("pasteboard gone");
        return copyAccepted;
    }
    void notify(const QString &text, qint64 durationMs) override { notices.append({text, durationMs}); }
    void startRecoveryDownload() override { ++downloads; }

    QStringList opened;
    QStringList copied;
    bool copyAccepted = true;
    bool copyThrows = false;
    QList<std::pair<QString, qint64>> notices;
    int downloads = 0;
};

// Each test gets its own window and recorder. open() and close() belong in pairs: the task kept in
// showing ends only once the dialog has been closed.
class LocalRescueHelpQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The QML types have to be registered before load(), because the window's source names
        // them.
        registerMessageHostQmlType();
        registerUpdateQmlTypes();
        globalState().setNavigator(&navigator);
        ASSERT_TRUE(w.load(QString::fromLatin1(kWindow)));
    }
    void TearDown() override
    {
        // The window goes first, so nothing in it runs on after the navigator is cleared. The
        // global pointer is then reset because the navigator dies with the fixture.
        w.window.reset();
        globalState().setNavigator(nullptr);
    }
    // Opens the screen with that data and waits until it is up.
    void open(K kind, const QString &installDir, const QString &dataDir)
    {
        StartupTroubleshootData data;
        data.kind = kind;
        data.installDirectory = installDir;
        data.dataDirectory = dataDir;
        closed = false;
        // Keeps the running dialog's task alive across the test. A second open() replaces the task
        // of the first, which close() has seen finish by then.
        showing.emplace(showAndMark(data));
        ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("localRescueClose")); }));
        w.frame();
    }
    // Takes the data by value so that it lives in the coroutine's own frame while the dialog is
    // up; closed turns true only after the awaited dialog has returned.
    QCoro::Task<void> showAndMark(StartupTroubleshootData data)
    {
        co_await showLocalRescueHelpDialog(std::move(data));
        closed = true;
    }
    void close()
    {
        ASSERT_TRUE(w.click(QStringLiteral("localRescueClose")));
        // The overlay destroys a closed dialog once it has faded out.
        ASSERT_TRUE(waitUntil([&] { return closed && !w.item(QStringLiteral("localRescueClose")); }));
    }
    // These two read straight from the item, so the name must exist in the open dialog; w.shown()
    // is the call for something that may be hidden.
    bool enabled(const char *name) const { return w.item(QString::fromLatin1(name))->isEnabled(); }
    QString text(const char *name) const { return w.item(QString::fromLatin1(name))->property("text").toString(); }

    test::TempAppRoot root;
    QObject navigator;
    RecordingRescueActions actions;
    // Declared after actions, so the override is undone before the recorder it points to is
    // destroyed.
    ScopedOverride<LocalRescueHelpActions *> useActions{installedLocalRescueHelpActions(), &actions};
    test::QmlWindow w{bw::test::qmlModuleDir()};
    std::optional<QCoro::Task<void>> showing;
    bool closed = false;
};

// Walks through the kinds in one window. For transportLoopbackBlocked the three folder buttons and
// the re-download are hidden, yet the two folder rows still hold their text, which text() reads
// without asking whether they are visible.
TEST_F(LocalRescueHelpQmlTest, EachKindShowsItsNoteAndItsButtons)
{
    struct Case
    {
        K kind;
        bool folders;
        bool note;
        bool redownload;
    };
    const Case cases[] = {
        {K::startupCoreFailure, true, false, true},
        {K::localDataWriteFailure, true, true, false},
        {K::localConfigUnknown, true, true, false},
        {K::transportLoopbackBlocked, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(memberNameText(c.kind).toStdString());
        open(c.kind, QStringLiteral("/Applications/Brindlewave.app/Contents/MacOS"), QStringLiteral("/Users/u/data"));
        EXPECT_EQ(text("localRescueTitle"), "帮 Brindlewave 恢复正常");
        EXPECT_EQ(text("localRescueInstallDirRow"), "/Applications/Brindlewave.app/Contents/MacOS");
        EXPECT_EQ(text("localRescueDataDirRow"), "/Users/u/data");
        EXPECT_EQ(w.shown(QStringLiteral("localRescueResetNote")), c.note);
        EXPECT_TRUE(w.shown(QStringLiteral("localRescueRestartTip")));
        for (const char *button : {"localRescueOpenInstallDir", "localRescueOpenDataDir", "localRescueCopyDataDir"}) {
            EXPECT_EQ(w.shown(QString::fromLatin1(button)), c.folders) << button;
            // Enablement is checked only where the buttons are shown.
            if (c.folders)
                EXPECT_TRUE(enabled(button)) << button;
        }
        EXPECT_EQ(w.shown(QStringLiteral("localRescueRedownload")), c.redownload);
        w.saveShot(QStringLiteral("local-rescue-help-%1.png").arg(memberNameText(c.kind)));
        close();
    }
}

// An empty path means an unknown folder. With /opt/app and no data folder, opening the install
// folder stays possible while both data buttons are off, so each button follows its own path.
TEST_F(LocalRescueHelpQmlTest, UnknownFoldersReadAsUnrecognisedAndTheirButtonsAreDisabled)
{
    open(K::localDataWriteFailure, QString(), QString());
    EXPECT_EQ(text("localRescueInstallDirRow"), "<未识别>");
    EXPECT_EQ(text("localRescueDataDirRow"), "<未识别>");
    for (const char *button : {"localRescueOpenInstallDir", "localRescueOpenDataDir", "localRescueCopyDataDir"})
        EXPECT_FALSE(enabled(button)) << button;
    close();
    open(K::localConfigUnknown, QStringLiteral("/opt/app"), QString());
    EXPECT_TRUE(enabled("localRescueOpenInstallDir"));
    EXPECT_FALSE(enabled("localRescueOpenDataDir"));
    EXPECT_FALSE(enabled("localRescueCopyDataDir"));
    close();
}

TEST_F(LocalRescueHelpQmlTest, TheButtonsOpenCopyAndStartTheDownloadWithTheirNotices)
{
    open(K::startupCoreFailure, QStringLiteral("/opt/app"), QStringLiteral("/Users/u/data"));
    ASSERT_TRUE(w.click(QStringLiteral("localRescueOpenInstallDir")));
    // Each click is waited for before the next one, which makes the order of the recorded paths
    // the order of the clicks.
    ASSERT_TRUE(waitUntil([&] { return actions.opened.size() == 1; }));
    ASSERT_TRUE(w.click(QStringLiteral("localRescueOpenDataDir")));
    ASSERT_TRUE(waitUntil([&] { return actions.opened.size() == 2; }));
    EXPECT_EQ(actions.opened, (QStringList{"/opt/app", "/Users/u/data"}));

    ASSERT_TRUE(w.click(QStringLiteral("localRescueCopyDataDir")));
    ASSERT_TRUE(waitUntil([&] { return actions.notices.size() == 1; }));
    actions.copyAccepted = false;
    ASSERT_TRUE(w.click(QStringLiteral("localRescueCopyDataDir")));
    ASSERT_TRUE(waitUntil([&] { return actions.notices.size() == 2; }));
    // copyAccepted is still false here, but the fake throws before it would return it, so this
    // third click tests the exception alone.
    actions.copyThrows = true;
    ASSERT_TRUE(w.click(QStringLiteral("localRescueCopyDataDir")));
    ASSERT_TRUE(waitUntil([&] { return actions.notices.size() == 3; }));
    EXPECT_EQ(actions.copied, (QStringList{"/Users/u/data", "/Users/u/data", "/Users/u/data"}));
    using Notice = std::pair<QString, qint64>;
    // A refused and a throwing copy look the same to the user, and their notice stays up longer
    // than the one for success, 3000 ms against 2000 ms.
    EXPECT_EQ(actions.notices, (QList<Notice>{{"已复制数据目录路径", 2000},
                                              {"复制失败,请手动选中上方路径复制", 3000},
                                              {"复制失败,请手动选中上方路径复制", 3000}}));

    ASSERT_TRUE(w.click(QStringLiteral("localRescueRedownload")));
    ASSERT_TRUE(waitUntil([&] { return actions.downloads == 1; }));
    EXPECT_TRUE(w.shown(QStringLiteral("localRescueClose"))) << "the download does not close the screen";
    close();
}

// Follows the way from the host's help action through the gate to the installed opener, with the
// real dialog at its end.
TEST_F(LocalRescueHelpQmlTest, TheStartGatesHelpButtonOpensIt)
{
    const ScopedOverride<TroubleshootDialogOpener> useOpener(
        installedTroubleshootDialogOpener(),
        [](StartupTroubleshootData data) { return showLocalRescueHelpDialog(std::move(data)); });
    StartGate gate;
    // Declared after the gate, so the installed pointer is put back before the gate is destroyed.
    const ScopedOverride<StartGate *> useGate(installedStartGate(), &gate);
    // This error has to lead to the startupCoreFailure screen: the wait below looks for the
    // re-download button, which no other kind shows.
    gate.update([](StartGateState &s) {
        s.phase = priv::Screen::error;
        s.retryKind = priv::ErrorRetryMode::startupRelaunch;
    });
    AppShellHost host;
    host.gateErrorAction(QStringLiteral("help"));
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("localRescueRedownload")); }));
    EXPECT_TRUE(gate.state().helpDialogInProgress);
    // The folders come from the gate's side and not from the test, so the check is only that a
    // data folder was found.
    EXPECT_NE(text("localRescueDataDirRow"), "<未识别>");
    ASSERT_TRUE(w.click(QStringLiteral("localRescueClose")));
    // Waiting for the flag to clear lets the dialog's coroutine finish while the gate and the
    // overrides it uses still exist.
    ASSERT_TRUE(waitUntil([&] { return !gate.state().helpDialogInProgress; }));
}

} // namespace
} // namespace bw
