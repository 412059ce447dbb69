#include "update/update_dialog_model.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/state/install_gate.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/placeholder.h"
#include "platform/preferences.h"
#include "platform/with_timeout.h"
#include "shell/install_location_client.h"
#include "system_proxy/tun_authorization.h"
#include "update/pending_upgrade_service.h"
#include "update/update_check_rules.h"
#include "update/update_service.h"

#include <QVariantMap>

namespace bw {
namespace {

const QString kDialogTag = QStringLiteral("[UpdateDialog] ");

QVariantMap button(const QString &id, const QString &text, bool filled, bool enabled = true)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("text"), text}, {QStringLiteral("filled"), filled},
            {QStringLiteral("enabled"), enabled}};
}

QString u(const char *text) { return QString::fromUtf8(text); }

} // namespace

QString updateDialogPhaseName(UpdateDialogPhase phase)
{
    switch (phase) {
    case UpdateDialogPhase::info: return QStringLiteral("info");
    case UpdateDialogPhase::downloading: return QStringLiteral("downloading");
    case UpdateDialogPhase::paused: return QStringLiteral("paused");
    case UpdateDialogPhase::ready: return QStringLiteral("ready");
    case UpdateDialogPhase::installing: return QStringLiteral("installing");
    case UpdateDialogPhase::failed: return QStringLiteral("failed");
    }
    return {};
}

void runUpdateExitHook()
{
    if (std::function<void()> *hook = installedUpdateExitHook().current(); hook != nullptr && *hook) {
        (*hook)();
        return;
    }
    placeholderReached(QStringLiteral("update.exitApp"));
}

