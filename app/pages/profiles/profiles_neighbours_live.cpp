#include "pages/profiles/profiles_neighbours_live.h"

#include "config/get_profile.h"
#include "config/profile_download.h"
#include "config/setup_state_check.h"
#include "controller/app_controller.h"
#include "controller/profile_deletion.h"
#include "models/state/settings_providers.h"
#include "platform/file_saving.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"

#include <stdexcept>

namespace bw {

namespace {
constexpr qint64 kSetupReadMs = 10000;
} // namespace

AppProfilesNeighbours::AppProfilesNeighbours(AppController &controller, CoreClient &client,
                                             ProviderContainer &container, ProfileStore &store)
    : m_controller(controller), m_client(client), m_container(container), m_store(store)
{
}

QCoro::Task<Profile> AppProfilesNeighbours::fetchProfileFromUrl(Profile profile)
{
    co_return co_await bw::fetchProfileFromUrl(std::move(profile));
}

QCoro::Task<Profile> AppProfilesNeighbours::validateConfigInManagedTemp(Profile profile, QByteArray bytes)
{
    co_return co_await bw::validateConfigInManagedTemp(std::move(profile), std::move(bytes));
}

QCoro::Task<std::optional<QString>> AppProfilesNeighbours::exportFileViaSaveDialog(QString name, QByteArray bytes)
{
    co_return co_await pickSaveFilePath(std::move(bytes), std::move(name), QStringLiteral("~/Downloads"));
}

QCoro::Task<Json> AppProfilesNeighbours::buildProfileConfig(qint64 profileId)
{
    // The preview shows the document as the profile would run now: its own
    // setup state over the user's current core settings.
    std::optional<SetupState> setup = co_await withTimeout(awaitSetupState(m_container, profileId), kSetupReadMs);
    if (!setup)
        throw std::runtime_error("the profile's settings could not be read in time");
    GetProfileRequest request;
    request.setupState = std::move(*setup);
    request.patchConfig = m_container.read(patchClashConfigProvider);
    co_return co_await m_controller.getProfile(std::move(request));
}

QCoro::Task<void> AppProfilesNeighbours::deleteProfile(qint64 profileId)
{
    AppController *controller = &m_controller;
    co_await bw::deleteProfile(m_container, m_store, m_client, profileId, [controller] {
        QCoro::Task<StartResult> stopping = controller->updateStatus(false);
    });
}

void AppProfilesNeighbours::applyProfile(bool silence, bool force)
{
    ApplyProfileOptions options;
    options.silence = silence;
    options.force = force;
    QCoro::Task<ConfigApplyReceipt> applying = m_controller.applyProfile(options);
}

} // namespace bw
