#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

namespace bw::test {

// Runs the event loop until the task completes and returns its result. A task
// that does not finish within realLimitMs of real time fails the test instead
// of hanging it.
template <typename T>
T runTask(QCoro::Task<T> task, int realLimitMs = 10000)
{
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto wrapper = [&]() -> QCoro::Task<> {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            result = co_await task;
        }
        done = true;
    };
    auto running = wrapper();
    QDeadlineTimer deadline(realLimitMs);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!done) {
        ADD_FAILURE() << "task did not finish within " << realLimitMs << " ms";
        std::abort();
    }
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Spins the event loop until pred() holds or realLimitMs passes; returns pred().
template <typename Pred>
bool waitUntil(Pred pred, int realLimitMs = 5000)
{
    QDeadlineTimer deadline(realLimitMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return pred();
}

} // namespace bw::test
