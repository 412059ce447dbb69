#include "update/update_installer.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "update/dmg_installer.h"
#include "update/post_update_notice.h"

#include <QFileInfo>

namespace bw {

namespace {

} // namespace

QString installFailureText(MacOSUpdateResult result, const std::optional<QString> &lastError)
{
    switch (result) {
    case MacOSUpdateResult::runningFromDmg:
        return QStringLiteral("请先把应用拖到「应用程序」文件夹再升级。");
    case MacOSUpdateResult::osascriptCancelled:
        return QStringLiteral("已取消授权。点\"立即安装\"可重新输入密码完成升级。");
    case MacOSUpdateResult::helperLaunchAborted:
        return QStringLiteral("应用内升级未能启动。建议点\"手动下载\"获取新版,将 .app 拖到「应用程序」文件夹覆盖即可。");
    case MacOSUpdateResult::digestMismatch:
        return QStringLiteral("安装包校验失败，已删除，请重新下载");
    case MacOSUpdateResult::teamMismatch:
        return QStringLiteral("安装包签名与当前应用不一致，已拒绝安装并删除");
    default:
        return lastError.value_or(QStringLiteral("应用内升级失败，可点\"再试一次\"或\"手动下载\"获取安装包。"));
    }
}

UpdateInstaller::UpdateInstaller(InstallerDownloads downloads, DmgInstaller *installer)
    : m_downloads(std::move(downloads)), m_installer(installer)
{
}

DmgInstaller &UpdateInstaller::installer()
{
    return m_installer ? *m_installer : dmgInstaller();
}

void UpdateInstaller::invalidate(qint64 versionCode)
{
    try {
        if (m_downloads.invalidateReadySnapshot)
            m_downloads.invalidateReadySnapshot(versionCode);
    } catch (...) {
        warn(QStringLiteral("[UpdateService] failed to invalidate the ready snapshot for v%1: %2 — the in-memory guard "
                            "still holds for this session, but a restart may resurrect the bad package as ready")
                 .arg(versionCode)
                 .arg(exceptionText(std::current_exception())));
    }
}

QCoro::Task<bool> UpdateInstaller::launchInstaller(UpdateInfo update)
{
    m_failureText.reset();
    m_lastResult.reset();
    try {
        co_return co_await launch(update);
    } catch (...) {
        const QString error = exceptionText(std::current_exception());
        appLog(QStringLiteral("[UpdateService] launchInstaller failed: ") + error);
        m_failureText = error;
        co_return false;
    }
}

QCoro::Task<bool> UpdateInstaller::launch(const UpdateInfo &update)
{
    const std::optional<QString> artifact = m_downloads.readyArtifact ? m_downloads.readyArtifact() : std::nullopt;
    if (!artifact || !QFileInfo::exists(*artifact)) {
        m_failureText = QStringLiteral("下载文件不存在或已被清理");
        invalidate(update.versionCode);
        co_return false;
    }
    if (!artifact->toLower().endsWith(QLatin1String(".dmg"))) {
        m_failureText = QStringLiteral("下载文件不是 .dmg，无法直接安装。");
        co_return false;
    }
    const QString digest = m_downloads.expectedDigest ? m_downloads.expectedDigest() : QString();

    MacOSUpdateResult result = MacOSUpdateResult::dmgMountFailed;
    std::optional<QString> thrown;
    try {
        result = co_await installer().installFromDmg(*artifact, update.versionCode, update.version, digest);
    } catch (...) {
        thrown = exceptionText(std::current_exception());
    }
    if (thrown) {
        appLog(QStringLiteral("[UpdateService] macos in-app updater threw: ") + *thrown);
        m_failureText = QStringLiteral("应用内升级遇到意外错误：") + *thrown;
        co_return false;
    }
    m_lastResult = result;

    if (result == MacOSUpdateResult::success) {
        try {
            postUpdateNoticeService().armPostUpdateNotice(update.versionCode, update.version);
        } catch (...) {
            warn(QStringLiteral("[UpdateService] post-update notice arm failed (macos-dmg): ") +
                 exceptionText(std::current_exception()));
        }
        co_return true;
    }
    if (result == MacOSUpdateResult::digestMismatch || result == MacOSUpdateResult::teamMismatch) {
        // The installer deleted the file; nothing may offer it as ready again.
        invalidate(update.versionCode);
        if (m_downloads.dropReady)
            m_downloads.dropReady(update.versionCode);
    }
    // Another download of the same build brings the same foreign image.
    if (result == MacOSUpdateResult::teamMismatch && m_downloads.refuseBuild)
        m_downloads.refuseBuild(update.versionCode);
    m_failureText = installFailureText(result, installer().lastError());
    co_return false;
}

} // namespace bw
