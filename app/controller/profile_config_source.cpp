/*
 * Builds a profile's configuration by waiting for its setup state, pairing it with the current
 * core settings and handing both to the controller.
 */
#include "controller/profile_config_source.h"

#include "config/setup_state_check.h"
#include "controller/app_controller.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"

#include <stdexcept>

namespace bw {

namespace {
constexpr qint64 kSetupReadMs = 10000;
} // namespace

QCoro::Task<Json> profileConfigFor(AppController &controller, ProviderContainer &container, qint64 profileId)
{
    // An empty optional means the 10000 ms ran out, which becomes an exception so that no
    // configuration is built without a setup state.
    std::optional<SetupState> setup = co_await withTimeout(awaitSetupState(container, profileId), kSetupReadMs);
    if (!setup)
        throw std::runtime_error("the profile's settings could not be read in time");
    GetProfileRequest request;
    request.setupState = std::move(*setup);
    request.patchConfig = container.read(patchClashConfigProvider);
    co_return co_await controller.getProfile(std::move(request));
}

QCoro::Task<Json> ControllerProfileConfigSource::profileConfig(qint64 profileId)
{
    co_return co_await profileConfigFor(m_controller, m_container, profileId);
}

QCoro::Task<Json> AppController::buildProfileConfig(qint64 profileId)
{
    // The bw:: prefix picks the free function; unqualified, the name would resolve to this member
    // and call itself without end.
    co_return co_await bw::buildProfileConfig(profileId);
}

} // namespace bw
