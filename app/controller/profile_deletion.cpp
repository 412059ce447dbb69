/*
 * Deletes a profile in a fixed order: list entry, files on disk, the core's providers, then the
 * selection. The file steps report trouble as warnings, so a leftover file does not keep the later
 * steps from running.
 */
#include "controller/profile_deletion.h"

#include "config/profile_assembly.h"
#include "core/app_state_ops.h"
#include "core/core_client.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "storage/files/legacy_plaintext_io.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/profile_owner_lock.h"
#include "storage/vault/profile_sweeps.h"

#include <QFileInfo>

#include <exception>
#include <optional>

namespace bw {

namespace {

} // namespace

QCoro::Task<void> purgeProfileFiles(CoreClient &client, qint64 profileId)
{
    const QString id = QString::number(profileId);
    const QString legacy = profileYamlPath(profileId);
    const QFileInfo legacyInfo(legacy);
    // exists() follows links and is false for a dangling one, so isSymLink() is needed to catch a
    // link whose target is gone.
    if (legacyInfo.exists() || legacyInfo.isSymLink()) {
        const LegacyRetireOutcome outcome = co_await legacyPlaintextIo().retire(legacy, profileId);
        if (outcome != LegacyRetireOutcome::retired)
            warn(QStringLiteral("[profile] delete #") + id + QStringLiteral(": legacy plaintext not removed (") +
                 QString::fromLatin1(memberName(outcome).data()) + QStringLiteral(")"));
    }
    // The error is kept as text instead of leaving the function, so the providers directory is
    // still handled when the sealed files could not be removed.
    std::optional<QString> filesError;
    try {
        co_await runInProfileOwnerQueue(QStringLiteral("delete#") + id, [profileId](ProfileOwnerContext hold) {
            return deleteProfileFiles(profileId, hold);
        });
    } catch (...) {
        filesError = exceptionText(std::current_exception());
    }
    if (filesError)
        warn(QStringLiteral("[profile] delete #") + id + QStringLiteral(": files not removed: ") + *filesError);
    const QString providers = profileProvidersDirPath(profilesDirPath(), profileId);
    const QString answer = co_await client.deleteFile(providers);
    // An empty answer means the core removed the directory; other text is its reason for not doing
    // so.
    if (!answer.isEmpty())
        warn(QStringLiteral("[profile] delete #") + id + QStringLiteral(": core kept the providers: ") + answer);
}

QCoro::Task<void> deleteProfile(ProviderContainer &container, ProfileStore &store, CoreClient &client,
                                qint64 profileId, std::function<void()> stopProxy)
{
    removeProfile(container, store, profileId);
    co_await purgeProfileFiles(client, profileId);
    // The selection moves even when stopProxy is empty, because the move is evaluated first. The
    // proxy stops only when no profile remains to select.
    if (moveSelectionOffProfile(container, profileId) && stopProxy)
        stopProxy();
}

} // namespace bw
