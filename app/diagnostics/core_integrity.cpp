#include "diagnostics/core_integrity.h"

#include "core/core_executable.h"
#include "diagnostics/diagnostics_neighbours.h"
#include "diagnostics/security_software.h"
#include "models/records/app_log.h"
#include "models/records/app_exception.h"

#include <QDir>
#include <QFileInfo>

namespace bw {

CorePresence resolveCorePresence(const QString &corePath, bool allowLegacy, const QString &legacyName)
{
    if (QFileInfo(corePath).isFile())
        return CorePresence::ok;
    if (!allowLegacy || legacyName.isEmpty())
        return CorePresence::allMissing;
    const QString legacy = QFileInfo(corePath).absoluteDir().filePath(legacyName);
    return QFileInfo(legacy).isFile() ? CorePresence::brandedMissingLegacyPresent : CorePresence::allMissing;
}

CorePresence detectCorePresence()
{
    try {
        return resolveCorePresence(coreExecutablePath(), false, QString());
    } catch (...) {
        appLog(QStringLiteral("[core-presence] detectCorePresence threw ") + exceptionText(std::current_exception()) +
                   QStringLiteral(" (fail-open → ok)\n"),
               LogLevel::warning);
        return CorePresence::ok;
    }
}

MissingCoreTexts describeMissingCore(const QStringList &securityNames, bool allMissing, const QString &coreName,
                                     bool helperMissing, const QString &helperName)
{
    if (allMissing && !securityNames.isEmpty())
        return {QStringLiteral("查看解决办法"), true,
                QStringLiteral("安装目录中未找到 ") + coreName + QStringLiteral("。检测到 ") +
                    securityNames.join(QStringLiteral("、")) + QStringLiteral("，核心程序很可能被它们隔离了。"),
                QStringLiteral("请先把本应用设为信任、从隔离区恢复核心，再重启；若核心已被删除且无法恢复，请重新下载安装。"),
                QStringLiteral("核心程序可能被安全软件隔离")};
    if (!allMissing)
        return {QStringLiteral("前往下载"), false,
                QStringLiteral("安装目录中未找到 ") + helperName + QStringLiteral("。普通模式仍可使用，但 TUN 模式将无法启动。"),
                QStringLiteral("可能被安全软件隔离。请把安装目录加入白名单后重新安装应用。"),
                QStringLiteral("增强模式（TUN）服务缺失")};
    if (!helperMissing)
        return {QStringLiteral("前往下载"), false,
                QStringLiteral("安装目录中未找到 ") + coreName + QStringLiteral("。该应用无法建立连接。"),
                QStringLiteral("可能被安全软件隔离。请把安装目录加入白名单后重新安装应用。"), QStringLiteral("核心组件缺失")};
    return {QStringLiteral("前往下载"), false,
            QStringLiteral("安装目录中未找到 ") + coreName + QStringLiteral(" 与 ") + helperName +
                QStringLiteral("。该应用无法连接，TUN 模式也无法启用。"),
            QStringLiteral("可能被安全软件隔离或安装损坏。请把安装目录加入白名单后重新安装应用。"),
            QStringLiteral("核心组件与增强模式服务均缺失")};
}

std::optional<DiagnosticFinding> evaluateCoreIntegrity(const QStringList &securityNames, const QString &coreName,
                                                       bool helperMissing, const QString &helperName,
                                                       CorePresence presence)
{
    DiagnosticFinding f;
    f.id = QStringLiteral("env_core_integrity");
    if (presence == CorePresence::ok && !helperMissing)
        return std::nullopt;
    if (presence == CorePresence::brandedMissingLegacyPresent && !helperMissing) {
        f.status = DiagnosticStatus::passed;
        f.severity = BlockerSeverity::info;
        f.title = QStringLiteral("核心安装不完整");
        f.detail = QStringLiteral("未找到品牌核心 ") + coreName +
                   QStringLiteral("，目录中存在可兼容的旧版核心作为后备，通常不影响使用。建议重新安装应用以补全；若曾被安全软件清理，请把安装目录设为信任。");
        f.suggestion = QStringLiteral("建议重新安装应用以恢复完整核心；若安装目录曾被安全软件清理，请把它设为信任后再安装。");
        return f;
    }
    f.status = DiagnosticStatus::failed;
    f.severity = BlockerSeverity::critical;
    if (presence == CorePresence::brandedMissingLegacyPresent) {
        f.title = QStringLiteral("核心不完整，增强模式（TUN）服务缺失");
        f.detail = QStringLiteral("未找到品牌核心 ") + coreName +
                   QStringLiteral("(正使用旧版核心作为后备，普通模式通常可用),且未找到 ") + helperName +
                   QStringLiteral("，TUN 模式无法启动。");
        f.suggestion = QStringLiteral("建议重新安装应用以恢复完整核心与增强模式服务；若安装目录曾被安全软件清理，请设为信任后再安装。");
        f.actionLabel = QStringLiteral("前往下载");
        f.action = {&openRecoveryDownload};
        return f;
    }
    const MissingCoreTexts texts =
        describeMissingCore(securityNames, presence == CorePresence::allMissing, coreName, helperMissing, helperName);
    f.title = texts.title;
    f.detail = texts.detail;
    f.suggestion = texts.advice;
    f.actionLabel = texts.actionLabel;
    f.action = {texts.opensTroubleScreen ? &openCoreRescueDialog : &openRecoveryDownload};
    return f;
}

void openCoreRescueDialog() { diagnosticsNeighbours().openCoreTroubleScreen(); }

void openRecoveryDownload() { diagnosticsNeighbours().openRecoveryDownload(); }

QCoro::Task<std::optional<DiagnosticFinding>> coreIntegrityFinding()
{
    const CorePresence presence = detectCorePresence();
    if (presence == CorePresence::ok)
        co_return std::nullopt;
    const SecuritySoftwareDetection detection = co_await detectSecuritySoftware();
    co_return evaluateCoreIntegrity(detection.productNames, kCoreExecutableName, false, kHelperServiceName, presence);
}

} // namespace bw
