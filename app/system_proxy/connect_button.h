#pragma once

// The connect button's state as a pure function of the run state, and what a
// tap on it does.

#include "models/records/core_start_outcomes.h"
#include "models/records/enums_core_link.h"
#include "models/records/enums_core_process.h"
#include "models/records/enums_system_proxy.h"

#include <QString>

#include <optional>

namespace bw {

// The connect button's state under the name its function uses.
using ConnectButtonState = ConnectionVisualState;

// How the macOS permission wizard ended.
enum class PermissionWizardResult { alreadyAuthorized, authorized, blocked, cancelled, skipped, suppressedByGuard };
BOOST_DESCRIBE_ENUM(PermissionWizardResult, alreadyAuthorized, authorized, blocked, cancelled, skipped,
                    suppressedByGuard)

struct ConnectButtonStatus
{
    ConnectButtonState state = ConnectButtonState::disconnected;
    QString label;
    bool on = false;
    // Only for a failed recovery.
    std::optional<StartupFailureReason> failureReason;
    bool operator==(const ConnectButtonStatus &) const = default;
};

QString connectButtonLabel(ConnectButtonState state);

ConnectButtonStatus connectButtonState(bool coreConnecting, CoreStatus coreStatus, bool applyingProfile,
                                       bool initialized, bool desiredRunning, bool runningMismatch,
                                       bool systemProxyUnconfirmed, const CoreRecoveryUiSnapshot &recoverySnapshot,
                                       bool tunActive);

HeroTapAction heroTapAction(CoreStatus coreStatus, bool applyingProfile, bool initialized, bool desiredRunning,
                            const CoreRecoveryUiSnapshot &recoverySnapshot);

} // namespace bw
