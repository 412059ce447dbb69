/*
 * Builds the "host:port" text for the local address and the mixed port, follows both values for
 * changes and copies the text on request. Both constructors end in follow, which must run after
 * the container and notice are set, because it fills in a default notice and starts the listeners.
 * The address is computed anew from the container on each call, so nothing cached can go stale.
 */
#include "settings/lan_address_card.h"

#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/clipboard.h"
#include "shell/app_shell_host.h"

namespace bw {

std::optional<QString> lanAddressText(const std::optional<QString> &localIp, qint64 mixedPort)
{
    if (!localIp || localIp->isEmpty())
        return std::nullopt;
    // The brackets keep an IPv6 address's own colons apart from the one before the port: ::1 with
    // port 7890 gives [::1]:7890.
    const QString host = localIp->contains(u':') ? u'[' + *localIp + u']' : *localIp;
    return host + u':' + QString::number(mixedPort);
}

LanAddressCardModel::LanAddressCardModel(QObject *parent)
    : QObject(parent), m_container(installedRootContainer().current())
{
    follow();
}

LanAddressCardModel::LanAddressCardModel(ProviderContainer &container, Notice notice, QObject *parent)
    : QObject(parent), m_container(&container), m_notice(std::move(notice))
{
    follow();
}

void LanAddressCardModel::follow()
{
    if (!m_notice)
        m_notice = [](const QString &text, int durationMs) {
            globalState().showNotifier(text, std::nullopt, false, durationMs);
        };
    if (m_container == nullptr)
        return;
    m_subscriptions[0] = m_container->listen(
        localIpProvider, [this](const std::optional<QString> &, const std::optional<QString> &) { emit changed(); });
    m_subscriptions[1] =
        m_container->listen(patchClashConfigProvider, [this](const ClashConfig &before, const ClashConfig &after) {
            // The address depends on no other core setting, so other changes cause no redraw.
            if (before.mixedPort != after.mixedPort)
                emit changed();
        });
}

std::optional<QString> LanAddressCardModel::address() const
{
    if (m_container == nullptr)
        return std::nullopt;
    return lanAddressText(m_container->read(localIpProvider), m_container->read(patchClashConfigProvider).mixedPort);
}

QString LanAddressCardModel::line() const
{
    const std::optional<QString> ip =
        m_container != nullptr ? m_container->read(localIpProvider) : std::optional<QString>();
    // No value at all, which is also the case without a container, reads as still looking; an
    // empty text reads as looked and found nothing.
    if (!ip)
        return QStringLiteral("正在获取本机地址…");
    if (ip->isEmpty())
        return QStringLiteral("未检测到局域网连接，请确认本机已连接 Wi-Fi 或有线网络");
    // Dereferencing needs no test: the address is absent only for a missing container or a missing
    // or empty ip, and the returns above cover these.
    return *address();
}

void LanAddressCardModel::copyLanAddress(const QString &text)
{
    if (!clipboard().setText(text)) {
        appLog(QStringLiteral("[lan-access] 复制本机地址失败: the clipboard did not take the text"), LogLevel::warning);
        return;
    }
    if (m_notice)
        m_notice(QStringLiteral("本机地址已复制，可粘贴到其他设备的代理设置"), 2000);
}

void LanAddressCardModel::copy()
{
    if (const std::optional<QString> text = address())
        copyLanAddress(*text);
}

} // namespace bw