QString formatFileSize(qint64 n)
{
    if (n < 1024)
        return QString::number(n) + QStringLiteral(" B");
    if (n >= 1048576)
        return QString::number(double(n) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(n) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

UpdateDialogModel::UpdateDialogModel(UpdateInfo info, bool fromCache, UpdateService *service, UpdateDialogSeams seams,
                                     QObject *parent)
    : QObject(parent), m_info(std::move(info)), m_fromCache(fromCache), m_service(service), m_seams(std::move(seams))
{
    if (!m_seams.readFailureRecord)
        m_seams.readFailureRecord = []() -> QCoro::Task<InappFailureRecord> {
            InappFailureRecord record;
            try {
                Preferences &prefs = preferences();
                record.build = prefs.getInt(QString::fromLatin1(kInappFailureBuildKey)).value_or(0);
                record.count = int(prefs.getInt(QString::fromLatin1(kInappFailureCountKey)).value_or(0));
            } catch (...) {
                record = {};
            }
            co_return record;
        };
    if (!m_seams.clearFailureRecord)
        m_seams.clearFailureRecord = [] { clearInappFailureCount(); };
    if (!m_seams.incrementFailureCount)
        m_seams.incrementFailureCount = [](qint64 v) { return incrementMacosInappFailureCount(v); };
    if (!m_seams.recordFirstFailure)
        m_seams.recordFirstFailure = [](const QString &version, qint64 v) {
            pendingUpgradeService().recordInAppFailure(version, v);
        };
    if (!m_seams.recordBreakerTripped)
        m_seams.recordBreakerTripped = [](int count, const QString &version, qint64 v) {
            pendingUpgradeService().recordBreakerTripped(count, version, v);
        };
    if (!m_seams.openFallbackPage)
        m_seams.openFallbackPage = [this](UpdateInfo i) { return this->service().openFallbackPage(std::move(i)); };
    if (!m_seams.isBadLocation)
        m_seams.isBadLocation = [] { return bw::isBadLocation(); };
    if (!m_seams.reshowInstallGateCard)
        m_seams.reshowInstallGateCard = [] { undismissInstallGateCard(); };
    if (!m_seams.openApplicationsFolder)
        m_seams.openApplicationsFolder = [] { return bw::openApplicationsFolder(); };
    if (!m_seams.exitForUpdate)
        m_seams.exitForUpdate = [] { runUpdateExitHook(); };
    if (!m_seams.launchInstaller)
        m_seams.launchInstaller = [this](UpdateInfo i) { return this->service().launchInstaller(std::move(i)); };
    if (!m_seams.installFailureText)
        m_seams.installFailureText = [this] { return this->service().installer().failureText(); };
    if (!m_seams.lastInstallResult)
        m_seams.lastInstallResult = [this] { return this->service().installer().lastResult(); };
    if (!m_seams.downloadUpdate)
        m_seams.downloadUpdate = [this](UpdateInfo i, std::function<void(double)> progress, bool fresh) {
            return this->service().downloadUpdate(std::move(i), std::move(progress), fresh);
        };
    if (!m_seams.resumeDownload)
        m_seams.resumeDownload = [this](UpdateInfo i) { return this->service().resumeDownload(std::move(i)); };
}

UpdateDialogModel::~UpdateDialogModel() { *m_alive = false; }

UpdateService &UpdateDialogModel::service() { return m_service != nullptr ? *m_service : updateService(); }

void UpdateDialogModel::open()
{
    m_open = true;
    connect(&service(), &UpdateService::changed, this, [this] {
        sync();
        emit changed();
    });
    sync();
    // A build the installer refused as not ours comes back refused from any
    // download: the dialog says so at once instead of offering "立即更新".
    if (m_phase == UpdateDialogPhase::info && refused()) {
        m_phase = UpdateDialogPhase::failed;
        m_errorText = installFailureText(MacOSUpdateResult::teamMismatch, std::nullopt);
    }
    QCoro::Task<> reading = checkMacosInappBreaker();
}

void UpdateDialogModel::markClosed()
{
    if (!m_open)
        return;
    m_open = false;
    disconnect(&service(), nullptr, this, nullptr);
}

void UpdateDialogModel::close(const QString &result)
{
    if (!m_open)
        return;
    markClosed();
    emit finished(result);
}

void UpdateDialogModel::setPhase(UpdateDialogPhase phase)
{
    m_phase = phase;
    emit changed();
}

QString UpdateDialogModel::title() const
{
    QString t = m_phase == UpdateDialogPhase::installing ? u("正在升级到") : u("发现新版本");
    t += QLatin1Char(' ') + m_info.version;
    if (m_info.versionCode >= 1)
        t += QLatin1Char('+') + QString::number(m_info.versionCode);
    return t;
}

QStringList UpdateDialogModel::changelogLines() const
{
    if (m_stale || (m_phase != UpdateDialogPhase::info && m_phase != UpdateDialogPhase::ready) ||
        m_info.changelog.isEmpty())
        return {};
    QStringList lines;
    for (const QString &line : m_info.changelog.split(QLatin1Char('\n'))) {
        qsizetype i = 0;
        while (i < line.size() && line.at(i).isSpace())
            ++i;
        lines.append(line.mid(i));
    }
    return lines;
}

QString UpdateDialogModel::fileSizeText() const
{
    if (m_stale || (m_phase != UpdateDialogPhase::info && m_phase != UpdateDialogPhase::ready) || m_info.fileSize <= 0)
        return {};
    return formatFileSize(m_info.fileSize);
}

QString UpdateDialogModel::percentText() const
{
    return QString::number(m_progress * 100.0, 'f', 1) + QLatin1Char('%');
}

QString UpdateDialogModel::errorLine() const
{
    if (m_phase == UpdateDialogPhase::failed)
        return m_errorText.isEmpty() ? u("操作失败") : m_errorText;
    return m_errorText;
}

QString UpdateDialogModel::downloadAddress() const
{
    if (m_errorText.isEmpty() || m_phase == UpdateDialogPhase::failed)
        return {};
    return m_info.fallbackPage.isEmpty() ? m_info.downloadUrl : m_info.fallbackPage;
}

QVariantList UpdateDialogModel::buttons() const
{
    const bool later = !required();
    QVariantList row;
    UpdateDownloader &d = const_cast<UpdateDialogModel *>(this)->service().downloader();
    switch (m_phase) {
    case UpdateDialogPhase::info:
        if (later) {
            row << button(QStringLiteral("skip"), u("跳过此版本"), false);
            row << button(QStringLiteral("remindLater"), u("稍后提醒"), false);
        }
        row << button(QStringLiteral("update"), u("立即更新"), true);
        break;
    case UpdateDialogPhase::downloading:
        if (d.phase() == UpdateDownloadState::downloading)
            row << button(QStringLiteral("pause"), u("暂停"), false);
        row << button(QStringLiteral("stop"), u("停止下载"), false);
        break;
    case UpdateDialogPhase::paused:
        row << button(QStringLiteral("stop"), u("停止下载"), false);
        row << button(QStringLiteral("resume"), u("继续下载"), true);
        break;
    case UpdateDialogPhase::ready:
        if (m_stale) {
            row << button(QStringLiteral("close"), u("关闭"), false);
            row << button(QStringLiteral("recheck"), u("重新检查更新"), true);
        } else {
            if (later)
                row << button(QStringLiteral("installLater"), u("稍后安装"), false);
            row << button(QStringLiteral("install"), m_breakerResolved ? u("立即安装") : u("正在确认升级状态…"), true,
                          m_breakerResolved);
        }
        break;
    case UpdateDialogPhase::installing:
        break;
    case UpdateDialogPhase::failed: {
        const std::optional<MacOSUpdateResult> result = m_seams.lastInstallResult();
        if (result == MacOSUpdateResult::runningFromDmg) {
            row << button(QStringLiteral("relocate"), u("返回应用处理"), false);
            row << button(QStringLiteral("manual"), u("手动下载"), false);
            row << button(QStringLiteral("openApplications"), u("打开应用程序文件夹"), true);
        } else if (refused()) {
            // Another download would bring the same refused image.
            if (later)
                row << button(QStringLiteral("retryLater"), u("稍后再试"), false);
            row << button(QStringLiteral("manual"), u("手动下载"), true);
        } else if (!m_breakerTripped) {
            if (later)
                row << button(QStringLiteral("retryLater"), u("稍后再试"), false);
            row << button(QStringLiteral("manual"), u("手动下载"), false);
            if (d.readyFile)
                row << button(QStringLiteral("retry"), u("再试一次"), true);
            else
                row << button(QStringLiteral("redownload"), u("重新下载"), true);
        } else {
            if (later)
                row << button(QStringLiteral("retryLater"), u("稍后再试"), false);
            row << button(QStringLiteral("retry"), u("再试一次"), false);
            row << button(QStringLiteral("manual"), u("手动下载"), true);
        }
        break;
    }
    }
    return row;
}

void UpdateDialogModel::press(const QString &id)
{
    bool found = false;
    for (const QVariant &b : buttons()) {
        const QVariantMap m = b.toMap();
        if (m.value(QStringLiteral("id")).toString() == id && m.value(QStringLiteral("enabled")).toBool())
            found = true;
    }
    if (!found || !m_open)
        return;
    UpdateDownloader &d = service().downloader();
    if (id == QLatin1String("update") || id == QLatin1String("redownload")) {
        QCoro::Task<> t = startDownload();
    } else if (id == QLatin1String("retry")) {
        if (d.readyFile) {
            QCoro::Task<> t = install();
        } else {
            QCoro::Task<> t = startDownload();
        }
    } else if (id == QLatin1String("install")) {
        QCoro::Task<> t = install();
    } else if (id == QLatin1String("skip")) {
        skipVersion();
    } else if (id == QLatin1String("remindLater") || id == QLatin1String("installLater") ||
               id == QLatin1String("retryLater")) {
        close(QString());
    } else if (id == QLatin1String("pause")) {
        QCoro::Task<void> t = service().pauseDownload(m_info);
    } else if (id == QLatin1String("stop")) {
        d.cancelDownload();
        if (required())
            setPhase(UpdateDialogPhase::info);
        else
            close(QString());
    } else if (id == QLatin1String("resume")) {
        QCoro::Task<> t = resumeInDialog();
    } else if (id == QLatin1String("close")) {
        close(QStringLiteral("dismissed"));
    } else if (id == QLatin1String("recheck")) {
        close(QStringLiteral("recheck"));
    } else if (id == QLatin1String("manual")) {
        QCoro::Task<> t = openManualDownload();
    } else if (id == QLatin1String("relocate")) {
        QCoro::Task<> t = returnToAppForRelocation();
    } else if (id == QLatin1String("openApplications")) {
        QCoro::Task<void> t = m_seams.openApplicationsFolder();
    }
}

void UpdateDialogModel::sync()
{
    if (m_phase == UpdateDialogPhase::installing || m_breakerTripped)
        return;
    UpdateDownloader &d = service().downloader();
    const bool same = d.activeVersion == m_info.versionCode;
    const bool working = m_phase == UpdateDialogPhase::downloading || m_phase == UpdateDialogPhase::paused ||
                         m_phase == UpdateDialogPhase::ready;
    if (!same && d.activeVersion != 0 && working) {
        markReadyDrift(QStringLiteral("sync-") + phaseName() + QStringLiteral("-version-mismatch"));
        return;
    }
    if (m_info.versionCode != 0 && m_info.versionCode == d.droppedVersion && working) {
        markReadyDrift(QStringLiteral("sync-invalidated-v") + QString::number(m_info.versionCode));
        return;
    }
    if (!same)
        return;
    switch (d.phase()) {
    case UpdateDownloadState::failed:
        if (m_phase == UpdateDialogPhase::downloading)
            m_phase = UpdateDialogPhase::failed;
        break;
    case UpdateDownloadState::ready:
        m_phase = UpdateDialogPhase::ready;
        m_progress = 1;
        break;
    case UpdateDownloadState::paused:
        m_phase = UpdateDialogPhase::paused;
        m_progress = d.progress();
        break;
    case UpdateDownloadState::downloading:
    case UpdateDownloadState::verifying:
        m_phase = UpdateDialogPhase::downloading;
        m_progress = d.progress();
        break;
    case UpdateDownloadState::idle:
        break;
    }
}

void UpdateDialogModel::markReadyDrift(const QString &source)
{
    m_phase = UpdateDialogPhase::ready;
    if (!m_stale) {
        m_stale = true;
        appLog(kDialogTag + QStringLiteral("ready version drifted (source=%1) — surfacing recheck/close on all platforms, never "
                                     "install a drifted file. dialogVersionCode=%2, activeVersionCode=%3, "
                                     "latestConfirmedVersionCode=%4, phase=%5, platform=macos")
                          .arg(source)
                          .arg(m_info.versionCode)
                          .arg(service().downloader().activeVersion)
                          .arg(service().latestConfirmedVersionCode())
                          .arg(QStringLiteral("UpdateDialogPhase.") + phaseName()),
               LogLevel::warning);
    }
    emit changed();
}

void UpdateDialogModel::applyDownloadResult(const QString &source)
{
    if (service().downloader().activeVersion == m_info.versionCode) {
        m_phase = m_breakerTripped ? UpdateDialogPhase::failed : UpdateDialogPhase::ready;
        m_progress = 1;
        emit changed();
    } else {
        markReadyDrift(source);
    }
}

QString UpdateDialogModel::downloadFailText() const { return u("下载失败，请重试或手动下载"); }

bool UpdateDialogModel::refused() const
{
    return m_info.versionCode != 0 &&
           const_cast<UpdateDialogModel *>(this)->service().downloader().refusedVersion == m_info.versionCode;
}

QCoro::Task<> UpdateDialogModel::startDownload(bool forceFresh)
{
    UpdateService &s = service();
    UpdateDownloader &d = s.downloader();
    if (!m_fromCache && s.latestConfirmedVersionCode() != 0 && m_info.versionCode < s.latestConfirmedVersionCode()) {
        appLog(kDialogTag + QStringLiteral("_startDownload blocked — dialog v%1 != latest server-confirmed v%2; stale dialog "
                                     "superseded by a newer server confirmation, surfacing recheck instead of "
                                     "downloading its stale version.")
                          .arg(m_info.versionCode)
                          .arg(s.latestConfirmedVersionCode()),
               LogLevel::warning);
        markReadyDrift(QStringLiteral("authority-superseded"));
        co_return;
    }
    if (d.activeVersion == m_info.versionCode) {
        const UpdateDownloadState p = d.phase();
        if (p == UpdateDownloadState::downloading || p == UpdateDownloadState::verifying) {
            m_phase = UpdateDialogPhase::downloading;
            m_progress = d.progress();
            m_errorText.clear();
            emit changed();
            co_return;
        }
        if (p == UpdateDownloadState::paused) {
            m_phase = UpdateDialogPhase::downloading;
            m_progress = d.progress();
            m_errorText.clear();
            emit changed();
            co_await resumeInDialog();
            co_return;
        }
        if (p == UpdateDownloadState::ready && !forceFresh) {
            m_errorText.clear();
            applyDownloadResult(QStringLiteral("start-shortcircuit-ready"));
            co_return;
        }
    }
    m_phase = UpdateDialogPhase::downloading;
    m_progress = 0;
    m_errorText.clear();
    emit changed();
    const std::shared_ptr<bool> alive = m_alive;
    const auto downloadUpdate = m_seams.downloadUpdate;
    const std::optional<QString> file = co_await downloadUpdate(
        m_info,
        [this, alive](double fraction) {
            if (*alive && m_open) {
                m_progress = fraction;
                emit changed();
            }
        },
        forceFresh);
    if (!*alive || !m_open)
        co_return;
    if (file) {
        applyDownloadResult(QStringLiteral("start-fresh-success"));
        co_return;
    }
    switch (d.phase()) {
    case UpdateDownloadState::downloading:
    case UpdateDownloadState::verifying:
        break;
    case UpdateDownloadState::ready:
        applyDownloadResult(QStringLiteral("start-postnull-ready"));
        break;
    case UpdateDownloadState::paused:
        m_phase = UpdateDialogPhase::paused;
        m_progress = d.progress();
        emit changed();
        break;
    case UpdateDownloadState::idle:
    case UpdateDownloadState::failed:
        m_phase = UpdateDialogPhase::failed;
        m_errorText = refused() ? installFailureText(MacOSUpdateResult::teamMismatch, std::nullopt) : downloadFailText();
        emit changed();
        break;
    }
}

QCoro::Task<> UpdateDialogModel::resumeInDialog()
{
    m_phase = UpdateDialogPhase::downloading;
    m_errorText.clear();
    emit changed();
    const std::shared_ptr<bool> alive = m_alive;
    const auto resumeDownload = m_seams.resumeDownload;
    const std::optional<QString> file = co_await resumeDownload(m_info);
    if (!*alive || !m_open)
        co_return;
    if (file) {
        applyDownloadResult(QStringLiteral("resume-success"));
        co_return;
    }
    UpdateDownloader &d = service().downloader();
    switch (d.phase()) {
    case UpdateDownloadState::paused:
        m_phase = UpdateDialogPhase::paused;
        m_progress = d.progress();
        emit changed();
        break;
    case UpdateDownloadState::ready:
        applyDownloadResult(QStringLiteral("resume-postnull-ready"));
        break;
    case UpdateDownloadState::failed:
        m_phase = UpdateDialogPhase::failed;
        m_errorText = u("下载失败,请重试或手动下载");
        emit changed();
        break;
    default:
        break;
    }
}

QCoro::Task<> UpdateDialogModel::install()
{
    if (m_phase == UpdateDialogPhase::installing)
        co_return;
    UpdateService &s = service();
    const qint64 active = s.downloader().activeVersion;
    if (active != 0 && active != m_info.versionCode) {
        appLog(kDialogTag + QStringLiteral("_install blocked — service drifted to v%1 != dialog v%2; refusing to install a "
                                     "drifted file, surfacing recheck/close instead (R1).")
                          .arg(active)
                          .arg(m_info.versionCode),
               LogLevel::warning);
        markReadyDrift(QStringLiteral("install-guard"));
        co_return;
    }
    setPhase(UpdateDialogPhase::installing);
    const std::shared_ptr<bool> alive = m_alive;
    // The user may close the dialog while the password prompt is open, and
    // the model goes with it; the install and the exit go on without it.
    const auto launchInstaller = m_seams.launchInstaller;
    const auto exitForUpdate = m_seams.exitForUpdate;
    const bool launched = co_await launchInstaller(m_info);
    if (launched) {
        // The root helper waits for this process to end before it swaps the
        // bundle; the pause lets the installer's shutdown settle first.
        co_await clock().sleep(kExitAfterInstallMs);
        exitForUpdate();
        co_return;
    }
    if (!*alive || !m_open)
        co_return;
    const QString failureText = m_seams.installFailureText().value_or(QString());
    const std::optional<MacOSUpdateResult> result = m_seams.lastInstallResult();
    int count = 0;
    const bool counted = result != MacOSUpdateResult::osascriptCancelled &&
                         result != MacOSUpdateResult::runningFromDmg &&
                         result != MacOSUpdateResult::alreadyInProgress;
    if (counted && m_info.versionCode > 0) {
        try {
            count = m_seams.incrementFailureCount(m_info.versionCode);
        } catch (...) {
            appLog(kDialogTag + QStringLiteral("incrementMacosInappFailureCount failed: %1 (versionCode=%2); fail-open: treating "
                                         "as count=0")
                              .arg(exceptionText(std::current_exception()))
                              .arg(m_info.versionCode),
                   LogLevel::warning);
            count = 0;
        }
        if (!m_open)
            co_return;
        try {
            if (count < 2)
                m_seams.recordFirstFailure(m_info.version, m_info.versionCode);
            else
                m_seams.recordBreakerTripped(count, m_info.version, m_info.versionCode);
        } catch (...) {
            appLog(kDialogTag + QStringLiteral("PendingUpgradeService record failed: %1 (version=%2, versionCode=%3, count=%4); "
                                         "fail-open: dashboard card may miss this failure record")
                              .arg(exceptionText(std::current_exception()), m_info.version)
                              .arg(m_info.versionCode)
                              .arg(count),
                   LogLevel::warning);
        }
    }
    if (count >= 2 && !failureText.isEmpty())
        m_errorText = failureText + u("\n\n本机已连续失败 ") + QString::number(count) +
                      u(" 次,建议点\"手动下载\"在浏览器中获取新版,将 .app 拖到\"应用程序\"文件夹覆盖即可。");
    else if (count >= 2)
        m_errorText = u("应用内升级已连续失败 ") + QString::number(count) +
                      u(" 次,建议改用\"手动下载\"在浏览器中获取新版,将 .app 拖到\"应用程序\"文件夹覆盖即可。");
    else if (result == MacOSUpdateResult::osascriptCancelled)
        m_errorText = u("已取消授权\n系统授权窗口需要按指纹或输入密码完成验证，可点\"再试一次\"重新触发。");
    else
        m_errorText = failureText.isEmpty() ? u("应用内升级失败，可点\"再试一次\"或\"手动下载\"获取新版安装包") : failureText;
    setPhase(UpdateDialogPhase::failed);
}

QCoro::Task<> UpdateDialogModel::checkMacosInappBreaker()
{
    const std::shared_ptr<bool> alive = m_alive;
    const auto finish = [this] {
        m_breakerResolved = true;
        if (m_open && !m_breakerTripped)
            emit changed();
    };
    if (m_info.versionCode < 1) {
        finish();
        co_return;
    }
    std::optional<InappFailureRecord> record;
    try {
        const auto readFailureRecord = m_seams.readFailureRecord;
        record = co_await withTimeout(readFailureRecord(), kBreakerReadTimeoutMs);
        if (!*alive)
            co_return;
        if (!record)
            appLog(kDialogTag + QStringLiteral("_checkMacosInappBreaker timed out after 3s (versionCode=%1, prefs read hung); "
                                         "fail-open: skipping breaker, proceeding with normal in-app flow")
                              .arg(m_info.versionCode),
                   LogLevel::warning);
    } catch (...) {
        if (!*alive)
            co_return;
        appLog(kDialogTag + QStringLiteral("_checkMacosInappBreaker prefs read failed: %1 (versionCode=%2); fail-open: skipping "
                                     "breaker, proceeding with normal in-app flow")
                          .arg(exceptionText(std::current_exception()))
                          .arg(m_info.versionCode),
               LogLevel::warning);
        record.reset();
    }
    if (!m_open) {
        m_breakerResolved = true;
        co_return;
    }
    if (record) {
        if (record->build == m_info.versionCode && record->count >= 2) {
            m_breakerTripped = true;
            m_phase = UpdateDialogPhase::failed;
            m_errorText = u("本机自动升级已失败 ") + QString::number(record->count) +
                          u(" 次,改为手动下载安装更可靠。\n点击下方\"手动下载\",在浏览器中下载新版 DMG,然后将 .app "
                            "拖到\"应用程序\"文件夹覆盖即可。");
            m_breakerResolved = true;
            emit changed();
            co_return;
        }
        if (record->build != 0 && record->build != m_info.versionCode)
            m_seams.clearFailureRecord();
    }
    finish();
}

QCoro::Task<> UpdateDialogModel::openManualDownload()
{
    const std::shared_ptr<bool> alive = m_alive;
    const auto openFallbackPage = m_seams.openFallbackPage;
    const bool ok = co_await openFallbackPage(m_info);
    if (!*alive || ok || !m_open)
        co_return;
    if (!m_errorText.isEmpty())
        m_errorText += QLatin1Char('\n');
    m_errorText += u("无法自动打开下载页面(可能被系统或安全策略拦截)。请打开浏览器手动访问官网下载安装。");
    emit changed();
}

QCoro::Task<> UpdateDialogModel::returnToAppForRelocation()
{
    if (m_relocating)
        co_return;
    m_relocating = true;
    const std::shared_ptr<bool> alive = m_alive;
    const auto isBadLocation = m_seams.isBadLocation;
    const auto reshowInstallGateCard = m_seams.reshowInstallGateCard;
    const auto openApplicationsFolder = m_seams.openApplicationsFolder;
    try {
        const bool bad = co_await isBadLocation();
        if (bad)
            reshowInstallGateCard();
        else
            co_await openApplicationsFolder();
    } catch (...) {
        if (*alive)
            m_relocating = false;
        throw;
    }
    if (!*alive)
        co_return;
    m_relocating = false;
    close(QString());
}

void UpdateDialogModel::skipVersion()
{
    service().setSkippedVersionKey(versionKey(m_info));
    close(QString());
}

QCoro::Task<UpdateDialogResult> AppUpdateDialogHost::showUpdateDialog(UpdateInfo offer, UpdateDialogOptions options)
{
    auto *model = new UpdateDialogModel(std::move(offer), options.fromCache);
    OneShot<QString> closed;
    QObject::connect(model, &UpdateDialogModel::finished, model, [closed](const QString &result) mutable {
        closed.complete(result);
    });
    model->open();
    globalState().showAppDialog(QStringLiteral("UpdateDialog"), {{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}},
                                [closed, model](std::optional<QVariant> answer) mutable {
                                    model->markClosed();
                                    closed.complete(answer ? answer->toString() : QString());
                                });
    const QString result = co_await closed;
    model->deleteLater();
    co_return result == QLatin1String("recheck") ? UpdateDialogResult::recheck : UpdateDialogResult::dismissed;
}

} // namespace bw
