/*
 * Turns a messenger's reply callback into an awaitable call with a time limit. The callback and
 * the waiting coroutine meet in a shared ReplyState, which also lives on for a reply that comes
 * after the limit.
 */
#include "platform/channel_call.h"

#include "platform/with_timeout.h"

#include <coroutine>
#include <memory>

namespace bw {

namespace {

struct ReplyState
{
    std::optional<MethodReply> reply;
    std::coroutine_handle<> waiter;
};

struct ReplyAwaiter
{
    explicit ReplyAwaiter(std::shared_ptr<ReplyState> s) : state(std::move(s)) {}
    std::shared_ptr<ReplyState> state;
    // A messenger may reply from within invoke(); the coroutine then goes on without suspending.
    bool await_ready() const noexcept { return state->reply.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
    void await_resume() const noexcept {}
};

QCoro::Task<MethodReply> awaitReply(MethodMessenger &messenger, QString channel, QString method, QVariant arguments)
{
    auto state = std::make_shared<ReplyState>();
    messenger.invoke(channel, method, arguments, [state](MethodReply reply) {
        // Only the first reply counts; a second one must not overwrite it or resume the coroutine
        // again.
        if (state->reply)
            return;
        state->reply = std::move(reply);
        // The handle is cleared before the resume, so it cannot be used twice.
        if (auto waiter = std::exchange(state->waiter, {}))
            waiter.resume();
    });
    co_await ReplyAwaiter(state);
    co_return std::move(*state->reply);
}

} // namespace

QCoro::Task<std::optional<MethodReply>> callChannel(MethodMessenger &messenger, QString channel, QString method,
                                                    QVariant arguments, qint64 timeoutMs)
{
    co_return co_await withTimeout(awaitReply(messenger, std::move(channel), std::move(method), std::move(arguments)),
                                   timeoutMs);
}

} // namespace bw
