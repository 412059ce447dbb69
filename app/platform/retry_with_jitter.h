#pragma once

#include "platform/clock.h"

#include <qcoro/qcorotask.h>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace bw {

// A whole number of milliseconds from 0 to maxMs, both inclusive, from the
// process's secure random source.
qint64 jitterMs(qint64 maxMs);

// Runs action up to 3 times and returns the first result that retryIf does not
// ask to retry. Between attempts it sleeps delay plus a random jitter of up to
// maxJitterMs (when that is at least 1 ms); after each sleep the delay becomes
// round(delay * factor). When the third result still asks for a retry it
// throws std::runtime_error("retry error").
template <typename T>
QCoro::Task<T> retryWithJitter(std::function<QCoro::Task<T>()> action, std::function<bool(const T &)> retryIf,
                               qint64 delayMs = 200, double factor = 1.0, qint64 maxJitterMs = 0)
{
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        T result = co_await action();
        if (!retryIf(result))
            co_return result;
        if (attempt == kAttempts)
            throw std::runtime_error("retry error");
        co_await clock().sleep(delayMs + (maxJitterMs >= 1 ? jitterMs(maxJitterMs) : 0));
        if (factor != 1.0)
            delayMs = qint64(std::llround(double(delayMs) * factor));
    }
}

} // namespace bw
