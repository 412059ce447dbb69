#pragma once

// Whether a configuration apply that is not forced has anything to do: it
// compares what the current profile's document depends on with what the last
// apply of this process handed to the core.

#include "models/records/derived_states.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class ProviderContainer;

// True when the current state asks for a new apply. No previous apply
// means false (the start-up apply is forced). The overwrite type alone is not
// a difference; the script counts only in script mode and the added rules
// only in standard mode while the type stays; the DNS settings count only
// while the DNS override is on.
bool setupStateDiffers(const SetupState &current, const std::optional<SetupState> &last);

using SetupStateReader = std::function<QCoro::Task<SetupState>(std::optional<qint64> profileId)>;

// No current profile: false. Otherwise waits for that profile's setup state
// and compares it with the last applied one.
QCoro::Task<bool> needsSetup(std::optional<qint64> currentProfileId, SetupStateReader readSetupState,
                             std::optional<SetupState> last);

// The same over the live state: currentProfileIdProvider, setupStateProvider
// and the global state's lastSetupState. A setup state that fails to build
// fails the call (std::runtime_error).
QCoro::Task<bool> needsSetup(ProviderContainer &container);

// The first settled setup state of the profile, the provider watched until
// then; a state that fails to build fails the call (std::runtime_error).
QCoro::Task<SetupState> awaitSetupState(ProviderContainer &container, std::optional<qint64> profileId);

} // namespace bw
