#pragma once

// The failover stack of a signed-in account, which the start gate boots on
// every path that ends signed in (a stored session, a sign-in, the check
// after a fast start): the account's traffic recorder, then the failover
// manager's part (the policy refresh, the region failover manager, smart
// selection and the latency monitor), which is not built yet. A boot may run
// several times in one signed-in period; each step tolerates that.

#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

// The steps that live in rooms above this one.
struct FailoverBootSteps
{
    // Starts the traffic recorder for the signed-in user.
    std::function<QCoro::Task<>(qint64 userId)> startTrafficRecorder;
};

// Never throws. Skipped, with a line on the debug console, while no user
// with an id is signed in.
QCoro::Task<> bootFailoverStack(FailoverBootSteps steps);

} // namespace bw
