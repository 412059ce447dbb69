#pragma once

// What the failover manager and the API client show before they did any
// work: pages and loops read these statuses from the first frame on.

#include "models/values/record.h"

#include <QString>

namespace bw {

// The region failover manager's status. A manager that never fetched a
// policy is inactive, says why, and counts its (built-in) policy as stale.
struct FailoverManagerStatus
{
    bool active = false;
    // Empty while active.
    QString reason = QStringLiteral("尚未拉取到策略");
    bool killSwitch = false;
    bool globalPause = false;
    // The policy is older than 24 hours or was never fetched.
    bool stale = true;
    bool readOnly = false;
    qint64 policyRevision = 0;
    bool operator==(const FailoverManagerStatus &) const = default;
};
BOOST_DESCRIBE_STRUCT(FailoverManagerStatus, (),
                      (active, reason, killSwitch, globalPause, stale, readOnly, policyRevision))

// The API client's connection progress, shown by the sign-in page.
struct ApiConnectionStatus
{
    // "idle", "probing", "working_domain", "confirmed" or "scanning".
    QString phase = QStringLiteral("idle");
    // The host being tried, counted from 1 while scanning; 0 when idle.
    qint64 index = 0;
    qint64 total = 0;
    // The request's priority label.
    QString priority = QStringLiteral("background");
    bool operator==(const ApiConnectionStatus &) const = default;
};
BOOST_DESCRIBE_STRUCT(ApiConnectionStatus, (), (phase, index, total, priority))

// The status before the first request, and what a reset publishes.
inline ApiConnectionStatus idleApiConnectionStatus() { return {}; }
// The status before the first policy fetch.
inline FailoverManagerStatus initialFailoverManagerStatus() { return {}; }

} // namespace bw
