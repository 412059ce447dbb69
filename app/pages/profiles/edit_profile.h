#pragma once

// The edit page of one profile: its form, the file it shows, the pending file
// content from an upload or the code editor, and Save. While signed in every
// writing action refuses and changes nothing.

#include "models/records/page_states.h"
#include "models/records/profile.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class ProfileStore;
class ProviderContainer;

struct EditProfileFields
{
    QString name;
    QString url;
    bool autoUpdate = true;
    QString interval;
};

struct EditProfileErrors
{
    std::optional<QString> name;
    std::optional<QString> url;
    std::optional<QString> interval;
    bool any() const { return name || url || interval; }
};

// The URL row shows for a profile with a URL; the interval only with auto
// update on, and only a shown field is checked.
EditProfileErrors validateEditProfile(const Profile &original, const EditProfileFields &fields);

// The profile as Save stores it. A hidden interval that is no valid number
// keeps the stored duration.
Profile editedProfile(const Profile &original, const EditProfileFields &fields);

// The form's starting texts.
EditProfileFields initialEditFields(const Profile &profile);

// Writes the text to a managed temporary file, asks the core about it and
// deletes the file in every case: the core's message, none when it accepts.
// Throws when the core gives no answer in time or the file cannot be written.
QCoro::Task<std::optional<QString>> validateEditedYaml(QString text);

class EditProfileSession final
{
public:
    enum class SaveOutcome { refused, invalid, stored, updating, failed };

    // Reads the file's size and time when the file exists; creates nothing.
    EditProfileSession(ProviderContainer &container, ProfileStore &store, Profile profile);

    const Profile &profile() const { return m_profile; }
    const std::optional<FileInfo> &fileInfo() const { return m_fileInfo; }
    const std::optional<QByteArray> &pending() const { return m_pending; }
    const std::optional<QString> &currentText() const { return m_currentText; }
    bool signedIn() const;
    void setNoticeContext(QObject *context) { m_context = context; }

    // The background refresh after a URL change waits this long.
    static constexpr qint64 kUpdateDelayMs = 300;

    QCoro::Task<SaveOutcome> save(EditProfileFields fields);
    // True when a file was picked and became the pending content.
    QCoro::Task<bool> upload();
    // The text to open the editor with; none when refused or when the
    // profile has no file.
    QCoro::Task<std::optional<QString>> textForEditor();
    // The editor closed with text.
    void acceptEditorText(const QString &text);
    // Going back needs the question when content is pending.
    bool leaveNeedsQuestion() const { return m_pending.has_value(); }

private:
    bool refuse();
    void showPending(qint64 size);

    ProviderContainer *m_container;
    ProfileStore *m_store;
    Profile m_profile;
    std::optional<FileInfo> m_fileInfo;
    std::optional<QString> m_currentText;
    std::optional<QByteArray> m_pending;
    QPointer<QObject> m_context;
};

} // namespace bw
