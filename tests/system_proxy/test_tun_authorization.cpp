// TUN authorisation of the core: the stat check, the elevated command, the
// refusals of a core that is not the bundled one, the retry and revert, and
// the install-location gate, against the macOS tool stand-ins.

#include "models/state/app_state_providers.h"
#include "models/state/macos_admin_state_provider.h"
#include "models/state/settings_providers.h"
#include "support/run_task.h"
#include "system_proxy/tun_authorization.h"
#include "tun_auth_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace bw;
using bw::test::runTask;

TEST(TunAuthorizationText, QuotingEscapingAndTheStatVerdict)
{
    const QString quote = QStringLiteral("/Users/o'neil/App/BrindlewaveCore");
    EXPECT_EQ(authorizeShellCommand(quote),
              QStringLiteral("chown root:admin '/Users/o'\\''neil/App/BrindlewaveCore'; chmod +sx "
                             "'/Users/o'\\''neil/App/BrindlewaveCore'"));
    // Backslashes are doubled before the quotes are escaped.
    const QString odd = QStringLiteral("/x/b\\s\"q");
    EXPECT_EQ(authorizeOsascriptArgument(odd),
              QStringLiteral("do shell script \"chown root:admin '/x/b\\\\s\\\"q'; chmod +sx '/x/b\\\\s\\\"q'\" with "
                             "administrator privileges"));

    struct Case
    {
        const char *output;
        bool authorised;
    };
    const std::vector<Case> cases = {
        {"root:admin -rwsr-sr-x", true}, {"root:admin -rwsr-xr-x", true}, {"root:wheel -rwsr-xr-x", false},
        {"root:admin -rwxr-sr-x", false}, {"me:admin -rwsr-xr-x", false}, {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(isAuthorizedStatOutput(QString::fromLatin1(c.output)), c.authorised);
    }
}

TEST(TunAuthorizationText, TheProbeReplyToAKind)
{
    using K = InstallLocationKind;
    auto kind = [](std::initializer_list<const char *> on) {
        QVariantMap map;
        for (const char *key : on)
            map.insert(QString::fromLatin1(key), true);
        return InstallLocationProber::kindOf(map);
    };
    EXPECT_EQ(kind({"isDevBuild", "isReadOnlyVolume"}), K::installedOk);
    EXPECT_EQ(kind({}), K::unresolvable);
    EXPECT_EQ(kind({"bundleResolves", "isNested", "isReadOnlyVolume"}), K::nested);
    EXPECT_EQ(kind({"bundleResolves", "isReadOnlyVolume", "isTranslocated"}), K::onReadOnlyVolume);
    EXPECT_EQ(kind({"bundleResolves", "isTranslocated"}), K::translocated);
    EXPECT_EQ(kind({"bundleResolves"}), K::installedOk);
    // Only the value true counts.
    EXPECT_EQ(InstallLocationProber::kindOf({{QStringLiteral("bundleResolves"), QStringLiteral("true")}}),
              K::unresolvable);
}

class TunAuthorizationTest : public bw::test::TunAuthFixture
{
protected:
    int prompts() const
    {
        int n = 0;
        for (const Json &line : invocations())
            n += line.value("tool", std::string()) == "osascript";
        return n;
    }
    bool logged(const QString &part) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); });
    }
    void setStoredTun(bool on)
    {
        container.update(patchClashConfigProvider, [on](const ClashConfig &c) -> std::optional<ClashConfig> {
            ClashConfig next = c;
            next.tun.enable = on;
            return next;
        });
    }
};

TEST_F(TunAuthorizationTest, AnUnauthorisedCoreIsAuthorisedOnceAndTheCoreRestarts)
{
    EXPECT_FALSE(runTask(isCoreAuthorized()));
    setStoredTun(true);
    int restarts = 0;
    AdminStartupNeighbours neighbours;
    neighbours.restartCore = [&restarts](std::optional<StartupAttemptLease>) { ++restarts; };
    const AdminDecision d = runTask(requestAdminAtStartup(container, true, std::nullopt, neighbours), 20000);
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.message.isEmpty());
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(prompts(), 1);
    // The prompt ran the recorded script, which left the core set-uid root.
    EXPECT_EQ(ownerAndMode(corePath).substr(0, 15), "root:admin -rws");
    for (const Json &line : invocations())
        if (line["tool"] == "osascript")
            EXPECT_NE(line["body"].get<std::string>().find(authorizeShellCommand(corePath).toStdString()),
                      std::string::npos);
    EXPECT_TRUE(runTask(isCoreAuthorized()));
    EXPECT_EQ(container.read(macosAdminStateProvider).isAdmin, true);

    // Authorised now: the next start-up asks nothing and pushes TUN on.
    const AdminDecision again = runTask(requestAdminAtStartup(container, true, std::nullopt, neighbours));
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(again.tunEnable);
    EXPECT_EQ(prompts(), 1);
    EXPECT_TRUE(container.read(realTunEnableProvider));
}

