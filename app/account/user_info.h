#pragma once

// The signed-in account as the service describes it, and the two views the
// pages, the start gate and the shop derive from it: the plan summary and the
// reason the account cannot be used.

#include "api/value_notifier.h"
#include "models/records/account_records.h"
#include "models/records/enums_account.h"
#include "models/values/record_json.h"

#include <optional>

namespace bw {

// An int taken as is, another number truncated, a decimal text parsed; else none.
std::optional<qint64> looseInt(const Json &value);
// A bool, a number (not 0), or "1"/"true"/"0"/"false" trimmed in any case; else none.
std::optional<bool> looseBool(const Json &value);

// The preference key the current user's record is cached under.
inline constexpr const char *kUserInfoCacheKey = "client_user_info";

// "plan_type" trimmed and upper-cased.
QString planCodeOf(const UserInfo &u);
bool isLargePersonalPlan(const UserInfo &u);
bool isEnterpriseLine(const UserInfo &u);
bool isTrialPlan(const UserInfo &u);
bool trafficMetered(const UserInfo &u);
// 1 for the traffic enterprise plan, 2 for the other enterprise lines, 0 otherwise.
int lineKind(const UserInfo &u);
QString lineLabel(const UserInfo &u);
QString planLabel(const UserInfo &u);

// How long the plan still runs; an explicit remaining time (seconds) stands in
// for a plan without expiry, as the shop's preview needs.
QString remainingValidityText(const UserInfo &u, qint64 explicitRemainingSeconds = 0);

// The status, when given, replaces the record's "account_status".
PlanSummary planSummaryOf(const UserInfo &u, const std::optional<QString> &status = std::nullopt,
                          qint64 explicitRemainingSeconds = 0);

// Why the account cannot start the proxy; none when it is usable.
std::optional<BlockReason> accountUnavailableReason(const UserInfo &u);

// False exactly when status, class, has_bought and expiry are all unchanged.
bool accountStatusChanged(const UserInfo &previous, const UserInfo &next);

// The account fields a heartbeat reply carries, merged over a user: none when
// the reply carries none of them or none differs (identity and invitation
// fields always stay as they were).
std::optional<UserInfo> mergedHeartbeatUserFields(const UserInfo &current, const Json &data);

// Process-wide: the current reason the account is unavailable (initially none).
class AccountStatusGate final
{
public:
    static AccountStatusGate &instance();

    const std::optional<BlockReason> &reason() const { return m_reason.value(); }
    void setUnavailableReason(std::optional<BlockReason> reason) { m_reason.set(reason); }
    ValueNotifier<std::optional<BlockReason>> &notifier() { return m_reason; }

private:
    ValueNotifier<std::optional<BlockReason>> m_reason;
};

} // namespace bw
