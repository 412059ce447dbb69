#pragma once

// The profiles page for QML: the visible cards with what each shows, the
// page's face (signed in or out), its actions, the sort sheet's copy, and
// the add and edit pages' calls. Texts reach QML as plain strings.

#include "pages/profiles/edit_profile.h"
#include "pages/profiles/profiles_actions.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace bw {

class ProfileStore;

class EditProfileModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString url READ url CONSTANT)
    Q_PROPERTY(bool hasUrl READ hasUrl CONSTANT)
    Q_PROPERTY(bool autoUpdate READ autoUpdate CONSTANT)
    Q_PROPERTY(QString interval READ interval CONSTANT)
    Q_PROPERTY(bool hasFileInfo READ hasFileInfo NOTIFY fileInfoChanged)
    Q_PROPERTY(QString fileInfoText READ fileInfoText NOTIFY fileInfoChanged)
    Q_PROPERTY(bool pending READ pending NOTIFY fileInfoChanged)

public:
    EditProfileModel(ProviderContainer &container, ProfileStore &store, Profile profile, QObject *parent);

    QString title() const;
    QString name() const { return m_initial.name; }
    QString url() const { return m_initial.url; }
    bool hasUrl() const { return !m_session.profile().url.isEmpty(); }
    bool autoUpdate() const { return m_initial.autoUpdate; }
    QString interval() const { return m_initial.interval; }
    bool hasFileInfo() const { return m_session.fileInfo().has_value(); }
    QString fileInfoText() const;
    bool pending() const { return m_session.leaveNeedsQuestion(); }

    // { name, url, interval }: the error texts, empty where valid.
    Q_INVOKABLE QVariantMap check(const QString &name, const QString &url, bool autoUpdate,
                                  const QString &interval) const;
    // Ends in closeRequested when the page is to close.
    Q_INVOKABLE void save(const QString &name, const QString &url, bool autoUpdate, const QString &interval);
    Q_INVOKABLE void upload();
    // Ends in editorRequested(title, text) when there is a file to edit.
    Q_INVOKABLE void edit();
    Q_INVOKABLE void acceptEditorText(const QString &text);
    // Ends in editorVerdict(message): empty when the core accepts.
    Q_INVOKABLE void validateEditorText(const QString &text);
    Q_INVOKABLE QString currentText() const { return m_session.currentText().value_or(QString()); }

signals:
    void fileInfoChanged();
    void closeRequested();
    void editorRequested(const QString &title, const QString &text);
    void editorVerdict(const QString &message);

private:
    EditProfileSession m_session;
    EditProfileFields m_initial;
};

class ProfilesPageModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool idLoaded READ idLoaded NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(int columns READ columns NOTIFY changed)
    // One map per visible card: id (text), label, isUrl, url, selected,
    // managed, updating, subscriptionShown, subscriptionProgress,
    // subscriptionText, timeText.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // "none", "empty" (the empty view) or "grid".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(bool showSyncAll READ showSyncAll NOTIFY changed)
    Q_PROPERTY(bool showSort READ showSort NOTIFY changed)
    Q_PROPERTY(bool showAccountSync READ showAccountSync NOTIFY changed)
    Q_PROPERTY(bool showAdd READ showAdd NOTIFY changed)
    // The sort sheet's own copy: { id, label } rows.
    Q_PROPERTY(QVariantList sortRows READ sortRows NOTIFY sortRowsChanged)

public:
    ProfilesPageModel(ProviderContainer &container, ProfileStore &store, QObject *parent = nullptr);
    ~ProfilesPageModel() override;

    ProfilesActions &actions() { return m_actions; }

    bool signedIn() const { return m_signedIn; }
    bool idLoaded() const { return m_idLoaded; }
    bool loading() const;
    int columns() const;
    QVariantList cards() const;
    QString emptyText() const;
    QString body() const;
    bool showSyncAll() const { return !m_signedIn && !m_visible.isEmpty(); }
    bool showSort() const { return showSyncAll(); }
    bool showAccountSync() const { return m_signedIn && m_idLoaded && m_managedId.has_value(); }
    bool showAdd() const { return !m_signedIn; }
    QVariantList sortRows() const;

    // The session may have changed: the face is read again.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void select(const QString &id);
    Q_INVOKABLE void syncAll();
    Q_INVOKABLE void refreshAccount();
    Q_INVOKABLE void openSort();
    Q_INVOKABLE void moveSortRow(int from, int to);
    Q_INVOKABLE void saveSortOrder();

    // The card's menu.
    Q_INVOKABLE void syncProfile(const QString &id);
    // Ends in previewReady(title, yaml) unless the page has gone.
    Q_INVOKABLE void preview(const QString &id);
    Q_INVOKABLE QString linkOf(const QString &id) const;
    Q_INVOKABLE void copied();
    Q_INVOKABLE void exportProfile(const QString &id);
    Q_INVOKABLE void deleteProfile(const QString &id);
    Q_INVOKABLE QObject *editModel(const QString &id);
    // The override page's model of the profile, none when it is not listed.
    Q_INVOKABLE QObject *overrideModel(const QString &id);

    // The add page.
    Q_INVOKABLE QString urlError(const QString &text) const;
    Q_INVOKABLE void importFromUrl(const QString &url);
    Q_INVOKABLE void importFromFile();
    Q_INVOKABLE void importFromQr();

    // Sets where notices show and whether the page still is.
    void setNoticeContext(QObject *context);

signals:
    void changed();
    void sortRowsChanged();
    void previewReady(const QString &title, const QString &yaml);
    // One dialog for a sync all with failures: [{ title, text }].
    void syncFailed(const QVariantList &failures);
    void showProfilesRequested();
    // A message for the page's floating bar.
    void snackBarRequested(const QString &text);

private:
    std::optional<Profile> find(qint64 id) const;
    void rebuild();

    ProviderContainer &m_container;
    ProfileStore &m_store;
    ProfilesActions m_actions;
    std::vector<Subscription> m_subscriptions;
    std::vector<Subscription> m_cardSubscriptions;
    QMetaObject::Connection m_session;
    bool m_signedIn = false;
    bool m_idLoaded = false;
    std::optional<qint64> m_managedId;
    QList<Profile> m_visible;
    QList<Profile> m_sortCopy;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Registers the page's types under "Brindlewave" 1.0; later calls do nothing.
void registerProfilesQmlTypes();

} // namespace bw
