#pragma once

// The failover stack of a signed-in account, which the start gate boots on
// every path that ends signed in (a stored session, a sign-in, the check
// after a fast start): the account's traffic recorder, the policy refresh,
// the region failover manager, smart selection and the latency monitor, in
// that order. A boot may run several times in one signed-in period; each
// step tolerates that.
//
// Also here: the account gate, which says whether the account may use lines
// at all before the prompts or the line check talk to the user about lines.

#include "models/records/enums_failover.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

// The steps that live in rooms above this one.
struct FailoverBootSteps
{
    // Starts the traffic recorder for the signed-in user; never throws.
    std::function<QCoro::Task<>(qint64 userId)> startTrafficRecorder;
};

// The build number as a decimal integer; 0 when absent or not a number.
qint64 failoverBuildCode(const std::optional<QString> &appBuild);

// Never throws. Skipped, with a line on the debug console only, while no user
// with an id is signed in. A failure of the policy refresh, the manager or
// smart selection ends the boot there; the latency monitor's is its own.
QCoro::Task<> bootFailoverStack(FailoverBootSteps steps);

struct AccountGate
{
    bool ok = true;
    std::optional<AccountUnavailableReason> reason;
    QString title;
    QString message;
    bool operator==(const AccountGate &) const = default;
};

// The gate for the heartbeat's account status text; none means open. Exact
// comparison: "Disabled" is not "disabled".
std::optional<AccountGate> accountGateFromStatus(const std::optional<QString> &status);
// The gate of the signed-in account and the heartbeat's last status, read
// now; no side effects.
AccountGate accountGateForProbe();

} // namespace bw
