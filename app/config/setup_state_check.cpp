#include "config/setup_state_check.h"

#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "platform/one_shot.h"

#include <stdexcept>

namespace bw {

bool setupStateDiffers(const SetupState &current, const std::optional<SetupState> &last)
{
    if (!last)
        return false;
    if (current.profileId != last->profileId || current.profileLastUpdateDate != last->profileLastUpdateDate)
        return true;
    const bool scriptChanged = !(current.script == last->script);
    const bool rulesChanged = !(current.addedRules == last->addedRules);
    if (current.overwriteType == last->overwriteType) {
        if (current.overwriteType == OverwriteType::script && scriptChanged)
            return true;
        if (current.overwriteType == OverwriteType::standard && rulesChanged)
            return true;
    } else if (rulesChanged || scriptChanged) {
        return true;
    }
    if (current.overrideDns != last->overrideDns)
        return true;
    if (!current.overrideDns)
        return false;
    return !(current.dns == last->dns);
}

QCoro::Task<bool> needsSetup(std::optional<qint64> currentProfileId, SetupStateReader readSetupState,
                             std::optional<SetupState> last)
{
    if (!currentProfileId)
        co_return false;
    const SetupState current = co_await readSetupState(currentProfileId);
    co_return setupStateDiffers(current, last);
}

QCoro::Task<SetupState> awaitSetupState(ProviderContainer &container, std::optional<qint64> profileId)
{
    OneShot<SetupState> result;
    const auto &provider = setupStateProvider(profileId);
    auto settle = [result](const AsyncValue<SetupState> &, const AsyncValue<SetupState> &next) mutable {
        if (next.hasData())
            result.complete(next.value());
        else if (next.hasError())
            result.fail(std::make_exception_ptr(std::runtime_error(next.errorText().toStdString())));
    };
    auto subscription = container.listen(provider, settle, ListenOptions{true});
    SetupState state = co_await result;
    co_return state;
}

QCoro::Task<bool> needsSetup(ProviderContainer &container)
{
    const std::optional<qint64> id = container.read(currentProfileIdProvider);
    SetupStateReader reader = [&container](std::optional<qint64> profileId) {
        return awaitSetupState(container, profileId);
    };
    co_return co_await needsSetup(id, std::move(reader), globalState().lastSetupState);
}

} // namespace bw
