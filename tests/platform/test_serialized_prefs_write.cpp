// The one queue of durable preference writes.

#include "platform/serialized_prefs_write.h"
#include "support/run_task.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;
using bw::test::runTask;

TEST(SerializedPrefsWrite, WritesRunOneAfterAnotherAndANestedOneRunsInline)
{
    QStringList order;
    OneShot<bool> release;
    auto first = runSerializedPrefsWrite<int>([&](PrefsWriteContext context) -> QCoro::Task<int> {
        order << "first starts";
        // Holds the first write open while it occupies the queue, so that the second has to wait
        // behind it.
        co_await release;
        // Queued behind itself this would never finish.
        const int nested = co_await runSerializedPrefsWrite<int>(
            [&](PrefsWriteContext) -> QCoro::Task<int> {
                order << "nested";
                co_return 2;
            },
            context);
        order << "first ends";
        co_return 1 + nested;
    });
    auto second = runSerializedPrefsWrite<void>([&](PrefsWriteContext) -> QCoro::Task<> {
        order << "second";
        co_return;
    });
    // The first write ran up to its suspension inside the call, before its task was awaited; the
    // second was called too but has not started.
    EXPECT_EQ(order, QStringList{"first starts"});
    release.complete(true);
    // The nested write returns 2 and the outer one adds 1.
    EXPECT_EQ(runTask(std::move(first)), 3);
    runTask(std::move(second));
    EXPECT_EQ(order, (QStringList{"first starts", "nested", "first ends", "second"}));
}

TEST(SerializedPrefsWrite, AFailedWritePassesItsErrorOnAndTheQueueGoesOn)
{
    auto failing = runSerializedPrefsWrite<int>([](PrefsWriteContext) -> QCoro::Task<int> {
        throw std::runtime_error("prefs flush returned false");
        // Never reached, but it makes the lambda a coroutine: the exception then travels in the
        // task and does not leave the lambda at the call.
        co_return 0;
    });
    auto next = runSerializedPrefsWrite<int>([](PrefsWriteContext) -> QCoro::Task<int> { co_return 7; });
    // Turns the expected exception into true; the task is moved into the parameter, so the
    // coroutine keeps it alive while awaiting it.
    auto failed = [](QCoro::Task<int> task) -> QCoro::Task<bool> {
        try {
            co_await task;
        } catch (const std::runtime_error &) {
            co_return true;
        }
        co_return false;
    };
    EXPECT_TRUE(runTask(failed(std::move(failing))));
    // Queued behind the failing write, it still runs and gives its own result.
    EXPECT_EQ(runTask(std::move(next)), 7);
    // A context of a write that has ended no longer runs inline: it queues.
    EXPECT_EQ(runTask(runSerializedPrefsWrite<int>([](PrefsWriteContext) -> QCoro::Task<int> { co_return 8; },
                                                   PrefsWriteContext{1})),
              8);
}

} // namespace
