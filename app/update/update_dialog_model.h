#pragma once

// The update dialog's view model: what it shows in each phase, its buttons,
// and the actions behind them. It never downloads or installs a version other
// than the one it shows (a drift turns it stale, leaving only "关闭" and
// "重新检查更新"), and after two failed in-app installs of a build it leads
// with the manual download.

#include "models/records/enums_update.h"
#include "models/records/update_info.h"
#include "models/state/update_dialog_host.h"
#include "platform/replaceable.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class UpdateService;

enum class UpdateDialogPhase { info, downloading, paused, ready, installing, failed };
QString updateDialogPhaseName(UpdateDialogPhase phase);

struct InappFailureRecord
{
    qint64 build = 0;
    int count = 0;
};

// What the dialog does outside itself. Empty entries take the update
// service's (or the app's) own.
struct UpdateDialogSeams
{
    std::function<QCoro::Task<InappFailureRecord>()> readFailureRecord;
    std::function<void()> clearFailureRecord;
    std::function<int(qint64 versionCode)> incrementFailureCount;
    std::function<void(const QString &version, qint64 versionCode)> recordFirstFailure;
    std::function<void(int count, const QString &version, qint64 versionCode)> recordBreakerTripped;
    std::function<QCoro::Task<bool>(UpdateInfo)> openFallbackPage;
    std::function<QCoro::Task<bool>()> isBadLocation;
    std::function<void()> reshowInstallGateCard;
    std::function<QCoro::Task<void>()> openApplicationsFolder;
    // Ends the process for the update; the app's hook unless given.
    std::function<void()> exitForUpdate;
    std::function<QCoro::Task<bool>(UpdateInfo)> launchInstaller;
    std::function<std::optional<QString>()> installFailureText;
    std::function<std::optional<MacOSUpdateResult>()> lastInstallResult;
    std::function<QCoro::Task<std::optional<QString>>(UpdateInfo, std::function<void(double)>, bool forceFresh)>
        downloadUpdate;
    std::function<QCoro::Task<std::optional<QString>>(UpdateInfo)> resumeDownload;
};

// How the running app ends for an update: filled by the app's composition.
// Unset, it only says that nothing owns it.
inline Replaceable<std::function<void()> *> &installedUpdateExitHook()
{
    return processWideSlot<std::function<void()> *>();
}
void runUpdateExitHook();

inline constexpr qint64 kBreakerReadTimeoutMs = 3000;
inline constexpr qint64 kExitAfterInstallMs = 1500;

QString formatFileSize(qint64 bytes);

class UpdateDialogModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool fromCache READ fromCache CONSTANT)
    Q_PROPERTY(bool stale READ stale NOTIFY changed)
    Q_PROPERTY(bool required READ required CONSTANT)
    Q_PROPERTY(bool dismissible READ dismissible CONSTANT)
    Q_PROPERTY(bool backAllowed READ backAllowed NOTIFY changed)
    Q_PROPERTY(QStringList changelogLines READ changelogLines NOTIFY changed)
    Q_PROPERTY(QString fileSizeText READ fileSizeText NOTIFY changed)
    Q_PROPERTY(bool showsInAppPanel READ showsInAppPanel NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(QString errorLine READ errorLine NOTIFY changed)
    Q_PROPERTY(QString downloadAddress READ downloadAddress NOTIFY changed)
    Q_PROPERTY(bool showsManualSteps READ showsManualSteps NOTIFY changed)
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)

public:
    // service: null means the process-wide one.
    UpdateDialogModel(UpdateInfo info, bool fromCache, UpdateService *service = nullptr, UpdateDialogSeams seams = {},
                      QObject *parent = nullptr);
    ~UpdateDialogModel() override;

    // Subscribes, synchronises once and starts the breaker read.
    void open();

    UpdateDialogPhase phaseValue() const { return m_phase; }
    QString phaseName() const { return updateDialogPhaseName(m_phase); }
    QString title() const;
    bool fromCache() const { return m_fromCache; }
    bool stale() const { return m_stale; }
    bool required() const { return isRequiredUpdate(m_info); }
    bool dismissible() const { return !required(); }
    bool backAllowed() const { return !required() || m_phase == UpdateDialogPhase::failed || m_stale; }
    QStringList changelogLines() const;
    QString fileSizeText() const;
    bool showsInAppPanel() const { return !m_stale && m_phase == UpdateDialogPhase::info; }
    double progress() const { return m_progress; }
    QString percentText() const;
    QString errorLine() const;
    QString downloadAddress() const;
    bool showsManualSteps() const { return m_phase == UpdateDialogPhase::failed; }
    // {id, text, filled, enabled}, left to right.
    QVariantList buttons() const;
    const QString &errorText() const { return m_errorText; }
    bool breakerTripped() const { return m_breakerTripped; }
    bool breakerResolved() const { return m_breakerResolved; }
    bool isOpen() const { return m_open; }

    // A button by its id; ignored when it is not shown or disabled.
    Q_INVOKABLE void press(const QString &id);
    // The window closed the dialog (barrier, escape or a result).
    Q_INVOKABLE void markClosed();

    void markReadyDrift(const QString &source);
    void applyDownloadResult(const QString &source);
    QCoro::Task<> startDownload(bool forceFresh = false);
    QCoro::Task<> resumeInDialog();
    QCoro::Task<> install();
    QCoro::Task<> checkMacosInappBreaker();
    QCoro::Task<> openManualDownload();
    QCoro::Task<> returnToAppForRelocation();
    void skipVersion();

signals:
    void changed();
    // "dismissed", "recheck" or "" for no result.
    void finished(const QString &result);

private:
    void sync();
    void close(const QString &result);
    void setPhase(UpdateDialogPhase phase);
    UpdateService &service();
    QString downloadFailText() const;
    // The installer refused this build's image as not ours.
    bool refused() const;

    UpdateInfo m_info;
    bool m_fromCache;
    UpdateService *m_service;
    UpdateDialogSeams m_seams;
    UpdateDialogPhase m_phase = UpdateDialogPhase::info;
    double m_progress = 0;
    QString m_errorText;
    bool m_relocating = false;
    bool m_breakerTripped = false;
    bool m_breakerResolved = false;
    bool m_stale = false;
    bool m_open = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The app's update dialog: a modal over the window's dialog overlay, which
// keeps the shown-version slot.
class AppUpdateDialogHost final : public UpdateDialogHost
{
public:
    QCoro::Task<UpdateDialogResult> showUpdateDialog(UpdateInfo offer, UpdateDialogOptions options) override;
    std::optional<QString> shownUpdateVersion() const override { return m_shown; }
    void setShownUpdateVersion(const QString &versionCode) override { m_shown = versionCode; }
    void clearShownUpdateVersion() override { m_shown.reset(); }

private:
    std::optional<QString> m_shown;
};

} // namespace bw
