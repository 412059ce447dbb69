#pragma once

// The signed-in account as the pages read it, and the environment blocker
// entries the dashboard banners show. The session and the diagnostics own
// the full records; these hold the fields read so far.

#include "models/records/enums_diagnostics.h"
#include "models/values/record.h"

#include <QString>

#include <optional>

namespace bw {

// The account record of the current session.
struct UserInfo
{
    qint64 id = 0;
    // The service's plan code ("plan_type"): P, A and T personal and trial
    // plans, EF, ES, EL, CP, CI and CO enterprise ones.
    QString planType;
    bool operator==(const UserInfo &) const = default;
};
BOOST_DESCRIBE_STRUCT(UserInfo, (), (id, planType))

// The plan summary the pages read of a user record.
struct PlanSummary
{
    // "企业线路" for an enterprise plan, "个人线路" otherwise.
    QString lineKind;
    // A traffic-metered plan with a positive traffic total.
    bool metered = false;
    bool operator==(const PlanSummary &) const = default;
};
BOOST_DESCRIBE_STRUCT(PlanSummary, (), (lineKind, metered))

// One finding of the environment blocker scan.
struct DiagnosticFinding
{
    QString id;
    DiagnosticStatus status = DiagnosticStatus::warning;
    QString title;
    QString detail;
    std::optional<QString> suggestion;
    std::optional<QString> actionLabel;
    BlockerSeverity severity = BlockerSeverity::warning;
    bool operator==(const DiagnosticFinding &) const = default;
};
BOOST_DESCRIBE_STRUCT(DiagnosticFinding, (), (id, status, title, detail, suggestion, actionLabel, severity))

} // namespace bw
