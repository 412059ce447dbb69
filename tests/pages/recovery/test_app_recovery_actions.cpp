// The recovery actions as the running app installs them: the proxies page's
// empty panel reloads through the app controller's forced apply, and the
// dialog's contact and install-folder buttons reach the system's opener.

#include "controller/app_controller_init.h"
#include "pages/proxies/proxies_page_qml.h"
#include "core/app_directories.h"
#include "models/records/app_log.h"
#include "pages/recovery/app_recovery_actions.h"
#include "pages/recovery/recovery_cards.h"
#include "platform/placeholder.h"
#include "shell/support_chat.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "platform/tool_locator.h"
#include "support/fake_process_runner.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>

namespace bw {
namespace {

// Runs the installed recovery actions against fakes: a temporary app root, preferences in memory,
// a process runner that records its calls and a log sink whose lines the tests search. The first
// test clicks the reload button in a real QML window and follows the press through the controller
// to the log. The others call the actions directly and look at what the system's opener was asked
// to open. State that lives outside the fixture, such as the directories, the last card press and
// the log sink, is set up or cleared around the tests.
class AppRecoveryActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppDirectories::resetForTesting();
        // The last press is shared by the empty cards, and a recent one would make the next test's
        // reload do nothing.
        resetEmptyCardPressForTesting();
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
    }
    void TearDown() override
    {
        // The runtime goes first, while the sink is still there for anything it logs on its way
        // out and before the directories are reset.
        runtime.reset();
        // The sink holds a pointer to this fixture, so it must be gone before the fixture is.
        setAppLogListSink({});
        AppDirectories::resetForTesting();
    }
    bool logged(const QString &part) const
    {
        // A part of the line is enough, so a test can leave out what varies, such as the result at
        // the end.
        return std::any_of(logs.begin(), logs.end(), [&](const QString &l) { return l.contains(part); });
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    // Members are destroyed in reverse order, so this override ends before the preferences it
    // points to; the actions and their override further down rely on the same rule.
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::ScopedFakeProcessRunner runner;
    ProviderContainer container;
    std::unique_ptr<AppControllerRuntime> runtime;
    // The pointer is read at each call, not now, since the runtime is still null here and only the
    // first test builds one.
    AppRecoveryDialogActions actions{[this] { return runtime.get(); }};
    const ScopedOverride<RecoveryDialogActions *> useActions{installedRecoveryDialogActions(), &actions};
    QStringList logs;
};

TEST_F(AppRecoveryActionsTest, TheEmptyPanelsReloadIsTheControllersForcedApply)
{
    runtime = std::make_unique<AppControllerRuntime>(container);
    registerProxiesPageQmlTypes();
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Brindlewave\n"
                                      "ApplicationWindow { width: 480; height: 480; visible: true\n"
                                      "ProxiesEmptyCard { cardState: ProxiesEmptyCardState {} } }")));
    // Cleared just before the click, so that the list read later holds only what was reached from
    // here on.
    resetReachedPlaceholders();
    ASSERT_TRUE(w.click(QStringLiteral("proxiesEmptyReloadButton")));

    // The click returns before the reload is done; this line, which carries the result, marks its
    // end.
    ASSERT_TRUE(test::waitUntil([&] { return logged(QStringLiteral("[proxies-empty] 手动重新加载线路配置: ")); }));
    EXPECT_TRUE(logged(QStringLiteral("start force=true"))) << logs.join('\n').toStdString();
    EXPECT_FALSE(logged(QStringLiteral("手动重新加载线路配置: null"))) << "the controller answered with its receipt";
    // The reload reached its owner; the controller's own neighbours this test
    // leaves out may still stand at theirs.
    const QStringList reached = reachedPlaceholders();
    // Only the names that begin with "recovery." matter, so other placeholders may be in the list
    // without failing the test.
    EXPECT_FALSE(std::any_of(reached.begin(), reached.end(),
                             [](const QString &seam) { return seam.startsWith(QLatin1String("recovery.")); }))
        << reached.join(' ').toStdString();
}

TEST_F(AppRecoveryActionsTest, ContactAndTheInstallFolderGoToTheSystemsOpener)
{
    // The variable belongs to the whole process, so the test removes it at its end.
    qputenv("BRINDLEWAVE_WEBSITE_URL", "https://site.test/");
    resetReachedPlaceholders();
    // The scripted reply stands in for the opener, so no browser or folder window opens during the
    // test.
    runner->onProgram(toolPath(Tool::Open), test::FakeProcessReply::ok());

    test::runTask(actions.contactSupportOrWebsite());
    test::runTask(actions.openInstallDirectory());

    // One argument list for each call, in the order made: the website first, then the
    // application's folder.
    EXPECT_EQ(runner->callsTo(toolPath(Tool::Open)),
              (QList<QStringList>{{QStringLiteral("https://site.test/")}, {QCoreApplication::applicationDirPath()}}));
    // The website stands in for the support chat until its host is built.
    EXPECT_EQ(reachedPlaceholders(), QStringList{QStringLiteral("support.chatHost")});
    qunsetenv("BRINDLEWAVE_WEBSITE_URL");
}

TEST_F(AppRecoveryActionsTest, AFailedInstallFolderOpenIsLoggedAndReported)
{
    test::FakeProcessReply broken = test::FakeProcessReply::ok();
    // The program does not start at all, which is a different failure from one that runs and
    // returns an error code.
    broken.failToStart = true;
    runner->onProgram(toolPath(Tool::Open), broken);
    bool threw = false;
    // The exception is caught inside the coroutine and kept as a flag. The captures live in this
    // lambda object, which therefore has to outlast the task; runTask finishes while it is still
    // in scope.
    const auto open = [&]() -> QCoro::Task<void> {
        try {
            co_await actions.openInstallDirectory();
        } catch (const std::exception &) {
            threw = true;
        }
    };
    test::runTask(open());
    EXPECT_TRUE(threw) << "the dialog hears of the failure and shows its notice";
    EXPECT_TRUE(logged(QStringLiteral("[install-dir] open failed for ") + QCoreApplication::applicationDirPath()));
}

// A chat host installed behind the one opener takes "联系客服"; one that
// throws still leaves the user the website.
class ScriptedChatHost final : public SupportChatHost
{
public:
    void openCrispOverlay(QObject *) override
    {
        // Counted before the throw, so a failed try shows in the count too.
        ++opened;
        if (throws)
            throw std::runtime_error("web view gone");
    }
    int opened = 0;
    bool throws = false;
};

TEST_F(AppRecoveryActionsTest, ContactReachesTheChatHostAndTheWebsiteWhenItThrows)
{
    qputenv("BRINDLEWAVE_WEBSITE_URL", "https://site.test/");
    runner->onProgram(toolPath(Tool::Open), test::FakeProcessReply::ok());
    ScriptedChatHost host;
    const ScopedOverride<SupportChatHost *> useHost{installedSupportChatHost(), &host};

    test::runTask(actions.contactSupportOrWebsite());
    EXPECT_EQ(host.opened, 1);
    // While the host works, the website must not open as well.
    EXPECT_TRUE(runner->callsTo(toolPath(Tool::Open)).isEmpty());

    host.throws = true;
    test::runTask(actions.contactSupportOrWebsite());
    EXPECT_EQ(host.opened, 2);
    // The count rose from 1 to 2, so the host was tried first again, and the single opener call is
    // the fallback after its exception.
    EXPECT_EQ(runner->callsTo(toolPath(Tool::Open)), QList<QStringList>{{QStringLiteral("https://site.test/")}});
    qunsetenv("BRINDLEWAVE_WEBSITE_URL");
}

} // namespace
} // namespace bw
