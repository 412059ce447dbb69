/*
 * Drives the profile owner lock with coroutines on a virtual clock, so holds of up to ninety
 * seconds cost no real waiting. Tasks begin as soon as they are created and ask for the lock in
 * that order; running them afterwards moves the clock until they finish. The actions note their
 * steps in a shared event list, which shows queueing, release after an exception and nested calls.
 * Wait, hold and watchdog messages are checked through the captured log.
 */
#include "storage/vault/profile_owner_lock.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace bw {
namespace {

using test::runTaskWithFakeClock;

class ProfileOwnerLockTest : public ::testing::Test
{
protected:
    // Holds the lock for ms of virtual time, noting when it starts and ends.
    QCoro::Task<void> hold(QString label, qint64 ms)
    {
        // The closure is a temporary of the co_await expression, so it lives until the hold is
        // over, across the sleep inside it.
        co_await lock.run(label, [this, label, ms](ProfileOwnerContext) -> QCoro::Task<void> {
            events.append(label + QStringLiteral(" start"));
            co_await clock->sleep(ms);
            events.append(label + QStringLiteral(" end"));
        });
    }

    // The tasks are already running when they arrive here, so awaiting them one by one does not
    // put them in sequence. Taking the vector by value keeps them alive in this coroutine's frame.
    QCoro::Task<void> all(std::vector<QCoro::Task<void>> tasks)
    {
        for (auto &t : tasks)
            co_await t;
    }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    ProfileOwnerLock lock;
    QStringList events;
    test::LogCapture log;
};

TEST_F(ProfileOwnerLockTest, ServesCallersInTheOrderTheyAsked)
{
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(hold(QStringLiteral("A"), 500));
    tasks.push_back(hold(QStringLiteral("B"), 10));
    tasks.push_back(hold(QStringLiteral("C"), 10));
    // No virtual time has passed yet: A took the lock when its task was created, and B and C
    // queued behind it.
    EXPECT_EQ(lock.snapshot().toString(), QStringLiteral("owner=A heldMs=0 queued=2"));
    runTaskWithFakeClock(*clock, all(std::move(tasks)));

    EXPECT_EQ(events, QStringList({"A start", "A end", "B start", "B end", "C start", "C end"}));
    EXPECT_EQ(lock.snapshot().toString(), QStringLiteral("owner=idle queued=0"));
}

TEST_F(ProfileOwnerLockTest, AFailedActionReleasesAndPassesItsErrorOn)
{
    auto failing = [this]() -> QCoro::Task<QString> {
        try {
            co_await lock.run(QStringLiteral("save#1"), [](ProfileOwnerContext) -> QCoro::Task<int> {
                throw std::runtime_error("disk gone");
                // Not reached, but the co_return makes this lambda a coroutine, so the exception
                // travels in the returned task.
                co_return 0;
            });
        } catch (const std::runtime_error &error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    };
    std::vector<QCoro::Task<void>> tasks;
    // Created before "next", so it asks for the lock first; "next" can run its action only if the
    // failed action gave the lock back.
    auto first = failing();
    tasks.push_back(hold(QStringLiteral("next"), 10));
    EXPECT_EQ(runTaskWithFakeClock(*clock, std::move(first)), QStringLiteral("disk gone"));
    runTaskWithFakeClock(*clock, all(std::move(tasks)));
    EXPECT_EQ(events, QStringList({"next start", "next end"}));
}

TEST_F(ProfileOwnerLockTest, ANestedCallOfTheHolderRunsInsideTheHold)
{
    auto commit = [this]() -> QCoro::Task<void> {
        co_await lock.run(QStringLiteral("fetch-commit#update"), [this](ProfileOwnerContext owner) -> QCoro::Task<void> {
            events.append(QStringLiteral("commit start"));
            co_await clock->sleep(100);
            // Passes its context on: runs at once, no queueing behind itself.
            const int nested = co_await lock.run(
                QStringLiteral("save#7"),
                [this](ProfileOwnerContext inner) -> QCoro::Task<int> {
                    events.append(QStringLiteral("nested save"));
                    // The context handed to the nested action counts as the owner too, so it could
                    // be passed on again.
                    EXPECT_TRUE(lock.isOwner(inner));
                    co_return 7;
                },
                owner);
            EXPECT_EQ(nested, 7);
            // The one in the queue is the separate save#7 task created below; the nested call was
            // not counted.
            EXPECT_EQ(lock.snapshot().queued, 1);
            co_await clock->sleep(100);
            events.append(QStringLiteral("commit end"));
        });
    };
    std::vector<QCoro::Task<void>> tasks;
    tasks.push_back(commit());
    // The same request from a separate task, without the context, waits.
    tasks.push_back(hold(QStringLiteral("save#7"), 10));
    runTaskWithFakeClock(*clock, all(std::move(tasks)));

    EXPECT_EQ(events, QStringList({"commit start", "nested save", "commit end", "save#7 start", "save#7 end"}));
    // A default-made context does not pass for the owner, even when the lock is idle.
    EXPECT_FALSE(lock.isOwner(ProfileOwnerContext{}));
}

TEST_F(ProfileOwnerLockTest, LogsWaitsOverOneSecondAndHoldsOverThirtySeconds)
{
    // The second task asks at the moment the first starts, so its wait equals holdMs and one
    // number tests both limits. Both are exclusive: 1000 ms logs no wait and 1001 does, 30000 ms
    // gives no warning and 30001 does.
    const struct
    {
        qint64 holdMs;
        bool waitLogged;
        bool holdWarned;
    } cases[] = {
        {1000, false, false},
        {1001, true, false},
        {30000, true, false},
        {30001, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.holdMs);
        // The captured log belongs to the fixture, so lines of the previous row must go before
        // counting.
        log.lines.clear();
        std::vector<QCoro::Task<void>> tasks;
        tasks.push_back(hold(QStringLiteral("first"), c.holdMs));
        tasks.push_back(hold(QStringLiteral("second"), 0));
        runTaskWithFakeClock(*clock, all(std::move(tasks)));

        const QString waitLine = QStringLiteral("[profile-owner] second acquired after ") +
                                 QString::number(c.holdMs) + QStringLiteral("ms wait (queued=0)");
        EXPECT_EQ(log.count(waitLine), c.waitLogged ? 1 : 0) << log.lines.join('\n').toStdString();
        EXPECT_EQ(log.count(QStringLiteral("[profile-owner] first held owner for ") + QString::number(c.holdMs) +
                            QStringLiteral("ms (> 30000ms)")),
                  c.holdWarned ? 1 : 0);
        // This is the watchdog's line, written during the hold; the one above is written when the
        // hold ends. Both share the 30000 ms limit.
        EXPECT_EQ(log.count(QStringLiteral("仍未返回")), c.holdWarned ? 1 : 0);
    }
}

TEST_F(ProfileOwnerLockTest, TheWatchdogLogsALongHoldOnce)
{
    auto watch = [this]() -> QCoro::Task<ProfileOwnerSnapshot> {
        // The hold starts here and not at the co_await below, so 45 seconds of sleep put the
        // snapshot in the middle of it.
        auto running = hold(QStringLiteral("save#3"), 90000);
        co_await clock->sleep(45000);
        const ProfileOwnerSnapshot during = lock.snapshot();
        co_await running;
        co_return during;
    };
    const ProfileOwnerSnapshot during = runTaskWithFakeClock(*clock, watch());
    EXPECT_EQ(during.toString(), QStringLiteral("owner=save#3 heldMs=45000 queued=0"));
    // Logged at 30001 ms, the first millisecond over the limit, and not repeated during the
    // remaining 59999 ms.
    EXPECT_EQ(log.count(QStringLiteral("[profile-owner] 🔴 save#3 已持有 owner 30001ms 仍未返回 (> 30000ms, queued=0)")), 1)
        << log.lines.join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("held owner for 90000ms")), 1);
}

} // namespace
} // namespace bw
