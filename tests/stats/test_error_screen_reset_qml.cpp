// The start gate's error screen in a real (offscreen) window over the app's
// session side and its rescue steps: "重置本地数据" asks in the common dialog,
// only "确认重置" runs the rescue, which takes the traffic samples of every
// account along with the session and ends on the login page; "前往官网"
// opens the service's account page.

#include "account/account_pages_qml.h"
#include "account/auth_service.h"
#include "account/start_gate_session.h"
#include "api/session_fence.h"
#include "api/session_tokens.h"
#include "core/core_startup_coordinator.h"
#include "models/state/global_state.h"
#include "pages/home/home_view_model.h"
#include "platform/credential_store.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/process_runner.h"
#include "platform/tool_locator.h"
#include "shell/app_shell_host.h"
#include "shell/app_shell_qml.h"
#include "shell/message_host_qml.h"
#include "shop/shop_qml.h"
#include "shell/start_gate.h"
#include "stats/traffic_rescue_steps.h"
#include "storage/db/app_database.h"
#include "support/fake_app_controller.h"
#include "support/fake_process_runner.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bw {
namespace {

using priv::Screen;

// The smallest window around the app's Main component. Main comes from the module directory given
// to the QmlWindow member, and the QML types it uses have to be registered before this text is
// loaded.
const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 900; height: 640; visible: true
        Main { anchors.fill: parent }
    }
)";

const QString kAccess = QString::fromLatin1(kAccessTokenKey);

