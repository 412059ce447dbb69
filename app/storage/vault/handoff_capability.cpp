#include "storage/vault/handoff_capability.h"

#include "models/records/app_log.h"
#include "storage/vault/handoff_store.h"

namespace bw {

void disableHandoff(HandoffStore &store, const QString &reason)
{
    if (!store.setHandoffDisabled())
        return;
    appLog(QStringLiteral("[handoff] disabled reason=") + reason + QStringLiteral(" session=") + store.runId() +
               QStringLiteral(" gen=") + QString::number(store.descriptorCounter()) +
               QStringLiteral(" —— 本进程余下 apply 走 legacy(App 重启后最多再探测一次)"),
           LogLevel::warning);
}

bool isHandoffCapableFor(const HandoffStore &store, std::optional<qint64> connection)
{
    return store.handoffState() == HandoffState::capable &&
           store.capableFormat() == QString::fromLatin1(kHandoffPackFormat) && store.capableToken() && connection &&
           *store.capableToken() == *connection;
}

bool coreDeclaredHandoffFor(const HandoffStore &store, std::optional<qint64> connection)
{
    const std::optional<CoreCapabilities> &caps = store.coreCapabilities();
    return caps && caps->handoffVersions.contains(kHandoffProtocolVersion) && connection &&
           *connection == caps->connectionGeneration;
}

bool isHandoffEstablishedFor(const HandoffStore &store, std::optional<qint64> connection)
{
    return isHandoffCapableFor(store, connection) || handoffRoutingStatus(store, connection).probed;
}

DesktopHandoffRouting handoffRoutingStatus(const HandoffStore &store, std::optional<qint64> connection)
{
    auto compat = [](const char *text) { return DesktopHandoffRouting{false, QString::fromUtf8(text)}; };
    if (isHandoffCapableFor(store, connection))
        return {false, std::nullopt};
    if (store.handoffState() == HandoffState::disabled)
        return compat("本次会话已回退到兼容通道(加密交接失败过一次,配置改走明文文件)");
    const std::optional<CoreCapabilities> &caps = store.coreCapabilities();
    if (!caps)
        return compat("当前内核未声明加密交接能力,配置走兼容通道");
    if (!caps->handoffVersions.contains(kHandoffProtocolVersion))
        return compat("当前内核声明的交接版本本客户端不认识,配置走兼容通道");
    if (!connection || *connection != caps->connectionGeneration)
        return compat("内核连接已换代,能力需要重新探测,本次走兼容通道");
    return {true, std::nullopt};
}

} // namespace bw
