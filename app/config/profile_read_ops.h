#pragma once

// Small operations around the configuration pipeline's profile read: its
// go-ahead gate, the rule records it makes from rule lines, its release log
// line, and the success result of a core-side request.

#include "core/result.h"
#include "models/records/profile.h"
#include "platform/expected.h"

#include <functional>
#include <optional>

namespace bw {

template <class T>
Result<T> successResult(T value)
{
    return Result<T>{std::move(value), ResultType::success, QString()};
}

// A Rule for a rule line, with a fresh time-ordered id and no order. Fails
// only when the clock went back since the last id.
Expected<Rule, QString> createRuleFromText(const QString &line);

// The caller's own go-ahead check; answering nothing counts as go ahead.
using ProfileReadCheck = std::function<std::optional<bool>()>;
// Whether an auth generation is still the current one (and the session not
// invalidated).
using AuthGenerationCurrent = std::function<bool(qint64 generation)>;
using ProfileReadGate = std::function<bool()>;

// The step label a read abandoned by its gate reports.
inline const QString kProfileReadBeforeReadStep = QStringLiteral("getProfile.beforeRead");

// The auth guard: present only when an auth generation was given.
ProfileReadGate profileReadAuthGuard(std::optional<qint64> authGeneration, AuthGenerationCurrent isCurrent);

// The gate: absent when there is neither a guard nor a caller's check. A
// present guard that answers false closes it whatever the caller says;
// otherwise the caller's check decides, and no check or no answer opens it.
ProfileReadGate profileReadGate(ProfileReadGate authGuard, ProfileReadCheck callerCheck);

// True when the read may go ahead: no gate, or a gate that answers true.
inline bool profileReadMayStart(const ProfileReadGate &gate)
{
    return !gate || gate();
}

// Logged when the early removal of the read's transient plaintext failed;
// the sweeps remove it later, so the read goes on.
void logTransientReleaseFailure(const QString &error, const QString &stack = QString());

} // namespace bw