// Brings the gate to its error screen over real session objects, with fakes or in-memory stores
// for preferences, credentials, processes and the controller. Code under test finds these objects
// through the installed slots, so each one is put in place by a ScopedOverride for the length of a
// test. SetUp() ends once the reset button can be clicked; the tests then act through clicks and
// check the gate, the tokens and the files.
class ErrorScreenResetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerMessageHostQmlType();
        registerAppShellQmlType();
        registerAccountPagesQmlTypes();
        registerHomeQmlTypes();
        // The welcome page draws the shop's plan card and line note.
        registerShopQmlTypes();

        // A signed-in account whose recorder kept samples, here and of an
        // account used before on this machine.
        UserInfo user;
        user.id = 7;
        // The account is signed in before the listener is attached below, so the test starts from
        // a settled session and the sign-out made by the rescue is the change to follow.
        auth.setCurrentUser(user);
        auth.setAuthState(AuthState::authenticated);
        ASSERT_TRUE(tokens.write(kAccess, QStringLiteral("access-7")));
        // One file belongs to the signed-in user 7 and one to another account. A rescue that
        // removed just the current user's file would leave the directory behind and fail the test.
        for (const char *name : {"u7.bin", "u8.bin"}) {
            ASSERT_TRUE(QDir().mkpath(samplesDir()));
            QFile file(QDir(samplesDir()).filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("sealed");
        }

        ASSERT_TRUE(w.load(QString::fromLatin1(kWindow)));
        // The phase alone is not enough for this test: offerLocalReset has to be set as well,
        // since the reset is an offer that an error state may or may not make.
        gate.update([](StartGateState &s) {
            s.phase = Screen::error;
            s.errorMessage = QStringLiteral("Brindlewave暂时无法读取本地配置。");
            s.retryKind = priv::ErrorRetryMode::initRedo;
            s.offerLocalReset = true;
        });
        session.attachAuthStateListener(&gate);
        // Shown, and the navigator's transition has ended, so a click lands on it.
        ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("errorReset")); }));
        QQuickItem *navigator = w.item(QStringLiteral("navigator"));
        ASSERT_TRUE(navigator);
        ASSERT_TRUE(test::waitUntil([&] { return !navigator->property("busy").toBool(); }));
        w.frame();
    }
    // Runs before the members are destroyed. The global state outlives the fixture, so its
    // navigator is cleared here, while the window that holds the navigator still exists.
    void TearDown() override
    {
        gate.dispose();
        globalState().setNavigator(nullptr);
    }

    static QString samplesDir() { return Paths::appSupportDir() + QStringLiteral("/traffic_sample"); }
    QString textOf(const char *name) const
    {
        QQuickItem *item = w.item(QString::fromLatin1(name));
        // A missing item gives a text that no expectation matches, so the check fails with a
        // readable value instead of dereferencing null.
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    // Opens the reset's question and answers it with the named button.
    void answerReset(const char *button)
    {
        ASSERT_TRUE(w.click(QStringLiteral("errorReset")));
        ASSERT_TRUE(test::waitUntil([&] { return w.shown(QString::fromLatin1(button)); }));
        EXPECT_EQ(textOf("confirmButton"), QStringLiteral("确认重置"));
        EXPECT_EQ(textOf("cancelButton"), QStringLiteral("取消"));
        EXPECT_TRUE(textOf("dialogMessage").contains(QStringLiteral("这不会解决网络问题")));
        ASSERT_TRUE(w.click(QString::fromLatin1(button)));
        // Waits until the dialog is gone, so a second call, as in the first test, opens a new
        // question and does not hit the old one's buttons.
        ASSERT_TRUE(test::waitUntil([&] { return !w.shown(QString::fromLatin1(button)); }));
    }

    // Declared first and so destroyed last: the temporary root outlasts the database, the stores
    // and the window below.
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    // Each override follows the object it points to. Destruction runs the other way, so a slot is
    // restored before its object goes away; keep the pairs in this order when adding one.
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::MemoryCredentialStore store;
    ScopedOverride<CredentialStore *> useStore{installedCredentialStore(), &store};
    SessionFence fence;
    ScopedOverride<SessionFence *> useFence{installedSessionFence(), &fence};
    AuthService auth;
    ScopedOverride<AuthService *> useAuth{installedAuthService(), &auth};
    SessionTokenStore tokens;
    ScopedOverride<SessionTokenStore *> useTokens{installedSessionTokenStore(), &tokens};
    SessionTokenRestoreState restoreState{true, std::nullopt};
    ScopedOverride<SessionTokenRestoreState *> useRestoreState{installedSessionTokenRestoreState(), &restoreState};
    AppDatabase db;
    ScopedOverride<AppDatabase *> useDb{installedAppDatabase(), &db};
    test::FakeProcessRunner processes;
    ScopedOverride<ProcessRunner *> useProcesses{installedProcessRunner(), &processes};
    ProviderContainer container;
    ScopedOverride<ProviderContainer *> useContainer{installedRootContainer(), &container};
    TrafficRecorderRescueSteps steps;
    ScopedOverride<LocalRescueSteps *> useSteps{installedLocalRescueSteps(), &steps};
    StartGateSession session;
    ScopedOverride<StartGateHooks *> useHooks{installedStartGateHooks(), &session};
    ScopedOverride<StartGateSession *> useSession{installedStartGateSession(), &session};
    test::FakeAppController controller;
    CoreStartupCoordinator coordinator;
    ScopedOverride<CoreStartupCoordinator *> useCoordinator{installedStartupCoordinator(), &coordinator};
    StartGate gate;
    ScopedOverride<StartGate *> useGate{installedStartGate(), &gate};
    // Last member, so the window and its QML items are destroyed first, while the gate, session
    // and stores they use still exist.
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(ErrorScreenResetTest, OnlyTheConfirmedResetRunsTheRescueAndTakesTheTrafficSamples)
{
    // Cancelling must leave everything in place: the gate's phase, the sample files and the stored
    // token. The same window then serves for the confirmed run.
    answerReset("cancelButton");
    EXPECT_EQ(gate.state().phase, Screen::error);
    EXPECT_TRUE(QFileInfo::exists(samplesDir()));
    EXPECT_EQ(tokens.read(kAccess), QStringLiteral("access-7"));

    answerReset("confirmButton");
    // The login page is the last visible step, so the checks below wait for it instead of racing
    // the rescue.
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("loginPage")); }));
    EXPECT_EQ(gate.state().phase, Screen::login);
    EXPECT_FALSE(QFileInfo::exists(samplesDir()));
    EXPECT_EQ(tokens.read(kAccess), std::nullopt);
    EXPECT_EQ(auth.authState().value(), AuthState::unauthenticated);
}

TEST_F(ErrorScreenResetTest, TheWebsiteButtonOpensTheAccountPage)
{
    // The reply is scripted before the click, so the open command is answered by the fake runner
    // and no real browser starts.
    processes.onProgram(toolPath(Tool::Open), test::FakeProcessReply::ok());
    ASSERT_TRUE(w.click(QStringLiteral("errorWebsite")));
    ASSERT_TRUE(test::waitUntil([&] { return !processes.callsTo(toolPath(Tool::Open)).isEmpty(); }));
    // Compares the whole argument list, so an extra argument would fail as well as a different
    // page.
    EXPECT_EQ(processes.callsTo(toolPath(Tool::Open)).first(), QStringList{QStringLiteral("https://brindlewave.test/user")});
}

} // namespace
} // namespace bw
