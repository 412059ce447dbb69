#pragma once

// The signed-in account as the service describes it, its plan summary, and
// the environment blocker entries the dashboard banners show. One definition
// each: the session and the pages share these records.

#include "models/records/enums_account.h"
#include "models/records/enums_diagnostics.h"
#include "models/values/record.h"
#include "models/values/record_json.h"

#include <QString>

#include <functional>
#include <optional>

namespace bw {

// One account record; the current user of the session holds one.
struct UserInfo
{
    qint64 id = 0;
    QString email;
    QString planName;
    QString planType;
    qint64 planExpire = 0;    // Unix seconds; 0 or less: no expiry
    qint64 transferUsed = 0;  // bytes
    qint64 transferTotal = 0; // bytes; 0 or less: no quota
    qint64 serviceClass = 0;  // "class"; 0: no active plan
    bool hasBought = false;
    QString accountStatus = QStringLiteral("active");
    qint64 deviceLimit = 0;
    qint64 deviceCount = 0;
    qint64 effectiveDeviceCount = 0;
    qint64 lanShareTotal = 0;
    qint64 lanShareSelfCount = 0;
    std::optional<QString> suspendReason;
    QString inviteCode;
    qint64 inviteNum = 0;
    double paybackRate = 0.0;
    bool operator==(const UserInfo &) const = default;
};
BOOST_DESCRIBE_STRUCT(UserInfo, (),
                      (id, email, planName, planType, planExpire, transferUsed, transferTotal, serviceClass,
                       hasBought, accountStatus, deviceLimit, deviceCount, effectiveDeviceCount, lanShareTotal,
                       lanShareSelfCount, suspendReason, inviteCode, inviteNum, paybackRate))

// The service's record is read leniently, key by key (the loose int and bool
// forms, the has_bought default that depends on the plan); only the six
// required keys can make it unreadable.
template <>
struct JsonCodec<UserInfo>
{
    static bool read(const Json &j, UserInfo &out, JsonError &err);
    static Json write(const UserInfo &u);
};

// The plan summary the pages read of a user record (built by the session).
struct PlanSummary
{
    QString planLabel;
    QString lineLabel;
    QString remainingText;
    QString statusTitle;
    std::optional<QString> statusHint;
    bool showTrafficUsage = false;
    bool trafficMetered = false;
    bool hasIssue = false;
    int lineKind = 0;
    AccountDisplayIssue issue = AccountDisplayIssue::none;
    bool operator==(const PlanSummary &) const = default;
};
BOOST_DESCRIBE_STRUCT(PlanSummary, (),
                      (planLabel, lineLabel, remainingText, statusTitle, statusHint, showTrafficUsage,
                       trafficMetered, hasIssue, lineKind, issue))

// The button of a finding. Two actions compare equal when both are set or
// both are empty: what a finding says is its texts, not which closure runs.
struct FindingAction
{
    std::function<void()> run;
    explicit operator bool() const { return bool(run); }
    void operator()() const
    {
        if (run)
            run();
    }
    bool operator==(const FindingAction &other) const { return bool(run) == bool(other.run); }
};

// One finding of an environment check: the blocker scan's banners and the
// network diagnosis's items. suggestion is the advice; actionLabel comes with
// action, and reasonCode is a machine-readable sub-reason the pages read.
// Neither the action nor the reason code ever leaves the device.
struct DiagnosticFinding
{
    QString id;
    DiagnosticStatus status = DiagnosticStatus::warning;
    QString title;
    QString detail;
    std::optional<QString> suggestion;
    std::optional<QString> actionLabel;
    BlockerSeverity severity = BlockerSeverity::warning;
    FindingAction action;
    std::optional<QString> reasonCode;
    bool operator==(const DiagnosticFinding &) const = default;
};
BOOST_DESCRIBE_STRUCT(DiagnosticFinding, (), (id, status, title, detail, suggestion, actionLabel, severity, reasonCode))

} // namespace bw
