#include "update/local_rescue_help.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/values/enum_text.h"
#include "models/state/global_state.h"
#include "platform/clipboard.h"
#include "platform/one_shot.h"
#include "shell/start_gate_error.h"
#include "shell/startup_failure_report.h"
#include "update/installer_fallback.h"

namespace bw {

namespace {

const QString kUnknownDir = QStringLiteral("<未识别>");

} // namespace

LocalRescueHelpContent localRescueHelpContent(LocalRescueHelpReason kind, const QString &installDir,
                                              const QString &dataDir)
{
    LocalRescueHelpContent c;
    c.title = QStringLiteral("帮 Brindlewave 恢复正常");
    c.intro = QStringLiteral("Brindlewave 暂时无法正常使用本地数据。请检查下面两个文件夹的访问权限,或确认磁盘空间充足:");
    c.installDirText = installDir.isEmpty() ? kUnknownDir : installDir;
    c.dataDirText = dataDir.isEmpty() ? kUnknownDir : dataDir;
    if (kind == LocalRescueHelpReason::localDataWriteFailure || kind == LocalRescueHelpReason::localConfigUnknown)
        c.resetNote = QStringLiteral("若仍无法进入,关闭此提示后,回到上一屏点击「重置本地数据」即可恢复到全新状态后重新登录"
                                     "(不影响账号和套餐)。");
    c.restartTip = QStringLiteral("如果以上都试过仍无法进入,重启一次设备往往就能解决——重启会清理掉可能卡住的后台程序,"
                                  "是最彻底也最省事的一招。");
    c.folderButtons = kind != LocalRescueHelpReason::transportLoopbackBlocked;
    c.installDirKnown = !installDir.isEmpty();
    c.dataDirKnown = !dataDir.isEmpty();
    c.redownload = kind == LocalRescueHelpReason::startupCoreFailure;
    return c;
}

LocalRescueHelpReason localRescueHelpReasonNamed(const QString &name)
{
    const QByteArray latin = name.toLatin1();
    return memberByName<LocalRescueHelpReason>(std::string_view(latin.constData(), size_t(latin.size())))
        .value_or(LocalRescueHelpReason::localConfigUnknown);
}

bool LocalRescueHelpActions::openPath(const QString &path)
{
    return openPathWithSystem(path);
}

bool LocalRescueHelpActions::copyText(const QString &text)
{
    return clipboard().setText(text);
}

void LocalRescueHelpActions::notify(const QString &text, qint64 durationMs)
{
    globalState().showNotifier(text, std::nullopt, false, durationMs);
}

void LocalRescueHelpActions::startRecoveryDownload()
{
    QCoro::Task<void> opening = openRecoveryDownload();
}

LocalRescueHelpActions &localRescueHelpActions()
{
    static LocalRescueHelpActions real;
    return installedLocalRescueHelpActions().currentOr(real);
}

LocalRescueHelpModel::LocalRescueHelpModel(QObject *parent) : QObject(parent)
{
    rebuild();
}

QString LocalRescueHelpModel::kind() const
{
    return memberNameText(m_kind);
}

void LocalRescueHelpModel::setKind(const QString &kind)
{
    m_kind = localRescueHelpReasonNamed(kind);
    rebuild();
}

void LocalRescueHelpModel::setInstallDir(const QString &dir)
{
    m_installDir = dir;
    rebuild();
}

void LocalRescueHelpModel::setDataDir(const QString &dir)
{
    m_dataDir = dir;
    rebuild();
}

void LocalRescueHelpModel::rebuild()
{
    m_content = localRescueHelpContent(m_kind, m_installDir, m_dataDir);
    emit changed();
}

void LocalRescueHelpModel::openInstallDir()
{
    if (m_content.folderButtons && m_content.installDirKnown)
        (void)localRescueHelpActions().openPath(m_installDir);
}

void LocalRescueHelpModel::openDataDir()
{
    if (m_content.folderButtons && m_content.dataDirKnown)
        (void)localRescueHelpActions().openPath(m_dataDir);
}

void LocalRescueHelpModel::copyDataDir()
{
    if (!m_content.folderButtons || !m_content.dataDirKnown)
        return;
    LocalRescueHelpActions &actions = localRescueHelpActions();
    try {
        if (!actions.copyText(m_dataDir))
            throw std::runtime_error("the clipboard did not take the text");
        actions.notify(QStringLiteral("已复制数据目录路径"), kRescueCopiedNoticeMs);
    } catch (...) {
        appLog(QStringLiteral("[local-rescue-help] copy data dir path failed: ") +
                   exceptionText(std::current_exception()) + QLatin1Char('\n'),
               LogLevel::warning);
        actions.notify(QStringLiteral("复制失败,请手动选中上方路径复制"), kRescueCopyFailedNoticeMs);
    }
}

void LocalRescueHelpModel::startRedownload()
{
    if (m_content.redownload)
        localRescueHelpActions().startRecoveryDownload();
}

QCoro::Task<void> showLocalRescueHelpDialog(StartupTroubleshootData data)
{
    OneShot<bool> closed;
    globalState().showAppDialog(QStringLiteral("LocalRescueHelpDialog"),
                                {{QStringLiteral("kind"), memberNameText(data.kind)},
                                 {QStringLiteral("installDir"), data.installDirectory},
                                 {QStringLiteral("dataDir"), data.dataDirectory}},
                                [closed](std::optional<QVariant>) mutable { closed.complete(true); });
    co_await closed;
}

} // namespace bw
