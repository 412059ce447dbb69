/*
 * Plays the host's side of two message channels against a FakeMessenger. callChannel turns a reply
 * into a value, or into an empty result once its bound has passed; its tasks run on a fake clock,
 * so the bound can be checked to the millisecond. WindowExtListeners works the other way round:
 * the messenger calls in on window_ext, and one method name there runs the added listeners in the
 * order they were added.
 */
#include "platform/channel_call.h"
#include "shell/window_ext_listeners.h"
#include "support/fake_clock.h"
#include "support/fake_messenger.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace bw;

TEST(ChannelCall, AReplyInTimeIsReturnedAndASilentChannelTimesOut)
{
    test::ScopedFakeClock clock;
    test::FakeMessenger messenger;
    messenger.setHandler(QStringLiteral("launch_at_startup"),
                         [](const QString &, const QVariant &, MethodReplySink reply) {
                             reply(MethodReply::success(true));
                         });

    auto answered = test::runTaskWithFakeClock(
        *clock, callChannel(messenger, QStringLiteral("launch_at_startup"),
                                   QStringLiteral("launchAtStartupIsEnabled"), {}, 1000));
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(answered->value, QVariant(true));

    // Nobody answers "probe" in time: the caller gets nothing after its bound,
    // and the answer that comes later goes nowhere.
    const qint64 before = clock->monotonicMs();
    auto silent = test::runTaskWithFakeClock(
        *clock, callChannel(messenger, QStringLiteral("macos_install_location"), QStringLiteral("probe"),
                                   {}, 3000));
    EXPECT_FALSE(silent.has_value());
    EXPECT_EQ(clock->monotonicMs() - before, 3000);
    // The timed-out call is still held by the fake with its reply sink, so the sink can be called
    // after the waiting task has ended.
    ASSERT_EQ(messenger.pending().size(), 1);
    messenger.pending().first().reply(MethodReply::success(QVariantMap{}));
}

TEST(WindowExtListeners, ShouldTerminateRunsListenersInOrderAndOtherMethodsAreIgnored)
{
    test::FakeMessenger messenger;
    WindowExtListeners listeners;
    QStringList ran;
    listeners.addShouldTerminateListener([&] { ran << QStringLiteral("first"); });
    listeners.addShouldTerminateListener([&] { ran << QStringLiteral("second"); });
    listeners.installOn(messenger);

    // The second name differs from the handled one only in its first letter, so matching is
    // case-sensitive. An ignored method still gets an empty success, not a "not implemented"
    // reply.
    for (const char *ignored : {"taskbarCreated", "ShouldTerminate", "close"}) {
        SCOPED_TRACE(ignored);
        const auto reply = messenger.callHandler(QStringLiteral("window_ext"), QLatin1String(ignored));
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->isEmptySuccess());
    }
    EXPECT_TRUE(ran.isEmpty());

    const auto reply = messenger.callHandler(QStringLiteral("window_ext"), QStringLiteral("shouldTerminate"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->isEmptySuccess());
    EXPECT_EQ(ran, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}
