/*
 * Sorts failures and apply results into what callers show and record. Errors are told apart by
 * type, with isTimeoutFailure as the shared test for time-outs, and those without a fixed text
 * fall back to a prefix plus exceptionText. The exception_ptr overload unpacks its error and hands
 * it to the std::exception one.
 */
#include "models/state/shared_helpers.h"

#include "models/records/app_log.h"
#include "models/records/core_start_outcomes.h"
#include "models/records/vault_outcomes.h"

#include <algorithm>

namespace bw {

QString TimeoutError::toString() const
{
    return QStringLiteral("TimeoutError after ") + durationText(duration) + QStringLiteral(": ") + message;
}

void throwCoreCallMiss(std::optional<CoreCallMiss> why, const QString &call, TimeoutError timedOut)
{
    if (why == CoreCallMiss::notWritten)
        throw CoreCallNotSentException(call);
    if (why == CoreCallMiss::noConnection) {
        // Reports the shorter of the two limits: a call whose own limit is below the connect wait
        // names its own limit.
        const Duration wait = std::min<Duration>(timedOut.duration, std::chrono::milliseconds(kCoreConnectWaitMs));
        throw TimeoutError(call + QStringLiteral(" not sent — no core connected within the wait"), wait);
    }
    // Reached for an unknown reason too, so the caller's prepared error is the default.
    throw std::move(timedOut);
}

// The time-out types are listed one by one; a new one has to be added here, or it gets the generic
// failure texts.
bool isTimeoutFailure(const std::exception &error)
{
    return dynamic_cast<const TimeoutError *>(&error) != nullptr ||
           dynamic_cast<const TransientConfigIoTimeout *>(&error) != nullptr ||
           dynamic_cast<const HandoffStagingTimeoutException *>(&error) != nullptr ||
           dynamic_cast<const RecoveryHardTimeout *>(&error) != nullptr;
}

// A value of " a " gives "a"; a blank value with fallbacks none, " " and "b" gives "b".
QString firstNonBlank(const std::optional<QString> &value, std::initializer_list<std::optional<QString>> fallbacks)
{
    if (value) {
        const QString t = value->trimmed();
        if (!t.isEmpty())
            return t;
    }
    for (const auto &f : fallbacks) {
        if (!f)
            continue;
        const QString t = f->trimmed();
        if (!t.isEmpty())
            return t;
    }
    return QString();
}

ApplyObservation applyObservationOf(const ConfigApplyReceipt &receipt)
{
    switch (receipt.outcome) {
    case ConfigApplyOutcome::appliedHandoff:
    case ConfigApplyOutcome::appliedLegacy:
    // A superseded apply counts as applied, not as a failure.
    case ConfigApplyOutcome::superseded:
        return ApplyObservation::applied;
    case ConfigApplyOutcome::indeterminate:
        return ApplyObservation::indeterminate;
    case ConfigApplyOutcome::notApplied:
        break;
    }
    return ApplyObservation::notApplied;
}

// Not having observed the outcome counts as applied, while indeterminate does not.
bool observationCountsAsApplied(ApplyObservation observation)
{
    return observation == ApplyObservation::applied || observation == ApplyObservation::notObserved;
}

QString describeApplyFailure(const std::exception &error)
{
    if (dynamic_cast<const ProfileWriteOwnerLostException *>(&error))
        return QStringLiteral("会话已切换");
    if (dynamic_cast<const SecureProfileValidationUnavailableException *>(&error))
        return QStringLiteral("安全配置校验暂不可用，已保留原有配置，请稍后重试");
    if (isTimeoutFailure(error))
        return QStringLiteral("配置加载较慢，请稍后点击下方「重试」");
    return QStringLiteral("配置注入失败: ") + exceptionText(error);
}

QString describeApplyFailure(const std::exception_ptr &error)
{
    try {
        // A null pointer must not be rethrown; it drops to the generic text, as does anything not
        // derived from std::exception.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describeApplyFailure(e);
    } catch (...) {
    }
    return QStringLiteral("配置注入失败: ") + exceptionText(error);
}

// Logs before sorting, so the original text is kept even when the user sees a fixed one. Its
// time-out wording differs from describeApplyFailure, hence the separate mapping.
QString describeReapplyFailure(const std::exception_ptr &error, const QString &trace)
{
    const QString text = exceptionText(error);
    appLog(QStringLiteral("[reapply] failed: ") + text + QLatin1Char('\n') + trace, LogLevel::warning);
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ProfileWriteOwnerLostException &) {
        return QStringLiteral("会话已切换");
    } catch (const SecureProfileValidationUnavailableException &) {
        return QStringLiteral("安全配置校验暂不可用，已保留原有配置，请稍后重试");
    } catch (const StateError &e) {
        // Once this handler is chosen the later ones are not tried, so a StateError without the
        // marker leaves with the generic text.
        if (e.message.contains(QLatin1String("CONFIG_SECRET")))
            return QStringLiteral("客户端打包配置异常，请联系客服");
    } catch (const std::exception &e) {
        if (isTimeoutFailure(e))
            return QStringLiteral("配置加载较慢，请稍后再试");
    } catch (...) {
    }
    return QStringLiteral("本地重新应用失败: ") + text;
}

} // namespace bw
