/*
 * Supplies the diagnosis with log entries, the elevation flag, a note about an unreadable process
 * list and the reason for the compatible channel. The first two read the provider container at the
 * moment of the call, and nothing is kept here between calls.
 */
#include "diagnostics/diagnosis_inputs.h"

#include "models/state/app_state_providers.h"
#include "platform/state/provider_container.h"
#include "storage/vault/handoff_capability.h"
#include "system_proxy/settlement_flags.h"

namespace bw {

QList<Log> readCoreLogs(ProviderContainer &container) { return container.read(logsProvider).items(); }

bool readNeedsAdminFlag(ProviderContainer &container)
{
    return container.read(systemProxyNeedsElevationProvider);
}

std::optional<DiagnosticFinding> processEnumerationFinding(bool enumerated)
{
    if (enumerated)
        return std::nullopt;
    const QStringList names = {QStringLiteral("是否存在冲突的代理软件"), QStringLiteral("企业 VPN 客户端")};
    DiagnosticFinding f;
    f.id = QStringLiteral("process_enumeration");
    // Skipped, not failed: an unreadable list says nothing about whether conflicting software is
    // there.
    f.status = DiagnosticStatus::skipped;
    f.title = QStringLiteral("本机软件环境检测未完成");
    f.detail = QStringLiteral("无法读取当前运行的程序列表(可能被安全软件/EDR 拦住或系统繁忙),因此「") +
               names.join(QStringLiteral("、")) + QStringLiteral("」") +
               (names.size() <= 1 ? QStringLiteral("这一项") : QStringLiteral("这几项")) +
               QStringLiteral("本轮未能确认。这不代表一定没有,仅表示本次没查成;可稍后重试诊断。");
    return f;
}

std::optional<QString> compatModeReason(const HandoffStore &store, std::optional<qint64> connection)
{
    const DesktopHandoffRouting routing = handoffRoutingStatus(store, connection);
    // A reason that is present but empty counts as none, so a caller that gets a value can show it
    // as it stands.
    if (!routing.compat || routing.compat->isEmpty())
        return std::nullopt;
    return routing.compat;
}

} // namespace bw
