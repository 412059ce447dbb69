/*
 * Holds the editing of one profile: its form fields, an optional replacement of its file, and the
 * saving of both. upload() and acceptEditorText() put new content into m_pending without storing
 * anything; save() then decides what to do from m_pending and from whether the address changed.
 * New content is validated before it is stored, a changed address starts a delayed update in the
 * background, and other edits are stored directly. save(), upload() and textForEditor() first go
 * through refuse(), which turns signed-in users away.
 */
#include "pages/profiles/edit_profile.h"

#include "controller/controller_action.h"
#include "models/state/page_feedback.h"
#include "l10n/message_lookup.h"
#include "models/records/app_log.h"
#include "pages/profiles/profile_forms.h"
#include "pages/profiles/profile_update.h"
#include "pages/profiles/profiles_actions.h"
#include "pages/profiles/profiles_neighbours.h"
#include "platform/clock.h"
#include "platform/file_picker.h"
#include "platform/one_shot.h"
#include "platform/state/provider_container.h"
#include "storage/db/profile_store.h"
#include "storage/files/managed_temp.h"
#include "storage/vault/core_validator.h"

#include <chrono>
#include <stdexcept>

namespace bw {

namespace {

QCoro::Task<std::optional<bool>> ask(QString message, QString title)
{
    OneShot<std::optional<bool>> answer;
    pageFeedback().showMessage(message, title, true, [answer](std::optional<bool> value) mutable {
        answer.complete(value);
    });
    co_return co_await answer;
}

// The original's address decides, not the edited one: a profile that came from a file has no
// interval to check.
bool intervalShown(const Profile &original, const EditProfileFields &fields)
{
    return !original.url.isEmpty() && fields.autoUpdate;
}

} // namespace

EditProfileErrors validateEditProfile(const Profile &original, const EditProfileFields &fields)
{
    EditProfileErrors errors;
    errors.name = profileNameError(fields.name);
    // A profile without an original address is judged by its name alone.
    if (!original.url.isEmpty())
        errors.url = profileUrlError(fields.url);
    if (intervalShown(original, fields))
        errors.interval = intervalError(fields.interval);
    return errors;
}

Profile editedProfile(const Profile &original, const EditProfileFields &fields)
{
    Profile edited = original;
    edited.label = fields.name;
    edited.url = fields.url;
    edited.autoUpdate = fields.autoUpdate;
    // Text that does not parse keeps the original duration. It can get this far because the
    // interval is not validated while its field is hidden.
    if (const std::optional<qint64> minutes = parseIntervalMinutes(fields.interval))
        edited.autoUpdateDuration = std::chrono::minutes(*minutes);
    return edited;
}

EditProfileFields initialEditFields(const Profile &profile)
{
    // The cast cuts off part minutes: 90 seconds would show as "1", and saving the form would then
    // store one minute.
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(profile.autoUpdateDuration).count();
    return {profile.label, profile.url, profile.autoUpdate, QString::number(minutes)};
}

QCoro::Task<std::optional<QString>> validateEditedYaml(QString content)
{
    const QString path = allocateManagedTempConfigPath();
    std::exception_ptr failure;
    std::optional<QString> verdict;
    try {
        co_await writeManagedTempBounded(path, content.toUtf8());
        verdict = co_await coreValidator().validate(path, kValidateConfigTimeoutMs, {});
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the exception is kept, the temporary
        // file deleted, and the exception thrown again afterwards.
        failure = std::current_exception();
    }
    co_await deleteManagedTempBounded(path);
    if (failure)
        std::rethrow_exception(failure);
    // The verdict has three forms: none means the core gave no answer, an empty string means the
    // config is valid, and other text is the core's complaint, which is returned.
    if (!verdict)
        throw std::runtime_error("The core did not answer within 10 s");
    if (verdict->isEmpty())
        co_return std::nullopt;
    co_return verdict;
}

EditProfileSession::EditProfileSession(ProviderContainer &container, ProfileStore &store, Profile profile)
    : m_container(&container), m_store(&store), m_profile(std::move(profile)),
      m_fileInfo(profilesNeighbours().readProfileFileStat(m_profile.id))
{
}

bool EditProfileSession::signedIn() const
{
    return profilesNeighbours().authState() == AuthState::authenticated;
}

bool EditProfileSession::refuse()
{
    if (!signedIn())
        return false;
    // Without a context the hint is left out, but the action is still refused.
    if (m_context)
        pageFeedback().pushMessage(m_context, QString::fromUtf8(kManagedEditRefusal));
    return true;
}

void EditProfileSession::showPending(qint64 size)
{
    // Updates a file info that already exists; a profile whose file had none keeps showing none.
    if (m_fileInfo)
        m_fileInfo = FileInfo{size, clock().localNow()};
}

QCoro::Task<EditProfileSession::SaveOutcome> EditProfileSession::save(EditProfileFields fields)
{
    if (refuse())
        co_return SaveOutcome::refused;
    if (validateEditProfile(m_profile, fields).any())
        co_return SaveOutcome::invalid;
    Profile edited = editedProfile(m_profile, fields);
    ProfilesNeighbours &n = profilesNeighbours();
    if (!m_pending) {
        // With no new content and the same address there is nothing to fetch, so storing the
        // fields is enough.
        if (edited.url == m_profile.url) {
            co_await safeRun([edited]() -> QCoro::Task<void> {
                co_await profilesNeighbours().upsertProfileAndSelect(edited);
            });
            co_return SaveOutcome::stored;
        }
        // The page closes now; the refresh outlives it.
        ProviderContainer *container = m_container;
        ProfileStore *store = m_store;
        // The lambda captures nothing and takes copies and pointers as parameters, which live in
        // the coroutine's frame. It therefore needs neither its closure nor this session after
        // save() returns, but the container and store must still exist when it runs.
        [](ProviderContainer *container, ProfileStore *store, Profile edited) -> QCoro::Task<void> {
            co_await clock().sleep(kUpdateDelayMs);
            co_await safeRun([container, store, edited]() -> QCoro::Task<void> {
                // updateProfile() returns its failure as a value; throwing it again lets safeRun()
                // see it.
                if (const ProfileUpdateOutcome outcome = co_await updateProfile(*container, *store, edited))
                    std::rethrow_exception(outcome.failure);
            });
        }(container, store, edited);
        co_return SaveOutcome::updating;
    }
    if (!edited.url.isEmpty() && edited.autoUpdate) {
        // Just a clear yes turns automatic updates off. A no or a dismissed dialog saves the new
        // content with them still on.
        if (co_await ask(localizedText("profileHasUpdate"), localizedText("tip")) == true)
            edited.autoUpdate = false;
    }
    try {
        // Validation comes first and returns the profile to store, so content that fails it never
        // reaches the upsert.
        Profile stored = co_await n.validateConfigInManagedTemp(edited, *m_pending);
        co_await n.upsertProfileAndSelect(std::move(stored));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        appLog(QStringLiteral("[profile-edit] saveFile 失败,已提示用户且不保存: ") + userFacingErrorText(failure) +
                   QStringLiteral("\n"),
               LogLevel::warning);
        const QString shown = shownErrorText(failure);
        pageFeedback().showMessage(shown, localizedText("tip"), false, [](std::optional<bool>) {});
        co_return SaveOutcome::failed;
    }
    // Cleared after success alone: a failed save keeps the content, and the next save() tries it
    // again.
    m_pending.reset();
    co_return SaveOutcome::stored;
}

QCoro::Task<bool> EditProfileSession::upload()
{
    if (refuse())
        co_return false;
    std::optional<QByteArray> bytes;
    co_await safeRun([&bytes]() -> QCoro::Task<void> {
        const std::optional<PickedFile> picked = co_await filePicker().pickSingleFile();
        if (picked && picked->size > 0)
            bytes = co_await readPickedFile(*picked);
    });
    // A cancelled pick or an empty file ends here and leaves content from an earlier upload or
    // edit in place.
    if (!bytes || bytes->isEmpty())
        co_return false;
    // The size has to be read before bytes is moved from.
    showPending(bytes->size());
    m_pending = std::move(bytes);
    co_return true;
}

QCoro::Task<std::optional<QString>> EditProfileSession::textForEditor()
{
    if (refuse())
        co_return std::nullopt;
    // The file is read once. Later calls return the kept text, so an accepted edit reappears when
    // the editor is opened again.
    if (!m_currentText) {
        std::optional<QByteArray> bytes;
        // Copied so that the lambda needs just the id and not the session.
        const qint64 id = m_profile.id;
        co_await safeRun([&bytes, id]() -> QCoro::Task<void> {
            bytes = co_await profilesNeighbours().readProfileFileBytes(id);
        });
        if (!bytes)
            co_return std::nullopt;
        m_currentText = QString::fromUtf8(*bytes);
    }
    // A copy: co_return hands a named member over by moving it.
    co_return std::optional<QString>(m_currentText);
}

// Nothing is written or validated here; the text waits in m_pending for save(). The size shown
// counts UTF-8 bytes, not characters: "é" adds 2.
void EditProfileSession::acceptEditorText(const QString &content)
{
    m_currentText = content;
    QByteArray bytes = content.toUtf8();
    showPending(bytes.size());
    m_pending = std::move(bytes);
}

} // namespace bw
