#pragma once

// Failures and outcomes of starting and recovering the proxy core.

#include "models/records/app_exception.h"
#include "models/records/enums_apply.h"
#include "models/records/enums_core_process.h"

#include <QSet>

#include <exception>
#include <optional>

namespace bw {

// A start attempt whose generation is no longer current: it must leave no
// trace (no shutdown, no state write).
class StaleLaunch final : public AppException
{
public:
    StaleLaunch(qint64 gen, qint64 currentGen) : gen(gen), currentGen(currentGen) {}
    QString toString() const override;

    qint64 gen = 0;
    qint64 currentGen = 0;
};

// A restart whose critical configuration apply failed; carries that failure.
class RestartCoreCriticalSetupFailure final : public AppException
{
public:
    explicit RestartCoreCriticalSetupFailure(std::exception_ptr cause) : cause(std::move(cause)) {}
    QString toString() const override;

    std::exception_ptr cause;
};

class RecoveryHardTimeout final : public AppException
{
public:
    QString toString() const override;
};

// What a lease asks its coordinator to tell whether it is still current.
class StartupLeaseAuthority
{
public:
    virtual ~StartupLeaseAuthority() = default;
    virtual qint64 currentEpoch() const = 0;
    virtual qint64 currentToken() const = 0;
};

// One start-up attempt's hold on the coordinator. Compares by identity only.
class StartupAttemptLease final
{
public:
    StartupAttemptLease(const StartupLeaseAuthority *coordinator, qint64 epoch, qint64 token)
        : coordinator(coordinator), epoch(epoch), token(token)
    {
    }
    bool isCurrent() const;
    QString toString() const;

    const StartupLeaseAuthority *coordinator = nullptr;
    qint64 epoch = 0;
    qint64 token = 0;
};

// What a start attempt did with the configuration.
struct StartupConfigFact
{
    StartupConfigDisposition disposition = StartupConfigDisposition::skipped;
    std::optional<QString> detail;
    qint64 gen = 0;
    QString toString() const;
};

// What the recovery banner shows.
struct CoreRecoveryUiSnapshot
{
    CoreRecoveryUiState state = CoreRecoveryUiState::idle;
    std::optional<StartupFailureReason> reason;
    bool operator==(const CoreRecoveryUiSnapshot &) const = default;
    QString toString() const;
};

// The protocol versions the core declares; values that were not integers
// are left out by whoever builds it.
struct CoreCapabilityVersions
{
    QSet<qint64> handoff;
    QSet<qint64> vault;
    QString toString() const;
};

// The core's answer to the initialisation query.
struct CoreInitStatus
{
    bool init = false;
    std::optional<CoreCapabilityVersions> caps;
    QString toString() const;
};

// The hold on the helper's core slot when the helper has no owner epochs.
struct LegacyHelperLease
{
    QString toString() const { return QStringLiteral("LegacyHelperLease()"); }
};

BW_HAND_TEXT_FORM(StartupAttemptLease)
BW_HAND_TEXT_FORM(StartupConfigFact)
BW_HAND_TEXT_FORM(CoreRecoveryUiSnapshot)
BW_HAND_TEXT_FORM(CoreCapabilityVersions)
BW_HAND_TEXT_FORM(CoreInitStatus)
BW_HAND_TEXT_FORM(LegacyHelperLease)

} // namespace bw
