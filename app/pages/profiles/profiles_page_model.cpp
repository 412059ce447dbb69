/*
 * Backs the profiles page and its edit page with plain values, text ids and signals that QML can
 * bind to. A change of the profile state or the account session leads to rebuild(), which works
 * out the visible profiles and emits changed, so that QML reads the properties again. Actions on
 * one profile look it up by id and go to the shared ProfilesActions, while the edit page works
 * through a session of its own. Coroutines check a QPointer before they emit, since the page may
 * be gone after a wait.
 */
#include "pages/profiles/profiles_page_model.h"

#include "rules/overrides/code_editor_document.h"
#include "rules/overrides/added_rules_model.h"
#include "rules/overrides/override_page_model.h"
#include "config/scripts_page_model.h"

#include "controller/controller_action.h"
#include "models/state/page_feedback.h"
#include "l10n/message_lookup.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "pages/profiles/profile_forms.h"
#include "pages/profiles/profile_texts.h"
#include "pages/profiles/profile_update.h"
#include "pages/profiles/profiles_neighbours.h"
#include "models/state/account_session.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

namespace bw {

namespace {

// Ids cross to QML as text, since a JavaScript number holds integers exactly only up to 2^53. Text
// that is not a number gives 0.
qint64 idOf(const QString &id)
{
    return id.toLongLong();
}

} // namespace

// The profile is passed to the session without a move because m_initial is built from it
// afterwards. m_initial keeps the values the page opened with, so name, url, autoUpdate and
// interval stay constant while the user types.
EditProfileModel::EditProfileModel(ProviderContainer &container, ProfileStore &store, Profile profile,
                                   QObject *parent)
    : QObject(parent), m_session(container, store, profile), m_initial(initialEditFields(profile))
{
    m_session.setNoticeContext(this);
}

QString EditProfileModel::title() const
{
    return profileDisplayLabel(m_session.profile());
}

QString EditProfileModel::fileInfoText() const
{
    const std::optional<FileInfo> &info = m_session.fileInfo();
    return info ? formatTrafficAndTime(*info) : QString();
}

// All three keys are present in the result, so QML can read each without testing for it.
// autoUpdate takes part in the validation but has no error text of its own.
QVariantMap EditProfileModel::check(const QString &name, const QString &url, bool autoUpdate,
                                    const QString &interval) const
{
    const EditProfileErrors errors = validateEditProfile(m_session.profile(), {name, url, autoUpdate, interval});
    return {{QStringLiteral("name"), errors.name.value_or(QString())},
            {QStringLiteral("url"), errors.url.value_or(QString())},
            {QStringLiteral("interval"), errors.interval.value_or(QString())}};
}

void EditProfileModel::save(const QString &name, const QString &url, bool autoUpdate, const QString &interval)
{
    QPointer<EditProfileModel> self(this);
    // The lambda captures nothing and takes its data as parameters, which are copied into the
    // coroutine's frame. Captures would live in the temporary lambda object and be gone once the
    // coroutine resumes after a wait.
    [](QPointer<EditProfileModel> self, EditProfileFields fields) -> QCoro::Task<void> {
        const auto outcome = co_await self->m_session.save(fields);
        if (!self)
            co_return;
        // Any other outcome leaves the page open with what the user typed.
        if (outcome == EditProfileSession::SaveOutcome::stored ||
            outcome == EditProfileSession::SaveOutcome::updating)
            emit self->closeRequested();
    }(self, {name, url, autoUpdate, interval});
}

void EditProfileModel::upload()
{
    QPointer<EditProfileModel> self(this);
    [](QPointer<EditProfileModel> self) -> QCoro::Task<void> {
        const bool picked = co_await self->m_session.upload();
        // fileInfoChanged also notifies pending, so the question asked on leaving follows the new
        // file. Nothing is emitted when no file was picked.
        if (self && picked)
            emit self->fileInfoChanged();
    }(self);
}

void EditProfileModel::edit()
{
    QPointer<EditProfileModel> self(this);
    [](QPointer<EditProfileModel> self) -> QCoro::Task<void> {
        const std::optional<QString> content = co_await self->m_session.textForEditor();
        // The test is for a missing value, not for empty text: an empty file still opens the
        // editor.
        if (self && content)
            emit self->editorRequested(self->title(), *content);
    }(self);
}

void EditProfileModel::acceptEditorText(const QString &content)
{
    // The session takes the text before the signal goes out, because the bindings read the session
    // again as soon as it is emitted.
    m_session.acceptEditorText(content);
    emit fileInfoChanged();
}

void EditProfileModel::validateEditorText(const QString &content)
{
    QPointer<EditProfileModel> self(this);
    [](QPointer<EditProfileModel> self, QString content) -> QCoro::Task<void> {
        QString message;
        try {
            // The dialog shows rich text; the core's message is shown as it is.
            message = (co_await validateEditedYaml(content)).value_or(QString()).toHtmlEscaped();
        } catch (...) {
            // A failed check also ends in a verdict, so an editor waiting for the signal gets an
            // answer whether the check returned or threw.
            message = shownErrorText(std::current_exception());
        }
        if (self)
            emit self->editorVerdict(message);
    }(self, content);
}

// Sets up the listeners first and then fills the page once by hand. The managed id has to be read
// before rebuild(), which uses it to choose the visible profiles.
ProfilesPageModel::ProfilesPageModel(ProviderContainer &container, ProfileStore &store, QObject *parent)
    : QObject(parent), m_container(container), m_store(store), m_actions(container, store)
{
    m_actions.setNoticeContext(this);
    m_actions.showProfilesPage = [this] { emit showProfilesRequested(); };
    m_actions.showSnackBar = [this](const QString &text) { emit snackBarRequested(text); };
    m_subscriptions.push_back(container.listen(profilesStateProvider, [this](const auto &, const auto &) { rebuild(); }));
    // The loading flag does not affect which profiles are visible, so announcing the change is
    // enough and no rebuild is needed.
    m_subscriptions.push_back(
        container.listen(loadingProvider(LoadingTag::profiles), [this](bool, bool) { emit changed(); }));
    m_session = connect(&accountSession(), &AccountSession::changed, this, &ProfilesPageModel::refresh);
    m_managedId = m_actions.readManagedProfileId();
    m_idLoaded = true;
    rebuild();
}

ProfilesPageModel::~ProfilesPageModel()
{
    *m_alive = false;
}

void ProfilesPageModel::setNoticeContext(QObject *context)
{
    m_actions.setNoticeContext(context);
}

bool ProfilesPageModel::loading() const
{
    if (m_container.read(loadingProvider(LoadingTag::profiles)))
        return true;
    // Signed in, the page also counts as loading until the managed id has been read, even when no
    // profile task is running.
    return m_signedIn && !m_idLoaded;
}

int ProfilesPageModel::columns() const
{
    return m_container.read(profilesStateProvider).columns;
}

void ProfilesPageModel::refresh()
{
    rebuild();
}

// Recomputes the sign-in state and the visible list, then announces both. m_managedId is used as
// last read by the constructor or refreshAccount().
void ProfilesPageModel::rebuild()
{
    m_signedIn = m_actions.signedIn();
    const ProfilesState state = m_container.read(profilesStateProvider);
    m_visible = visibleProfiles(state.profiles, m_signedIn, m_managedId);
    // The listeners belong to the previous list, so they are replaced with it; keeping them would
    // add another set at each rebuild. Each one only emits changed, because cards() reads the
    // updating flag afresh.
    m_cardSubscriptions.clear();
    for (const Profile &profile : m_visible)
        m_cardSubscriptions.push_back(m_container.listen(isUpdatingProvider(profileUpdatingKey(profile.id)),
                                                         [this](bool, bool) { emit changed(); }));
    emit changed();
}

// Builds the cards anew at each read from the stored visible list and the live selection and
// updating flags.
QVariantList ProfilesPageModel::cards() const
{
    const std::optional<qint64> current = m_container.read(currentProfileIdProvider);
    QVariantList cards;
    for (const Profile &profile : m_visible) {
        const SubscriptionLine line = subscriptionLine(profile.subscriptionInfo);
        // An empty optional never equals a value, so without a managed id no card is marked as
        // managed. The same holds for the selection below: with no current profile, no card is
        // selected.
        const bool managed = m_signedIn && m_managedId == profile.id;
        cards.append(QVariantMap{
            {QStringLiteral("id"), QString::number(profile.id)},
            {QStringLiteral("label"), profileDisplayLabel(profile)},
            {QStringLiteral("isUrl"), !profile.url.isEmpty()},
            {QStringLiteral("selected"), current == profile.id},
            {QStringLiteral("managed"), managed},
            {QStringLiteral("updating"), m_container.read(isUpdatingProvider(profileUpdatingKey(profile.id)))},
            {QStringLiteral("subscriptionShown"), line.shown},
            {QStringLiteral("subscriptionProgress"), line.progress},
            {QStringLiteral("subscriptionText"), line.text},
            {QStringLiteral("managedText"), managed ? QString::fromUtf8(kManagedByServer) : QString()},
            {QStringLiteral("timeText"),
             profile.lastUpdateDate ? formatRelativeTime(*profile.lastUpdateDate) : QString()},
        });
    }
    return cards;
}

QString ProfilesPageModel::emptyText() const
{
    return m_signedIn ? QString::fromUtf8(kAccountProfileNotReady) : localizedText("nullProfileDesc");
}

QString ProfilesPageModel::body() const
{
    // Until the managed id is known, an empty list does not prove that the account has no profile,
    // so neither the empty view nor the grid is named.
    if (m_signedIn && !m_idLoaded)
        return QStringLiteral("none");
    return m_visible.isEmpty() ? QStringLiteral("empty") : QStringLiteral("grid");
}

QVariantList ProfilesPageModel::sortRows() const
{
    QVariantList rows;
    for (const Profile &profile : m_sortCopy)
        rows.append(QVariantMap{{QStringLiteral("id"), QString::number(profile.id)},
                                {QStringLiteral("label"), profileDisplayLabel(profile)}});
    return rows;
}

// Searches the whole profile list rather than the visible one and returns a copy, which stays
// valid when the list changes during a wait. The callers treat a missing profile as nothing to do.
std::optional<Profile> ProfilesPageModel::find(qint64 id) const
{
    for (const Profile &profile : m_container.read(profilesProvider))
        if (profile.id == id)
            return profile;
    return std::nullopt;
}

void ProfilesPageModel::select(const QString &id)
{
    m_container.set(currentProfileIdProvider, std::optional<qint64>(idOf(id)));
}

// Works on a copy of the visible list, so a rebuild during the sync does not alter the set being
// synced. Failures are gathered into one signal at the end, and a sync without failures emits
// none.
void ProfilesPageModel::syncAll()
{
    QPointer<ProfilesPageModel> self(this);
    [](QPointer<ProfilesPageModel> self, ProfilesActions *actions, QList<Profile> visible) -> QCoro::Task<void> {
        const QList<ProfileSyncFailure> failures = co_await actions->syncAllProfiles(visible);
        if (failures.isEmpty() || !self)
            co_return;
        QVariantList rows;
        for (const ProfileSyncFailure &failure : failures)
            rows.append(QVariantMap{{QStringLiteral("title"), failure.label}, {QStringLiteral("text"), failure.text}});
        emit self->syncFailed(rows);
    }(self, &m_actions, m_visible);
}

void ProfilesPageModel::refreshAccount()
{
    QPointer<ProfilesPageModel> self(this);
    [](QPointer<ProfilesPageModel> self) -> QCoro::Task<void> {
        const QString notice = co_await self->m_actions.refreshAccountSubscription();
        if (!self)
            co_return;
        // The fetch may have changed the managed id, so it is read again before the rebuild that
        // filters by it. The notice comes last, when the page already shows the new state.
        self->m_managedId = self->m_actions.readManagedProfileId();
        self->m_idLoaded = true;
        self->rebuild();
        pageFeedback().pushMessage(self, notice);
    }(self);
}

// The sheet gets its own copy: moving rows leaves the cards alone until the order is saved, and a
// rebuild does not disturb the rows being moved.
void ProfilesPageModel::openSort()
{
    m_sortCopy = m_visible;
    emit sortRowsChanged();
}

void ProfilesPageModel::moveSortRow(int from, int to)
{
    // The member of the same name hides the free function, so the call needs the bw:: prefix to
    // compile.
    bw::moveSortRow(m_sortCopy, from, to);
    emit sortRowsChanged();
}

// Hands over a copy of the rows as they stand now, so moves made after this call are not part of
// the order being saved.
void ProfilesPageModel::saveSortOrder()
{
    [](ProfilesActions *actions, QList<Profile> list, std::shared_ptr<bool> alive) -> QCoro::Task<void> {
        (void)alive;
        co_await actions->saveProfileOrder(list);
    }(&m_actions, m_sortCopy, m_alive);
}

void ProfilesPageModel::syncProfile(const QString &id)
{
    if (const std::optional<Profile> profile = find(idOf(id)))
        m_actions.syncProfile(*profile);
}

void ProfilesPageModel::preview(const QString &id)
{
    const std::optional<Profile> profile = find(idOf(id));
    if (!profile)
        return;
    QPointer<ProfilesPageModel> self(this);
    // The profile travels in the coroutine's frame because its label is needed after the wait,
    // when the list may no longer contain it.
    [](QPointer<ProfilesPageModel> self, Profile profile) -> QCoro::Task<void> {
        const QString yaml = co_await self->m_actions.previewYaml(profile);
        if (self)
            emit self->previewReady(profileDisplayLabel(profile), yaml);
    }(self, *profile);
}

// Gives empty text both for an id that is not listed and for a profile without a URL.
QString ProfilesPageModel::linkOf(const QString &id) const
{
    const std::optional<Profile> profile = find(idOf(id));
    return profile ? profile->url : QString();
}

// Only shows the notice; the copying itself is not done here.
void ProfilesPageModel::copied()
{
    pageFeedback().pushMessage(this, localizedText("copySuccess"));
}

void ProfilesPageModel::exportProfile(const QString &id)
{
    if (const std::optional<Profile> profile = find(idOf(id)))
        m_actions.exportProfile(*profile);
}

void ProfilesPageModel::deleteProfile(const QString &id)
{
    if (const std::optional<Profile> profile = find(idOf(id)))
        m_actions.deleteProfile(*profile);
}

QObject *ProfilesPageModel::editModel(const QString &id)
{
    const std::optional<Profile> profile = find(idOf(id));
    if (!profile)
        return nullptr;
    auto *model = new EditProfileModel(m_container, m_store, *profile, nullptr);
    // With no parent and JavaScript ownership, the QML engine deletes the model once nothing in
    // QML refers to it. A parent would keep it from being collected.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    return model;
}

QObject *ProfilesPageModel::overrideModel(const QString &id)
{
    const std::optional<Profile> profile = find(idOf(id));
    if (!profile)
        return nullptr;
    auto *model = new OverridePageModel(m_container, m_store, profile->id, nullptr);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
    ProviderContainer *container = &m_container;
    ProfileStore *store = &m_store;
    // The factory captures the container and the store, not this page model, so it relies only on
    // those two being alive. Each call makes a new model that QML owns in the same way.
    model->setScriptsModelFactory([container, store]() -> QObject * {
        auto *scripts = new ScriptsPageModel(*container, *store, nullptr);
        QQmlEngine::setObjectOwnership(scripts, QQmlEngine::JavaScriptOwnership);
        return scripts;
    });
    return model;
}

QString ProfilesPageModel::urlError(const QString &value) const
{
    return urlDialogError(value).value_or(QString());
}

void ProfilesPageModel::importFromUrl(const QString &url)
{
    m_actions.importProfileFromUrl(url);
}

void ProfilesPageModel::importFromFile()
{
    m_actions.importProfileFromFile();
}

void ProfilesPageModel::importFromQr()
{
    m_actions.importProfileFromQr();
}

void registerProfilesQmlTypes()
{
    // A static local is initialised once, so the registrations run at the first call only. The
    // types are uncreatable because their constructors need arguments QML cannot give; registering
    // them still lets QML know them by name.
    static const bool registered = [] {
        qmlRegisterUncreatableType<ProfilesPageModel>("Brindlewave", 1, 0, "ProfilesPageModel",
                                                      QStringLiteral("made by the application"));
        qmlRegisterUncreatableType<EditProfileModel>("Brindlewave", 1, 0, "EditProfileModel",
                                                     QStringLiteral("made by the profiles page"));
        // The preview and the edit page open the code editor.
        registerCodeEditorQmlTypes();
        // The override page, its rule lists and the scripts page.
        qmlRegisterUncreatableType<OverridePageModel>("Brindlewave", 1, 0, "OverridePageModel",
                                                      QStringLiteral("made by the profiles page"));
        qmlRegisterUncreatableType<AddedRulesListModel>("Brindlewave", 1, 0, "AddedRulesListModel",
                                                        QStringLiteral("made by its page"));
        qmlRegisterUncreatableType<ScriptsPageModel>("Brindlewave", 1, 0, "ScriptsPageModel",
                                                     QStringLiteral("made by its page"));
        return true;
    }();
    (void)registered;
}

} // namespace bw
