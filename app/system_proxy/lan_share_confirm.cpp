/*
 * Lets LAN sharing stay on only once the user has accepted the device quota notice. toggleAllowLan
 * runs when the switch is already on: a stored acknowledgement ends it at once, otherwise the
 * dialog's answer either stores one or puts the switch back.
 */
#include "system_proxy/lan_share_confirm.h"

#include "models/records/app_log.h"
#include "models/state/account_session.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"

namespace bw {

namespace {

void switchAllowLanOff(ProviderContainer &container)
{
    ClashConfig next = container.read(patchClashConfigProvider);
    // Already off means no write, so the provider is not set to an unchanged value.
    if (!next.allowLan)
        return;
    next.allowLan = false;
    container.set(patchClashConfigProvider, next);
}

} // namespace

bool readLanShareAcknowledged()
{
    return preferences().getBool(QString::fromLatin1(kLanShareAcknowledgedKey)).value_or(false);
}

std::optional<QString> setLanShareAcknowledged()
{
    if (preferences().setBool(QString::fromLatin1(kLanShareAcknowledgedKey), true))
        return std::nullopt;
    return QStringLiteral("prefs flush returned false");
}

QString lanShareQuotaLine(qint64 deviceLimit, qint64 deviceCount)
{
    const QString lead = QStringLiteral("请注意：每台通过本机接入的设备都会占用套餐设备额度。");
    // A limit of 3 with 2 devices gives both sentences; a limit of 0 gives the first alone.
    if (deviceLimit < 1)
        return lead;
    return lead + QStringLiteral("当前套餐支持 ") + QString::number(deviceLimit) + QStringLiteral(" 台，已登录 ") +
           QString::number(deviceCount) + QStringLiteral(" 台，超出后超额设备会被暂时限制。");
}

QCoro::Task<std::optional<bool>> askLanShareConfirmation(QString quotaLine)
{
    OneShot<std::optional<bool>> answered;
    globalState().showAppDialog(QStringLiteral("LanShareConfirmDialog"), {{QStringLiteral("quotaLine"), quotaLine}},
                                [answered](std::optional<QVariant> result) mutable {
                                    // A dialog closed without a bool result completes with none,
                                    // so the waiting coroutine still resumes.
                                    if (result && result->typeId() == QMetaType::Bool)
                                        answered.complete(result->toBool());
                                    else
                                        answered.complete(std::nullopt);
                                });
    co_return co_await answered;
}

QCoro::Task<bool> toggleAllowLan(QPointer<QObject> context, ProviderContainer &container, LanShareAsk ask)
{
    if (readLanShareAcknowledged())
        co_return true;
    if (context.isNull()) {
        switchAllowLanOff(container);
        appLog(QStringLiteral("[allow-lan] 确认弹窗时 context 未挂载,已回滚开关"));
        co_return false;
    }
    const std::optional<UserInfo> user = accountSession().currentUser();
    // Without a signed-in user the zero limit selects the short quota sentence.
    const QString quota = lanShareQuotaLine(user ? user->deviceLimit : 0, user ? user->deviceCount : 0);
    const std::optional<bool> confirmed =
        ask ? co_await ask(quota) : co_await askLanShareConfirmation(quota);
    // Both false and none fall through to switching off; only an explicit yes keeps sharing on.
    if (confirmed == true) {
        // A failed store is logged but does not undo the user's yes. Sharing stays on, and the
        // question returns while the stored value does not read as true.
        if (const std::optional<QString> error = setLanShareAcknowledged())
            appLog(QStringLiteral("[secure-storage] setLanShareAcknowledged persist failed: ") + *error,
                   LogLevel::warning);
        co_return true;
    }
    switchAllowLanOff(container);
    co_return false;
}

} // namespace bw
