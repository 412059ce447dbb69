/*
 * Connects the profile pages' requests to the controller, core client, container and store, which
 * are held by reference and must outlive this object. Methods that return a task await the helper
 * they call, so a failure it throws reaches the caller.
 */
#include "pages/profiles/profiles_neighbours_live.h"

#include "config/get_profile.h"
#include "config/profile_download.h"
#include "config/setup_state_check.h"
#include "controller/app_controller.h"
#include "controller/profile_config_source.h"
#include "controller/profile_deletion.h"
#include "models/state/settings_providers.h"
#include "platform/file_saving.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"

#include <stdexcept>

namespace bw {

AppProfilesNeighbours::AppProfilesNeighbours(AppController &controller, CoreClient &client,
                                             ProviderContainer &container, ProfileStore &store)
    : m_controller(controller), m_client(client), m_container(container), m_store(store)
{
}

QCoro::Task<Profile> AppProfilesNeighbours::fetchProfileFromUrl(Profile profile)
{
    // The bw:: prefix is needed: without it the name would find this method itself and recurse
    // without end.
    co_return co_await bw::fetchProfileFromUrl(std::move(profile));
}

QCoro::Task<Profile> AppProfilesNeighbours::validateConfigInManagedTemp(Profile profile, QByteArray bytes)
{
    co_return co_await bw::validateConfigInManagedTemp(std::move(profile), std::move(bytes));
}

QCoro::Task<std::optional<QString>> AppProfilesNeighbours::exportFileViaSaveDialog(QString name, QByteArray bytes)
{
    // The helper takes the bytes before the name, the reverse of this method's parameters.
    co_return co_await pickSaveFilePath(std::move(bytes), std::move(name), QStringLiteral("~/Downloads"));
}

QCoro::Task<Json> AppProfilesNeighbours::buildProfileConfig(qint64 profileId)
{
    co_return co_await profileConfigFor(m_controller, m_container, profileId);
}

QCoro::Task<void> AppProfilesNeighbours::deleteProfile(qint64 profileId)
{
    // The callback holds the controller's address rather than this, so it does not depend on this
    // object.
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
    // The apply is started but not awaited, so the caller gets neither its receipt nor its
    // failure.
    QCoro::Task<ConfigApplyReceipt> applying = m_controller.applyProfile(options);
}

} // namespace bw
