#pragma once

// One queue for the app's durable preference writes: a write starts only
// after every write queued before it has finished, so values that belong
// together (the tokens and the fingerprint beside them) are never mixed from
// two writers. A queued write receives its context; a queued call made from
// inside it passes that context on and runs at once, since queuing it would
// wait for itself. UI loop only.

#include "platform/one_shot.h"

#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <type_traits>

namespace bw {

struct PrefsWriteContext
{
    // 0 outside any queued write.
    quint64 marker = 0;
};

namespace detail {

struct PrefsWriteTurn
{
    OneShot<bool> previous;
    OneShot<bool> mine;
};

// Puts a new tail in place and hands back the one to wait for.
PrefsWriteTurn takePrefsWriteTurn();
// A fresh marker, made the active one.
quint64 beginPrefsWrite();
// Clears the active marker if it is still this one and lets the next write go.
void endPrefsWrite(quint64 marker, OneShot<bool> &mine);
bool isActivePrefsWrite(quint64 marker);

} // namespace detail

template <typename T>
QCoro::Task<T> runSerializedPrefsWrite(std::function<QCoro::Task<T>(PrefsWriteContext)> write,
                                       PrefsWriteContext context = {})
{
    if (context.marker != 0 && detail::isActivePrefsWrite(context.marker))
        co_return co_await write(context);
    detail::PrefsWriteTurn turn = detail::takePrefsWriteTurn();
    co_await turn.previous;
    const quint64 marker = detail::beginPrefsWrite();
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await write(PrefsWriteContext{marker});
        } catch (...) {
            failure = std::current_exception();
        }
        detail::endPrefsWrite(marker, turn.mine);
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await write(PrefsWriteContext{marker}));
        } catch (...) {
            failure = std::current_exception();
        }
        detail::endPrefsWrite(marker, turn.mine);
        if (failure)
            std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}

} // namespace bw
