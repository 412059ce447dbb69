// The authorisation offered once after an upgrade, with the real TUN
// authorisation against the macOS tool stand-ins and a scripted dialog.

#include "platform/one_shot.h"
#include "support/run_task.h"
#include "system_proxy/post_upgrade_auth.h"
#include "tun_auth_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;

class PostUpgradeAuthTest : public bw::test::TunAuthFixture
{
protected:
    // The real authorisation; the dialog answers `choice` (after `gate`,
    // when set) and the refreshes are counted.
    PostUpgradeAuthSteps steps()
    {
        // Starts from the real steps and replaces just the dialog and the refresh, so the
        // authorisation itself still runs. Both lambdas capture the fixture, which must outlive a
        // task made from them.
        PostUpgradeAuthSteps s = PostUpgradeAuthSteps::real(container);
        s.showDialog = [this]() -> QCoro::Task<std::optional<PostUpgradeChoice>> {
            ++dialogs;
            // With a gate set, the dialog is counted and then stays open until the test completes
            // the gate, which holds the first call halfway.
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
    // Counts the lines that contain the text, not those equal to it, so a log prefix does not
    // matter.
    int count(const QString &text) const { return int(lines.filter(text).size()); }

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
        // lines is cleared per round so that one notice is counted per call, while dialogs keeps
        // growing and reaches 2 after the loop.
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
    // The translocated bundle ends the call before the dialog, yet the forced refresh still runs.
    answerProbe({{QStringLiteral("bundleResolves"), true}, {QStringLiteral("isTranslocated"), true}});
    runTask(maybeShowPostUpgradeAuth(steps()));
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(count(QStringLiteral("[macos_post_upgrade_auth] skip: bad install location (read-only DMG / "
                                   "translocation)")),
              1);
    EXPECT_EQ(refreshes, QList<bool>{true});

    // The bad location is cleared from both the prober and the gate before a healthy bundle is
    // scripted, so the second skip can come from the missing navigator alone. refreshes keeps its
    // one entry from the first half.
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
    // Waits until the first call sits in its dialog; without this the second call might not
    // overlap it.
    ASSERT_TRUE(test::waitUntil([&] { return dialogs == 1; }));
    runTask(maybeShowPostUpgradeAuth(steps()));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(refreshes.isEmpty());
    gate->complete(true);
    // The first call is finished before the third starts. The gate stays completed, so the third
    // dialog does not hang on it and answers skip.
    runTask(std::move(first));
    EXPECT_EQ(count(kPending), 1);

    runTask(maybeShowPostUpgradeAuth(steps()));
    EXPECT_EQ(dialogs, 2) << "the flag is released once the first is done";
}

} // namespace