TEST_F(TunAuthorizationTest, ACancelledPromptIsRetriedOnceThenTunIsRevertedWithItsNotice)
{
    set("/osascript/mode", "cancel");
    setStoredTun(true);
    const AdminDecision d = runTask(requestAdminAtStartup(container, true, std::nullopt, {}), 20000);
    EXPECT_TRUE(d.ok);
    EXPECT_FALSE(d.tunEnable);
    EXPECT_EQ(prompts(), 2);
    EXPECT_FALSE(container.read(patchClashConfigProvider).tun.enable);
    EXPECT_TRUE(logged(QStringLiteral("[TUN] authorize failed, reverted tun.enable to false")));
    EXPECT_TRUE(logged(tunRevertedNotice()));
    EXPECT_TRUE(logged(QStringLiteral("[authorizeCore] osascript exit=1")));
}

TEST_F(TunAuthorizationTest, FromADiskImageThereIsNoPromptAndTheMoveNoticeShows)
{
    answerProbe({{QStringLiteral("bundleResolves"), true}, {QStringLiteral("isReadOnlyVolume"), true}});
    setStoredTun(true);
    const AdminDecision d = runTask(requestAdminAtStartup(container, true, std::nullopt, {}), 20000);
    EXPECT_TRUE(d.ok);
    EXPECT_FALSE(d.tunEnable);
    EXPECT_EQ(prompts(), 0);
    EXPECT_FALSE(container.read(patchClashConfigProvider).tun.enable);
    EXPECT_EQ(installGate().badLocation(), true);
    EXPECT_TRUE(logged(QStringLiteral("[TUN] bad install location — skip warm-up retry")));
    EXPECT_TRUE(logged(tunBadLocationNotice()));
    // The probe answered once and is cached.
    EXPECT_EQ(messenger.calls().size(), 1);
}

TEST_F(TunAuthorizationTest, ACoreThatIsNotTheBundledOneGetsNoPrompt)
{
    struct Case
    {
        const char *name;
        std::function<void()> tamper;
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"replaced", [this] { writeCore("core build X"); }, "sha256 "},
        {"grown", [this] { writeCore("core build 1 and more"); }, "size 21, expected 12"},
        {"a link", [this] {
             const QString real = statePath(QStringLiteral("bundle/real-core"));
             QFile::remove(real);
             ASSERT_TRUE(QFile::rename(corePath, real));
             ASSERT_TRUE(QFile::link(real, corePath));
         }, "a symbolic link"},
        {"foreign owner", [this] { ASSERT_EQ(::chown(QFile::encodeName(corePath).constData(), 65534, 65534), 0); },
         "owner uid 65534"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeCore("core build 1");
        c.tamper();
        lines.clear();
        EXPECT_EQ(runTask(authorizeCore()), AuthorizeResult::error);
        EXPECT_EQ(prompts(), 0);
        EXPECT_TRUE(logged(QStringLiteral("[authorizeCore] refused — core at ") + corePath));
        EXPECT_TRUE(logged(QString::fromLatin1(c.reason)));
        QFile::remove(corePath);
    }
}

TEST_F(TunAuthorizationTest, RefreshesAreThrottledAndSwitchingTunOffRestartsWithoutAPrompt)
{
    runTask(refreshIsAdmin(container, false));
    runTask(refreshIsAdmin(container, false));
    int stats = 0;
    for (const Json &line : invocations())
        stats += line["tool"] == "stat";
    EXPECT_EQ(stats, 1);
    EXPECT_EQ(container.read(macosAdminStateProvider).isAdmin, false);
    EXPECT_FALSE(container.read(macosAdminStateProvider).checking);

    container.set(realTunEnableProvider, true);
    int restarts = 0;
    AdminStartupNeighbours neighbours;
    neighbours.restartCore = [&restarts](std::optional<StartupAttemptLease>) { ++restarts; };
    const AdminDecision d = runTask(requestAdminAtStartup(container, false, std::nullopt, neighbours));
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(container.read(realTunEnableProvider));
    EXPECT_EQ(prompts(), 0);
}

} // namespace
