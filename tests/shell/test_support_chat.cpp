// The one support opener and the chat host's small rules: without a host the
// website opens; the fallback overlay is inserted once; each user's data is
// pushed once; the idle teardown and the 24 h crash window.

#include "platform/clock.h"
#include "platform/placeholder.h"
#include "platform/tool_locator.h"
#include "shell/support_chat.h"
#include "support/fake_clock.h"
#include "support/fake_process_runner.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

TEST(SupportChat, WithoutAHostTheOpenerOpensTheWebsite)
{
    // Fixes the address so that the argument of the open tool can be compared exactly.
    qputenv("BRINDLEWAVE_WEBSITE_URL", "https://site.test/");
    test::ScopedFakeProcessRunner runner;
    // The runner answers in place of the real tool, so no browser is started.
    runner->onProgram(toolPath(Tool::Open), test::FakeProcessReply::ok());
    // The list of reached placeholders is shared by the process. Clearing it keeps entries of
    // earlier tests out of the comparison below.
    resetReachedPlaceholders();
    test::runTask(openSupportChat(nullptr));
    EXPECT_EQ(runner->callsTo(toolPath(Tool::Open)), QList<QStringList>{{QStringLiteral("https://site.test/")}});
    EXPECT_EQ(reachedPlaceholders(), QStringList{QStringLiteral("support.chatHost")});
    qunsetenv("BRINDLEWAVE_WEBSITE_URL");
}

// Counts the calls so that a second open can be told apart from a first. Only insert is given an
// identity, so last holds the one from the latest insertion.
struct CountingOverlay final : SupportOverlayController::Overlay
{
    void insert(QObject *, const SupportChatIdentity &identity) override
    {
        ++inserted;
        last = identity;
    }
    void rebuild() override { ++rebuilt; }
    int inserted = 0;
    int rebuilt = 0;
    SupportChatIdentity last;
};

TEST(SupportChat, TwoOverlayOpensKeepOneEntryAndCancelThePendingTimer)
{
    test::FakeClock clock;
    // Declared after the clock, so the override is undone before the clock it points to is
    // destroyed.
    const ScopedOverride<Clock *> useClock{installedClock(), &clock};
    SupportOverlayController controller;
    CountingOverlay overlay;
    UserInfo user;
    user.id = 42;
    user.email = QStringLiteral("ann@example.com");
    user.planName = QStringLiteral("Pro");
    controller.open(nullptr, overlay, supportChatIdentity(user, QStringLiteral("site-id")));
    bool fired = false;
    // Due at 1000 ms. The second open comes before any time has passed, and the clock then moves
    // 2000 ms, so the timer would have fired had it not been cancelled.
    controller.setPendingTimer(clock.singleShot(1000, [&] { fired = true; }));
    controller.open(nullptr, overlay, supportChatIdentity(user, QStringLiteral("site-id")));
    clock.advance(2000);
    EXPECT_EQ(overlay.inserted, 1);
    EXPECT_EQ(overlay.rebuilt, 1);
    EXPECT_FALSE(fired) << "the next open cancels the pending timer";
    EXPECT_TRUE(controller.visible());
    EXPECT_EQ(overlay.last.nickname, QStringLiteral("ann"));
    EXPECT_EQ(overlay.last.userId, QStringLiteral("42"));

    user.email = QStringLiteral("no-at-sign");
    EXPECT_EQ(supportChatIdentity(user, {}).nickname, QStringLiteral("no-at-sign"));
    // Without a user the identity still names the website and the site, and the personal fields
    // stay empty.
    const SupportChatIdentity signedOut = supportChatIdentity(std::nullopt, QStringLiteral("site-id"));
    EXPECT_EQ(signedOut.websiteId, QStringLiteral("site-id"));
    EXPECT_FALSE(signedOut.email || signedOut.userId || signedOut.nickname || signedOut.plan);
    EXPECT_EQ(signedOut.site, QStringLiteral("brindlewave"));
}

TEST(SupportChat, TheSessionDataIsPushedOncePerUser)
{
    UserInfo ann;
    ann.id = 7;
    // The apostrophe tests the quoting. The script uses single-quoted strings, so it must come out
    // with a backslash before it or it would end the string early.
    ann.email = QStringLiteral("a'nn@example.com");
    UserInfo bob;
    bob.id = 8;
    bob.planName = QStringLiteral("Pro");
    SupportIdentityPusher pusher;
    // A call before the page is ready does not count as a push, so the next call for the same user
    // still gets its script.
    EXPECT_FALSE(pusher.scriptFor(ann, false).has_value()) << "not before the page is ready";
    // Fields without a value are left out. This user has no plan, and the next one has a plan but
    // no address.
    EXPECT_EQ(pusher.scriptFor(ann, true),
              QStringLiteral("try{$crisp.push(['set','session:data',[[['user_id','7'],['account_email','a\\'nn@example.com'],"
                             "['site','brindlewave']]]]);}catch(e){}"));
    EXPECT_FALSE(pusher.scriptFor(ann, true).has_value());
    // A different user id gets a script of its own, although the same pusher has already served
    // someone else.
    EXPECT_EQ(pusher.scriptFor(bob, true),
              QStringLiteral("try{$crisp.push(['set','session:data',[[['user_id','8'],['plan','Pro'],['site','brindlewave']]]]);}"
                             "catch(e){}"));
    EXPECT_FALSE(pusher.scriptFor(std::nullopt, true).has_value());
}

TEST(SupportChat, IdleTeardownAndTheCrashWindow)
{
    // With the first argument true the chat stays, however large the second one is.
    EXPECT_FALSE(shouldTearDownIdleChat(true, 1'000'000'000'000));
    // The limit itself counts as idle: 899,999,999 is still too short and 900,000,000 is enough.
    EXPECT_FALSE(shouldTearDownIdleChat(false, 899'999'999));
    EXPECT_TRUE(shouldTearDownIdleChat(false, 900'000'000));
    const qint64 now = 1'767'225'600'000;
    // 86,400,000 ms is 24 hours. A crash exactly that old is still inside the window, and one a
    // millisecond older is not.
    EXPECT_TRUE(isWithinCrashBurst(now - 86'400'000, now));
    EXPECT_FALSE(isWithinCrashBurst(now - 86'400'001, now));
}

} // namespace
} // namespace bw
