/*
 * Connects the profile pages to the session, the preferences, the profile files and the
 * subscription service. Calls that need the service look up the installed one each time and have a
 * defined answer when there is none: a stored value, an error result or an exception. Operations
 * with no backing here throw through missing() or return an empty value that callers treat as
 * "nothing done". profilesNeighbours() prefers an installed object over the default one.
 */
#include "pages/profiles/profiles_neighbours.h"

#include "config/subscription_service.h"
#include "models/state/account_session.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "storage/vault/profile_files.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace bw {

namespace {

[[noreturn]] void missing(const char *what)
{
    throw std::runtime_error(std::string(what) + " is not available in this build");
}

} // namespace

AuthState ProfilesNeighbours::authState() const
{
    return accountSession().authState();
}

std::optional<qint64> ProfilesNeighbours::storedServiceProfileId() const
{
    return preferences().getInt(QString::fromLatin1(kProfileIdPrefKey));
}

std::optional<qint64> ProfilesNeighbours::managedProfileId()
{
    SubscriptionService *service = installedSubscriptionService().current();
    if (!service)
        return storedServiceProfileId();
    // The state is loaded before the id is read, so the order of these two calls matters.
    service->_loadState();
    return service->profileId();
}

QCoro::Task<SubscriptionFetchResult> ProfilesNeighbours::fetchSubscriptionCoalesced()
{
    if (SubscriptionService *service = installedSubscriptionService().current())
        co_return co_await service->fetchSubscriptionCoalesced();
    // Callers recognise a failure by the message being set, so it is filled in along with the
    // code; the account refresh then shows this text.
    SubscriptionFetchResult result;
    result.code = -1;
    result.message = QStringLiteral("subscription service is not available");
    result.detail = *result.message;
    co_return result;
}

QCoro::Task<Profile> ProfilesNeighbours::fetchProfileFromUrl(Profile)
{
    missing("profile download");
    // Never reached, but the co_return makes this function a coroutine, so the exception arrives
    // when the task is awaited and not at the call.
    co_return Profile{};
}

QCoro::Task<Profile> ProfilesNeighbours::validateConfigInManagedTemp(Profile, QByteArray)
{
    missing("profile validation");
    co_return Profile{};
}

QCoro::Task<void> ProfilesNeighbours::upsertProfileAndSelect(Profile profile)
{
    SubscriptionService *service = installedSubscriptionService().current();
    // Throwing lets the import step fail visibly; returning quietly would report a profile as
    // added that was never stored.
    if (!service)
        missing("profile list");
    service->upsertProfileAndSelect(profile);
    co_return;
}

QCoro::Task<QString> ProfilesNeighbours::getProfileFile(qint64 profileId)
{
    const QString path = profileYamlPath(profileId);
    // The directory comes first because the file is placed inside it. Either failure throws, so a
    // returned path means both steps succeeded.
    if (const IoResult made = ensurePrivateDir(profilesDirPath()); !made.ok)
        throw std::runtime_error(made.error.toStdString());
    if (const IoResult made = ensurePrivateFile(path); !made.ok)
        throw std::runtime_error(made.error.toStdString());
    co_return path;
}

std::optional<FileInfo> ProfilesNeighbours::readProfileFileStat(qint64 profileId) const
{
    const QFileInfo info(profileYamlPath(profileId));
    if (!info.exists())
        return std::nullopt;
    return FileInfo{info.size(), info.lastModified()};
}

QCoro::Task<std::optional<QByteArray>> ProfilesNeighbours::readProfileFileBytes(qint64 profileId)
{
    QFile file(profileYamlPath(profileId));
    // A file that does not exist gives none, while one that exists but cannot be opened throws. An
    // empty file gives an empty byte array, which is different from none.
    if (!file.exists())
        co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    co_return file.readAll();
}

QCoro::Task<std::optional<QString>> ProfilesNeighbours::exportFileViaSaveDialog(QString, QByteArray)
{
    // No path means nothing was saved, so exportProfile answers false and shows no success notice.
    co_return std::nullopt;
}

QCoro::Task<Json> ProfilesNeighbours::buildProfileConfig(qint64)
{
    // previewYaml turns an empty object into an empty text.
    co_return Json::object();
}

QCoro::Task<void> ProfilesNeighbours::deleteProfile(qint64)
{
    missing("profile deletion");
    co_return;
}

ProfilesNeighbours &profilesNeighbours()
{
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid when nothing is installed.
    static ProfilesNeighbours none;
    return installedProfilesNeighbours().currentOr(none);
}

} // namespace bw
