#pragma once

// The profile pages' neighbours in the running app: downloads and the core's
// check through the profile download, the merged document and the apply
// through the app controller, the deletion over the profile list, the
// database, the core's providers and the selection, and exports through the
// save dialog.

#include "pages/profiles/profiles_neighbours.h"

namespace bw {

class AppController;
class CoreClient;
class ProfileStore;
class ProviderContainer;

class AppProfilesNeighbours final : public ProfilesNeighbours
{
public:
    AppProfilesNeighbours(AppController &controller, CoreClient &client, ProviderContainer &container,
                          ProfileStore &store);

    QCoro::Task<Profile> fetchProfileFromUrl(Profile profile) override;
    QCoro::Task<Profile> validateConfigInManagedTemp(Profile profile, QByteArray bytes) override;
    QCoro::Task<std::optional<QString>> exportFileViaSaveDialog(QString name, QByteArray bytes) override;
    QCoro::Task<Json> buildProfileConfig(qint64 profileId) override;
    QCoro::Task<void> deleteProfile(qint64 profileId) override;
    void applyProfile(bool silence, bool force) override;

private:
    AppController &m_controller;
    CoreClient &m_client;
    ProviderContainer &m_container;
    ProfileStore &m_store;
};

} // namespace bw
