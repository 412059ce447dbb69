#pragma once

// Small helpers many subsystems share: the first configured text that is not
// blank, and what the caller of a configuration apply shows and records.

#include "models/records/app_exception.h"
#include "models/records/apply_outcomes.h"
#include "models/records/enums_apply.h"
#include "models/values/record.h"

#include <QString>

#include <exception>
#include <initializer_list>
#include <optional>

namespace bw {

// A call that got no answer within its limit.
class TimeoutError final : public AppException
{
public:
    TimeoutError(QString message, Duration duration) : message(std::move(message)), duration(duration) {}
    QString toString() const override;
    QString message;
    Duration duration{};
};

// The code reached a state it cannot go on from, e.g. a build packaged
// without its configuration secret.
class StateError final : public AppException
{
public:
    explicit StateError(QString message) : message(std::move(message)) {}
    QString toString() const override { return QStringLiteral("Bad state: ") + message; }
    QString message;
};

// The failure of a call to the core that yielded nothing, worded by why it
// did: timedOut when its reply never came (or why is not known); a
// CoreCallNotSentException naming call when the link had no open connection
// and nothing was written; a TimeoutError over the connect wait when no core
// was connected in time.
[[noreturn]] void throwCoreCallMiss(std::optional<CoreCallMiss> why, const QString &call, TimeoutError timedOut);

// Whether a failure is a time-out of any kind.
bool isTimeoutFailure(const std::exception &error);

// The trimmed value when it is not blank; else the first fallback that is
// present and not blank, trimmed; else the empty text.
QString firstNonBlank(const std::optional<QString> &value, std::initializer_list<std::optional<QString>> fallbacks = {});

ApplyObservation applyObservationOf(const ConfigApplyReceipt &receipt);
bool observationCountsAsApplied(ApplyObservation observation);

// The user-facing text of a failed configuration apply. Never fails.
QString describeApplyFailure(const std::exception &error);
QString describeApplyFailure(const std::exception_ptr &error);
// The user-facing text of a failed subscription fetch: the same mapping as a
// failed apply. Never fails.
inline QString describeFetchError(const std::exception_ptr &error)
{
    return describeApplyFailure(error);
}

// The user-facing text of a failed re-application of the cached subscription;
// logs the failure with its trace at warning level first. Never fails.
QString describeReapplyFailure(const std::exception_ptr &error, const QString &trace = {});

} // namespace bw
