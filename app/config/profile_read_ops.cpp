/*
 * Builds the checks that decide whether a profile read may start, with helpers for rule records
 * and logging. A gate asks afresh on each call, so a generation that goes stale after the gate was
 * built still closes it.
 */
#include "config/profile_read_ops.h"

#include "models/records/app_log.h"
#include "storage/db/profile_id.h"

namespace bw {

Expected<Rule, QString> createRuleFromText(const QString &line)
{
    auto id = nextProfileId();
    if (!id.hasValue())
        return unexpected(id.error());
    return Rule{*id, line, std::nullopt};
}

ProfileReadGate profileReadAuthGuard(std::optional<qint64> authGeneration, AuthGenerationCurrent isCurrent)
{
    if (!authGeneration)
        return {};
    return [generation = *authGeneration, isCurrent = std::move(isCurrent)] {
        // A generation given without a way to check it keeps the gate closed.
        return isCurrent && isCurrent(generation);
    };
}

ProfileReadGate profileReadGate(ProfileReadGate authGuard, ProfileReadCheck callerCheck)
{
    if (!authGuard && !callerCheck)
        return {};
    return [authGuard = std::move(authGuard), callerCheck = std::move(callerCheck)] {
        // A closed guard returns before the caller's check runs.
        if (authGuard && !authGuard())
            return false;
        if (!callerCheck)
            return true;
        return callerCheck().value_or(true);
    };
}

void logTransientReleaseFailure(const QString &error, const QString &stack)
{
    appLog(QStringLiteral("[apply] 临时明文提前释放失败(finally 兜底): ") + error + QLatin1Char('\n') + stack,
           LogLevel::info);
}

} // namespace bw
