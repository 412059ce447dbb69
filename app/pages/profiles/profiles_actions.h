#pragma once

// What the profiles page, its cards and the add page do: the visible list and
// its order, syncing one or every profile, the account refresh, preview,
// export, delete, and adding a profile by URL, file or QR code. Failures of
// the controller steps are told through the guarded run; refusals and
// successes as notices of the page that asked.

#include "models/records/profile.h"
#include "models/state/loading_indicators.h"
#include "platform/file_picker.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class ProfileStore;
class ProviderContainer;

inline constexpr auto kManagedImportRefusal = "线路配置由服务器自动管理，无需手动导入";
inline constexpr auto kManagedEditRefusal = "线路配置由服务器自动管理，无法手动编辑";
inline constexpr auto kManagedDeleteRefusal = "此配置由服务器自动管理，无法删除";
inline constexpr auto kManagedByServer = "由服务器自动管理";
inline constexpr auto kAccountProfileNotReady = "当前账号的配置尚未准备完成，请返回首页重试";

// Picked files and images larger than this are refused before they are read.

// Signed out: all. Signed in: the service profile alone, or nothing.
QList<Profile> visibleProfiles(const QList<Profile> &profiles, bool signedIn, std::optional<qint64> managedId);

// A drop in the sort sheet from position from to position to, as the list
// reports it (to counts the row being moved).
void moveSortRow(QList<Profile> &list, int from, int to);

struct ProfileSyncFailure
{
    QString label;
    QString text;
    bool operator==(const ProfileSyncFailure &) const = default;
};

class ProfilesActions final
{
public:
    enum class ImportOutcome { refused, cancelled, failed, added };
    enum class DeleteOutcome { refused, cancelled, deleted };

    ProfilesActions(ProviderContainer &container, ProfileStore &store);

    bool signedIn() const;
    // Notices are raised for this object and only while it lives.
    void setNoticeContext(QObject *context) { m_context = context; }
    // Before an import's download starts: back to the home page, on profiles.
    std::function<void()> showProfilesPage;
    // The page's floating bar (4 s while the page is shown); a notice without one.
    std::function<void(const QString &text)> showSnackBar;

    // --- the page ---
    // Reads the service profile id again; the page's managedProfileId.
    std::optional<qint64> readManagedProfileId();
    bool syncing() const { return m_syncing; }
    // Every visible URL profile at once; the failures, in list order. Nothing
    // when a sync is running already.
    QCoro::Task<QList<ProfileSyncFailure>> syncAllProfiles(QList<Profile> visible);
    // The coalesced fetch, then the id read again; the notice text.
    QCoro::Task<QString> refreshAccountSubscription();
    // Shows the order at once and writes the rows whose order changed; the
    // failure text (already told and logged, the stored order shown again).
    QCoro::Task<std::optional<QString>> saveProfileOrder(QList<Profile> list);

    // --- a card ---
    QCoro::Task<void> syncProfile(Profile profile);
    // The merged document as YAML text; empty after a failure.
    QCoro::Task<QString> previewYaml(Profile profile);
    // True when the file was saved somewhere.
    QCoro::Task<bool> exportProfile(Profile profile);
    QCoro::Task<DeleteOutcome> deleteProfile(Profile profile);

    // --- adding ---
    QCoro::Task<ImportOutcome> importProfileFromUrl(QString url);
    QCoro::Task<ImportOutcome> importProfileFromFile();
    QCoro::Task<ImportOutcome> importProfileFromQr();

private:
    void notice(const QString &text);
    QCoro::Task<ImportOutcome> addProfile(std::function<QCoro::Task<void>()> step);

    ProviderContainer *m_container;
    ProfileStore *m_store;
    LoadingIndicators m_loading;
    QPointer<QObject> m_context;
    bool m_syncing = false;
};

} // namespace bw
