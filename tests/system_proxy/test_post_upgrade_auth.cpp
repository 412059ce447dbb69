// The authorisation offered once after an upgrade, with the real TUN
// authorisation against the macOS tool stand-ins and a scripted dialog.

#include "core/core_executable.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/state/install_gate.h"
#include "platform/host_messenger.h"
#include "platform/one_shot.h"
#include "standins/test_macos_fixture.h"
#include "support/fake_messenger.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "system_proxy/post_upgrade_auth.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;

class PostUpgradeAuthTest : public bw::test::MacosToolsTest
{
protected:
    void SetUp() override
    {
        MacosToolsTest::SetUp();
        corePath = statePath(QStringLiteral("bundle/BrindlewaveCore"));
        ASSERT_TRUE(QDir().mkpath(statePath(QStringLiteral("bundle"))));
        QFile f(corePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("core build 1");
        f.close();
        identity = CoreIdentity{
            12, QString::fromLatin1(QCryptographicHash::hash("core build 1", QCryptographicHash::Sha256).toHex())};
        qputenv(kCorePathEnvironmentVariable, QFile::encodeName(corePath));
        InstallLocationProber::instance().reset();
        installGate().setBadLocation(std::nullopt);
        answerProbe({{QStringLiteral("bundleResolves"), true}});
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
        set("/osascript/mode", "authorize");
        globalState().setNavigator(&navigator);
    }
    void TearDown() override
    {
        globalState().setNavigator(nullptr);
        setAppLogListSink({});
        qunsetenv(kCorePathEnvironmentVariable);
        InstallLocationProber::instance().reset();
        installGate().setBadLocation(std::nullopt);
        MacosToolsTest::TearDown();
    }
    void answerProbe(QVariantMap reply)
    {
        messenger.setHandler(QStringLiteral("macos_install_location"),
                             [reply](const QString &, const QVariant &, MethodReplySink sink) {
                                 sink(MethodReply::success(reply));
                             });
    }
    // The real authorisation; the dialog answers `choice` (after `gate`,
    // when set) and the refreshes are counted.
    PostUpgradeAuthSteps steps()
    {
        PostUpgradeAuthSteps s = PostUpgradeAuthSteps::real(container);
        s.showDialog = [this]() -> QCoro::Task<std::optional<PostUpgradeChoice>> {
            ++dialogs;
            if (gate)
                co_await *gate;
            co_return choice;
        };
        s.refreshIsAdmin = [this](bool force) -> QCoro::Task<void> {
            refreshes.append(force);
            co_return;
        };
        return s;
    }
    int count(const QString &text) const { return int(lines.filter(text).size()); }

    QString corePath;
    std::optional<CoreIdentity> identity;
    const ScopedOverride<std::optional<CoreIdentity> *> useIdentity{installedExpectedCoreIdentity(), &identity};
    const ScopedOverride<qint64> promptLimit{authorizePromptLimitOverride(), 1500};
    bw::test::FakeMessenger messenger;
    const ScopedOverride<MethodMessenger *> useMessenger{installedHostMessenger(), &messenger};
    bw::test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ProviderContainer container;
    QObject navigator;
    QStringList lines;
    int dialogs = 0;
    std::optional<PostUpgradeChoice> choice = PostUpgradeChoice::authorize;
    std::optional<OneShot<bool>> gate;
    QList<bool> refreshes;
};

const QString kPending = QStringLiteral("message: 授权未完成，启用 VPN 时会再次询问");

TEST_F(PostUpgradeAuthTest, AuthorizingThroughTheSystemPromptMakesTunUsable)
{
    runTask(maybeShowPostUpgradeAuth(steps()), 20000);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(runTask(isCoreAuthorized()));
    EXPECT_EQ(count(QStringLiteral("message: 授权完成，TUN 模式已可用")), 1);
    EXPECT_EQ(refreshes, QList<bool>{true});

    // Authorised now: the next call shows nothing but still refreshes.
    runTask(maybeShowPostUpgradeAuth(steps()));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(count(QStringLiteral("[macos_post_upgrade_auth] already admin, skipping dialog")), 1);
    EXPECT_EQ(refreshes, (QList<bool>{true, true}));
}

TEST_F(PostUpgradeAuthTest, SkipNoAnswerAndARefusedPromptEndInThePendingNotice)
{
    for (const std::optional<PostUpgradeChoice> c : {std::optional(PostUpgradeChoice::skip),
                                                     std::optional<PostUpgradeChoice>()}) {
        lines.clear();
        choice = c;
        runTask(maybeShowPostUpgradeAuth(steps()));
        EXPECT_EQ(count(kPending), 1);
    }
    EXPECT_EQ(dialogs, 2);

    lines.clear();
    choice = PostUpgradeChoice::authorize;
    set("/osascript/mode", "cancel");
    runTask(maybeShowPostUpgradeAuth(steps()), 20000);
    EXPECT_EQ(count(QStringLiteral("[macos_post_upgrade_auth] authorize failed: code=error, checkIsAdmin=false")), 1)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(kPending), 1);
    EXPECT_FALSE(runTask(isCoreAuthorized()));
}

TEST_F(PostUpgradeAuthTest, ABadLocationOrNoWindowShowsNoDialog)
{
    answerProbe({{QStringLiteral("bundleResolves"), true}, {QStringLiteral("isTranslocated"), true}});
    runTask(maybeShowPostUpgradeAuth(steps()));
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(count(QStringLiteral("[macos_post_upgrade_auth] skip: bad install location (read-only DMG / "
                                   "translocation)")),
              1);
    EXPECT_EQ(refreshes, QList<bool>{true});

    InstallLocationProber::instance().reset();
    installGate().setBadLocation(std::nullopt);
    answerProbe({{QStringLiteral("bundleResolves"), true}});
    globalState().setNavigator(nullptr);
    runTask(maybeShowPostUpgradeAuth(steps()));
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(count(QStringLiteral("[macos_post_upgrade_auth] navigator unavailable, falling back to notifier")), 1);
    EXPECT_EQ(refreshes, QList<bool>{true}) << "no window: no refresh either";
}

TEST_F(PostUpgradeAuthTest, ACallWhileOneIsShowingDoesNothing)
{
    choice = PostUpgradeChoice::skip;
    gate.emplace();
    auto first = maybeShowPostUpgradeAuth(steps());
    ASSERT_TRUE(test::waitUntil([&] { return dialogs == 1; }));
    runTask(maybeShowPostUpgradeAuth(steps()));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(refreshes.isEmpty());
    gate->complete(true);
    runTask(std::move(first));
    EXPECT_EQ(count(kPending), 1);

    runTask(maybeShowPostUpgradeAuth(steps()));
    EXPECT_EQ(dialogs, 2) << "the flag is released once the first is done";
}

} // namespace
