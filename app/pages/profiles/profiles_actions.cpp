/*
 * Runs the user's profile actions: each method checks whether the action is allowed, does its work
 * inside a guarded step and reduces the result to an outcome, a text or a list. Steps signal
 * failure by throwing, and the guarded run turns that into a false result. The three imports
 * differ in how they obtain a profile but meet in addProfile, which owns the page switch and the
 * loading mark. Storage, downloads and the session are reached through profilesNeighbours().
 */
#include "pages/profiles/profiles_actions.h"

#include "controller/config_apply.h"
#include "controller/controller_action.h"
#include "models/state/page_feedback.h"
#include "l10n/message_lookup.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "pages/profiles/profile_forms.h"
#include "pages/profiles/profile_texts.h"
#include "pages/profiles/profile_update.h"
#include "pages/profiles/profiles_neighbours.h"
#include "platform/background.h"
#include "platform/one_shot.h"
#include "platform/qr_decoder.h"
#include "platform/state/provider_container.h"
#include "storage/db/profile_id.h"
#include "storage/db/profile_store.h"

#include <QFile>

#include <vector>

#include <stdexcept>

namespace bw {

namespace {

// Meant for code running inside a guarded step, where the throw ends the step and the message
// becomes the failure's text.
[[noreturn]] void failAction(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// Turns the callback of the message dialog into something a coroutine can await. The callback
// holds its own copy of the OneShot, and completing that copy resumes the co_await on this one.
QCoro::Task<std::optional<bool>> askUser(QString message, QString title)
{
    OneShot<std::optional<bool>> answer;
    pageFeedback().showMessage(message, title, true, [answer](std::optional<bool> value) mutable {
        answer.complete(value);
    });
    co_return co_await answer;
}

// Converts the error value of newProfile into an exception, so an import step can use the profile
// directly and still fail through its guarded run.
Profile freshProfile(const std::optional<QString> &label, const QString &url)
{
    Expected<Profile, QString> made = newProfile(label, url);
    if (!made)
        failAction(made.error());
    return std::move(made).value();
}

} // namespace

QList<Profile> visibleProfiles(const QList<Profile> &profiles, bool signedIn, std::optional<qint64> managedId)
{
    if (!signedIn)
        return profiles;
    QList<Profile> shown;
    if (!managedId)
        return shown;
    for (const Profile &profile : profiles) {
        if (profile.id == *managedId)
            shown.append(profile);
    }
    return shown;
}

void moveSortRow(QList<Profile> &list, int from, int to)
{
    if (from < 0 || from >= list.size())
        return;
    // Since the target counts the moved row, a downward move loses one place once that row is
    // taken out: in A B C D, moving 0 to 3 becomes 0 to 2 and gives B C A D. An upward move needs
    // no correction.
    if (from < to)
        --to;
    // The list has at least one row here because from was in range, so the upper bound is never
    // below 0, as std::clamp requires.
    to = std::clamp(to, 0, static_cast<int>(list.size()) - 1);
    list.move(from, to);
}

ProfilesActions::ProfilesActions(ProviderContainer &container, ProfileStore &store)
    : m_container(&container), m_store(&store), m_loading(container)
{
}

bool ProfilesActions::signedIn() const
{
    return profilesNeighbours().authState() == AuthState::authenticated;
}

void ProfilesActions::notice(const QString &message)
{
    // The QPointer turns null when the context object is destroyed, so an action that finishes
    // after its page is gone drops the notice.
    if (m_context)
        pageFeedback().pushMessage(m_context, message);
}

std::optional<qint64> ProfilesActions::readManagedProfileId()
{
    return profilesNeighbours().managedProfileId();
}

QCoro::Task<QList<ProfileSyncFailure>> ProfilesActions::syncAllProfiles(QList<Profile> visible)
{
    QList<ProfileSyncFailure> failures;
    // Checked and set before the first co_await, so a second call made while updates are pending
    // finds the flag and returns an empty list.
    if (m_syncing)
        co_return failures;
    m_syncing = true;
    QList<Profile> withUrl;
    std::vector<QCoro::Task<ProfileUpdateOutcome>> running;
    for (const Profile &profile : visible) {
        if (profile.url.isEmpty())
            continue;
        withUrl.append(profile);
        // A QCoro task starts running when it is called, so the downloads overlap. The loop below
        // only collects them, in list order.
        running.push_back(updateProfile(*m_container, *m_store, profile, true));
    }
    for (qsizetype i = 0; i < withUrl.size(); ++i) {
        // running and withUrl are filled together, so index i names the same profile in both.
        // updateProfile hands failures back as a value, so one failed profile does not keep the
        // rest from being collected.
        const ProfileUpdateOutcome outcome = co_await std::move(running[static_cast<std::size_t>(i)]);
        if (!outcome)
            continue;
        // The failure dialog shows its texts as plain text.
        const QString shown = userFacingErrorText(outcome.failure);
        appLog(QStringLiteral("[profiles] batch update failed: ") + shown + QStringLiteral("\n"), LogLevel::warning);
        failures.append({profileDisplayLabel(withUrl[i]), shown});
    }
    m_syncing = false;
    co_return failures;
}

QCoro::Task<QString> ProfilesActions::refreshAccountSubscription()
{
    const SubscriptionFetchResult result = co_await profilesNeighbours().fetchSubscriptionCoalesced();
    // A message means the fetch itself failed, so it is tested before the observation, which only
    // tells how far the fetched configuration got.
    if (result.message)
        co_return QStringLiteral("刷新失败: ") + *result.message;
    switch (result.observation) {
    case ApplyObservation::notApplied:
        co_return QStringLiteral("配置已下载，但这次没能应用，请稍后重试");
    case ApplyObservation::applied:
        co_return QStringLiteral("配置已更新");
    default:
        co_return QStringLiteral("配置已保存，应用状态待确认");
    }
}

QCoro::Task<std::optional<QString>> ProfilesActions::saveProfileOrder(QList<Profile> list)
{
    // Kept before the provider is overwritten, because a failed write needs the old order to put
    // back.
    const QList<Profile> before = m_container->read(profilesProvider);
    m_container->set(profilesProvider, list);
    const StoreResult<bool> written = co_await reorderProfiles(*m_store, list);
    if (written)
        co_return std::nullopt;
    // The watch query delivers nothing after a failed batch, so the stored
    // order is shown again here.
    appLog(QStringLiteral("[profiles] saving the order failed: ") + written.error(), LogLevel::warning);
    m_container->set(profilesProvider, before);
    notice(written.error());
    co_return written.error();
}

QCoro::Task<void> ProfilesActions::syncProfile(Profile profile)
{
    if (profile.url.isEmpty())
        co_return;
    ProviderContainer *container = m_container;
    ProfileStore *store = m_store;
    co_await runControllerAction(
        m_loading,
        [container, store, profile]() -> QCoro::Task<void> {
            // updateProfile returns its failure instead of throwing, so it is rethrown here;
            // otherwise runControllerAction would take a failed refresh for a success.
            if (const ProfileUpdateOutcome outcome = co_await updateProfile(*container, *store, profile, true))
                std::rethrow_exception(outcome.failure);
        },
        LoadingTag::profiles);
}

QCoro::Task<QString> ProfilesActions::previewYaml(Profile profile)
{
    // Starts as an empty object, so a step that throws leaves it as it was, and the check below
    // answers with an empty text instead of encoding it.
    Json document = Json::object();
    const qint64 id = profile.id;
    co_await safeRun([&document, id]() -> QCoro::Task<void> {
        document = co_await profilesNeighbours().buildProfileConfig(id);
    });
    if (document.is_object() && document.empty())
        co_return QString();
    co_return co_await encodeConfigYaml(std::move(document));
}

QCoro::Task<bool> ProfilesActions::exportProfile(Profile profile)
{
    bool saved = false;
    SafeRunOptions options;
    options.title = localizedText("tip");
    co_await safeRun(
        [&saved, profile]() -> QCoro::Task<void> {
            ProfilesNeighbours &n = profilesNeighbours();
            const QString path = co_await n.getProfileFile(profile.id);
            // The read runs on the background pool, with the path captured by value so that the
            // job shares no variable with this coroutine.
            QByteArray bytes = co_await backgroundPool().run([path]() -> QByteArray {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    failAction(file.errorString());
                return file.readAll();
            });
            // No value from the save dialog leaves saved false, as does a throw earlier in the
            // step. Only a completed export reaches the success notice.
            saved = (co_await n.exportFileViaSaveDialog(profileDisplayLabel(profile), std::move(bytes))).has_value();
        },
        options);
    if (saved)
        notice(localizedText("exportSuccess"));
    co_return saved;
}

QCoro::Task<ProfilesActions::DeleteOutcome> ProfilesActions::deleteProfile(Profile profile)
{
    // An empty optional never equals an id, so with no stored service profile nothing is refused.
    // The test does not look at the sign-in state, so the service profile is kept when signed out
    // too.
    if (profilesNeighbours().storedServiceProfileId() == profile.id) {
        if (showSnackBar)
            showSnackBar(QString::fromUtf8(kManagedDeleteRefusal));
        else
            notice(QString::fromUtf8(kManagedDeleteRefusal));
        co_return DeleteOutcome::refused;
    }
    const LocalizedTexts texts = currentLocalizedTexts();
    const std::optional<bool> confirmed =
        co_await askUser(texts.text(QStringLiteral("deleteTip"), texts.text(QStringLiteral("profile"))), localizedText("tip"));
    // The answer has three states: yes, no and none. Comparing with true treats a dialog closed
    // without an answer like a no.
    if (confirmed != true)
        co_return DeleteOutcome::cancelled;
    const bool done = co_await safeRun(
        [id = profile.id]() -> QCoro::Task<void> { co_await profilesNeighbours().deleteProfile(id); });
    co_return done ? DeleteOutcome::deleted : DeleteOutcome::cancelled;
}

// The shared last stage of the imports. The step has to do everything that may fail, storing
// included, because its success alone decides between added and failed.
QCoro::Task<ProfilesActions::ImportOutcome> ProfilesActions::addProfile(std::function<QCoro::Task<void>()> step)
{
    if (showProfilesPage)
        showProfilesPage();
    SafeRunOptions options;
    options.title = localizedText("addProfile");
    const bool done = co_await runControllerAction(m_loading, std::move(step), LoadingTag::profiles, options);
    co_return done ? ImportOutcome::added : ImportOutcome::failed;
}

QCoro::Task<ProfilesActions::ImportOutcome> ProfilesActions::importProfileFromUrl(QString url)
{
    if (signedIn()) {
        notice(QString::fromUtf8(kManagedImportRefusal));
        co_return ImportOutcome::refused;
    }
    co_return co_await addProfile([url]() -> QCoro::Task<void> {
        ProfilesNeighbours &n = profilesNeighbours();
        // The profile is stored and selected only after the download has returned, so a failed
        // download leaves the list unchanged.
        Profile fetched = co_await n.fetchProfileFromUrl(freshProfile(std::nullopt, url));
        co_await n.upsertProfileAndSelect(std::move(fetched));
    });
}

QCoro::Task<ProfilesActions::ImportOutcome> ProfilesActions::importProfileFromFile()
{
    if (signedIn()) {
        notice(QString::fromUtf8(kManagedImportRefusal));
        co_return ImportOutcome::refused;
    }
    // Both variables live outside the step because their values are needed after it. The
    // references stay valid since this coroutine waits for the step to end.
    std::optional<PickedFile> picked;
    QByteArray bytes;
    const bool read = co_await safeRun([&picked, &bytes]() -> QCoro::Task<void> {
        picked = co_await filePicker().pickSingleFile();
        // A file of size 0 is not read, so bytes stays empty and the import ends as cancelled
        // below, the same as when nothing was picked.
        if (picked && picked->size > 0)
            bytes = co_await readPickedFile(*picked);
    });
    if (!read)
        co_return ImportOutcome::failed;
    if (!picked || bytes.isEmpty())
        co_return ImportOutcome::cancelled;
    co_return co_await addProfile([name = picked->name, bytes]() -> QCoro::Task<void> {
        ProfilesNeighbours &n = profilesNeighbours();
        // The file's name becomes the label and the URL stays empty. An empty URL is what the sync
        // methods and the automatic pass test to leave a profile out.
        Profile stored = co_await n.validateConfigInManagedTemp(freshProfile(name, QString()), bytes);
        co_await n.upsertProfileAndSelect(std::move(stored));
    });
}

QCoro::Task<ProfilesActions::ImportOutcome> ProfilesActions::importProfileFromQr()
{
    if (signedIn()) {
        notice(QString::fromUtf8(kManagedImportRefusal));
        co_return ImportOutcome::refused;
    }
    // Leaving the step early counts as success for safeRun, so this flag is what tells a closed
    // picker from a decoded code. Without it an empty URL would go on to the import.
    bool cancelled = false;
    QString url;
    const bool decoded = co_await safeRun([&cancelled, &url]() -> QCoro::Task<void> {
        const std::optional<PickedFile> picked = co_await filePicker().pickImage();
        if (!picked) {
            cancelled = true;
            co_return;
        }
        const QByteArray bytes = co_await readPickedFile(*picked);
        const std::optional<QString> found = qrDecoder().firstQrText(bytes);
        // An image without a code and a code holding other text end in the same message, so only
        // text accepted by isUrl goes on.
        if (!found || !isUrl(*found))
            failAction(localizedText("pleaseUploadValidQrcode"));
        url = *found;
    });
    if (!decoded)
        co_return ImportOutcome::failed;
    if (cancelled)
        co_return ImportOutcome::cancelled;
    // The URL import checks the sign-in state again, which matters when it changed while the
    // picker was open.
    co_return co_await importProfileFromUrl(url);
}

} // namespace bw
