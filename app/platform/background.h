#pragma once

#include "platform/with_timeout.h"

#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QObject;
class QThreadPool;

namespace bw {

namespace detail {

// An object living in the calling thread that receives finished jobs as queued
// calls; it lasts as long as that thread (for the UI thread: the application).
QObject *backgroundResultPort();
void noteBackgroundJobStarted();
void noteBackgroundJobDelivered();

template <typename R>
struct BackgroundState
{
    // Written by the worker before it posts; read on the calling thread after
    // the posted call arrives, which orders the two.
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
    // Calling thread only.
    bool delivered = false;
    std::coroutine_handle<> waiter;
};

// Has a constructor on purpose; see TimeoutAwaiter.
template <typename R>
struct BackgroundAwaiter
{
    explicit BackgroundAwaiter(std::shared_ptr<BackgroundState<R>> s) : state(std::move(s)) {}
    std::shared_ptr<BackgroundState<R>> state;
    bool await_ready() const noexcept { return state->delivered; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
    void await_resume() const noexcept {}
};

void postBackgroundDelivery(QObject *port, std::function<void()> delivery);
void startBackgroundJob(QThreadPool &pool, std::function<void()> job);

} // namespace detail

// A pool of worker threads for heavy work (database, encryption of large
// documents, migration) that the UI loop awaits instead of blocking on.
//
// run(fn) calls fn on a worker and completes the returned task on the calling
// thread's event loop with fn's result (an exception from fn is rethrown
// there). The job starts at once, as QCoro tasks do. fn gets and returns plain
// data: it must own copies of what it reads and must not touch QObjects of
// other threads. The result reaches the caller only through shared state, so a
// caller that stopped waiting (see the bounded runInBackground) leaves nothing
// dangling. Name a lambda that captures by value before co_awaiting its job
// (see the g++ caution in with_timeout.h).
//
// With maxThreads 1 the jobs run one after another in submission order on one
// lasting thread, which suits a database connection. The destructor waits for
// queued and running jobs, so destroy a worker only at shutdown.
class BackgroundWorker final
{
public:
    explicit BackgroundWorker(int maxThreads = 1);
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker &) = delete;
    BackgroundWorker &operator=(const BackgroundWorker &) = delete;

    template <typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
    QCoro::Task<R> run(F fn)
    {
        auto state = std::make_shared<detail::BackgroundState<R>>();
        QObject *port = detail::backgroundResultPort();
        detail::noteBackgroundJobStarted();
        // Held by pointer so that move-only callables fit into std::function.
        auto job = std::make_shared<std::decay_t<F>>(std::move(fn));
        detail::startBackgroundJob(*m_pool, [state, port, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<R>)
                    (*job)();
                else
                    state->value.emplace((*job)());
            } catch (...) {
                state->error = std::current_exception();
            }
            // The worker gives up its share here, so the state and the value
            // inside it are released on the calling thread.
            detail::postBackgroundDelivery(port, [state = std::move(state)] {
                state->delivered = true;
                detail::noteBackgroundJobDelivered();
                if (auto waiter = std::exchange(state->waiter, {}))
                    waiter.resume();
            });
        });
        co_await detail::BackgroundAwaiter<R>{state};
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*state->value);
    }

    // Blocks until every queued and running job is done (their results are
    // still delivered through the calling threads' loops). For shutdown.
    void waitForDone();

private:
    QThreadPool *m_pool = nullptr;
};

// The shared pool behind runInBackground: as many threads as cores. Created on
// first use; drained and freed when the application object goes.
BackgroundWorker &backgroundPool();

// Runs fn on the shared pool; see BackgroundWorker::run.
template <typename F>
auto runInBackground(F fn)
{
    return backgroundPool().run(std::move(fn));
}

// Runs fn on the shared pool and waits at most timeoutMs on bw::clock().
// Yields nothing on time-out; a result that arrives after the caller stopped
// waiting goes to onLate on the calling thread, or is dropped.
template <typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
    requires(!std::is_void_v<R>)
QCoro::Task<std::optional<R>> runInBackground(F fn, qint64 timeoutMs,
                                             std::type_identity_t<std::function<void(R)>> onLate = {})
{
    co_return co_await withTimeout(backgroundPool().run(std::move(fn)), timeoutMs, std::move(onLate));
}

// Jobs submitted but not yet delivered back, over all workers. Test drivers
// use it to let real work finish before moving a fake clock on.
int backgroundJobsInFlight();

} // namespace bw
