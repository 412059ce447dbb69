#include "rules/chain_injection.h"

#include "models/records/app_log.h"
#include "platform/preferences.h"

namespace bw {

std::optional<QString> chainInjectionFailureMessage(bool enabled, const std::function<bool()> &hasFallbackConfig)
{
    if (!enabled)
        return std::nullopt;
    if (hasFallbackConfig && hasFallbackConfig())
        return QStringLiteral("自定义出口本次未能注入,已保留上一份配置(避免流量静默改走共享节点)。若持续如此,请先在设置里关掉「链式代理」再刷新订阅");
    appLog(QStringLiteral("[ProxyChainInjector] 自定义出口未能注入,且盘上没有可回退的配置 → 放行普通订阅(本次链式出口不生效;失效 "
                          "profile 会由后续自愈重建)"),
           LogLevel::warning);
    return std::nullopt;
}

void saveSnifferRemoteEnabled(bool enabled)
{
    (void)preferences().setBool(QString::fromLatin1(kSnifferRemoteEnabledKey), enabled);
}

void saveSnifferOverrideDestination(bool enabled)
{
    (void)preferences().setBool(QString::fromLatin1(kSnifferOverrideDestinationKey), enabled);
}

} // namespace bw
