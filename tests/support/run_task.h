#pragma once

#include "platform/background.h"
#include "support/fake_clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <exception>

#include <optional>
#include <type_traits>

namespace bw::test {

namespace detail {

// Starts the task and calls step() until it finishes; a task still unfinished
// after realLimitMs of real time fails the test instead of hanging it.
template <typename T, typename Step>
T driveTask(QCoro::Task<T> task, int realLimitMs, Step step)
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
        step(done);
    if (!done) {
        ADD_FAILURE() << "task did not finish within " << realLimitMs << " ms of real time";
        std::abort();
    }
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace detail

// Runs the event loop until the task completes and returns its result. A task
// that does not finish within realLimitMs of real time fails the test instead
// of hanging it.
template <typename T>
T runTask(QCoro::Task<T> task, int realLimitMs = 10000)
{
    return detail::driveTask(std::move(task), realLimitMs, [](const bool &) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    });
}

// Spins the event loop until pred() holds or realLimitMs passes; returns
// whether it held. pred() is not asked again once it held, so a predicate
// that acts (a click that succeeds once its target is there) acts only once.
template <typename Pred>
bool waitUntil(Pred pred, int realLimitMs = 5000)
{
    QDeadlineTimer deadline(realLimitMs);
    for (;;) {
        if (pred())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
}

// Drives a task under a FakeClock: runs whatever the event loop has, and when
// it has nothing left and no background job is in flight, moves the fake clock
// on to the next due timer. So a task that sleeps 300 s or waits out a 12 s
// limit finishes in milliseconds, while real events (sockets, workers) are
// still waited for. Real child processes are not: under a fake clock a time
// limit passes as soon as the loop is idle, so pair those with the real clock.
// A task still unfinished after realLimitMs of real time fails the test.
template <typename T>
T runTaskWithFakeClock(FakeClock &clock, QCoro::Task<T> task, int realLimitMs = 10000)
{
    QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
    // Blocks for the next real event, but never longer than ms.
    auto waitForRealEvents = [dispatcher](int ms) {
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(ms);
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    };
    return detail::driveTask(std::move(task), realLimitMs, [&](const bool &done) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done || dispatcher->processEvents(QEventLoop::AllEvents))
            return;
        if (backgroundJobsInFlight() > 0 || !clock.advanceToNext())
            waitForRealEvents(20);
    });
}

// As runTaskWithFakeClock, for tasks that wait on a peer in another process
// (the stand-in core): the fake clock moves on only once nothing real has
// happened for quietMs, so a time limit never fires ahead of an answer that
// is on its way.
template <typename T>
T runTaskWhenQuiet(FakeClock &clock, QCoro::Task<T> task, int quietMs = 30, int realLimitMs = 20000)
{
    QElapsedTimer idle;
    idle.start();
    return detail::driveTask(std::move(task), realLimitMs, [&](const bool &done) {
        QCoreApplication::sendPostedEvents();
        if (done)
            return;
        if (QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents)) {
            idle.restart();
            return;
        }
        if (idle.elapsed() < quietMs) {
            QThread::msleep(1);
            return;
        }
        clock.advanceToNext();
        idle.restart();
    });
}

// A task's failure as a value (a task's own result type cannot be an
// exception_ptr): none when it succeeded.
struct Caught
{
    std::exception_ptr error;
};

template <class T>
QCoro::Task<Caught> caughtFailureOf(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Caught{std::current_exception()};
    }
    co_return Caught{};
}

} // namespace bw::test
