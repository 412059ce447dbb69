#include "platform/background.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <vector>

using namespace bw;

TEST(Background, ResultArrivesOnTheCallingThread)
{
    QThread *ui = QThread::currentThread();
    auto task = [ui]() -> QCoro::Task<bool> {
        const auto [worker, sum] = co_await runInBackground([] {
            long long s = 0;
            for (int i = 1; i <= 1000; ++i)
                s += i;
            return std::pair{QThread::currentThread(), s};
        });
        co_return worker != ui && sum == 500500 && QThread::currentThread() == ui;
    };
    EXPECT_TRUE(test::runTask(task()));
}

TEST(Background, MoveOnlyWorkAndResultsPassThrough)
{
    auto task = []() -> QCoro::Task<int> {
        auto input = std::make_unique<int>(20);
        auto job = [input = std::move(input)] { return std::make_unique<int>(*input + 1); };
        std::unique_ptr<int> out = co_await runInBackground(std::move(job));
        co_return *out;
    };
    EXPECT_EQ(test::runTask(task()), 21);
}

TEST(Background, ErrorsAreRethrownToTheCaller)
{
    auto task = []() -> QCoro::Task<QString> {
        try {
            co_await runInBackground([]() -> int { throw std::runtime_error("disk full"); });
        } catch (const std::runtime_error &e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    EXPECT_EQ(test::runTask(task()), QStringLiteral("disk full"));
}

TEST(Background, SingleThreadWorkerKeepsSubmissionOrder)
{
    BackgroundWorker worker(1);
    auto order = std::make_shared<std::vector<int>>(); // touched by the one worker thread only
    std::vector<QCoro::Task<int>> jobs;
    for (int i = 0; i < 20; ++i)
        jobs.push_back(worker.run([order, i] {
            order->push_back(i);
            return i;
        }));
    auto awaitAll = [&]() -> QCoro::Task<std::vector<int>> {
        std::vector<int> results;
        for (auto &job : jobs)
            results.push_back(co_await job);
        co_return results;
    };
    const std::vector<int> results = test::runTask(awaitAll());
    worker.waitForDone();
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i)
        expected[i] = i;
    EXPECT_EQ(results, expected);
    EXPECT_EQ(*order, expected);
}

// The caller stops waiting at its limit; the worker's result, when it finally
// comes, goes to the late handler on the calling thread.
TEST(Background, AnAbandonedResultGoesToTheLateHandler)
{
    test::ScopedFakeClock clock;
    QThread *ui = QThread::currentThread();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::optional<std::optional<int>> seen;
    std::optional<int> late;
    QThread *lateThread = nullptr;

    auto caller = [&]() -> QCoro::Task<> {
        // Named first: g++ 12 mishandles a lambda temporary that owns a
        // capture (the future) inside a co_await expression.
        auto job = [released] {
            released.wait();
            return 42;
        };
        seen = co_await runInBackground(std::move(job), 1000, [&](int v) {
            late = v;
            lateThread = QThread::currentThread();
        });
    };
    auto running = caller();
    clock->advance(1000);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, std::nullopt);
    EXPECT_EQ(backgroundJobsInFlight(), 1);

    release.set_value();
    EXPECT_TRUE(test::waitUntil([&] { return late.has_value(); }));
    EXPECT_EQ(late, 42);
    EXPECT_EQ(lateThread, ui);
    EXPECT_EQ(*seen, std::nullopt);
    EXPECT_EQ(backgroundJobsInFlight(), 0);
}

// Under a fake clock the driver lets real work finish before moving time on,
// so a worker that is merely slow in real time is not taken for a time-out.
TEST(Background, FakeTimeWaitsForWorkInFlight)
{
    test::ScopedFakeClock clock;
    auto value = test::runTaskWithFakeClock(*clock, runInBackground(
                                                        [] {
                                                            QThread::msleep(30);
                                                            return 9;
                                                        },
                                                        1000));
    EXPECT_EQ(value, 9);
}
