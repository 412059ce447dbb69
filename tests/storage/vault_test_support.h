#pragma once

// The task drivers of the test support end a test when the task throws; this
// turns a task's failure into a value a test can look at.

#include "models/records/app_exception.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace bw::test {

// The text form of the task's failure, or nothing when it succeeded.
template <class T>
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<T> task)
{
    try {
        co_await task;
    } catch (...) {
        co_return exceptionText(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace bw::test
