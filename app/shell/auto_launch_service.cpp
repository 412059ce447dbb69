/*
 * Asks the host over a method channel whether launch at login is on, or tells it to change that.
 * Each call looks up the messenger anew, waits for the answer within the shared time limit and
 * turns a missing messenger or a failed reply into a plain value: none from the query, false from
 * the change.
 */
#include "shell/auto_launch_service.h"

#include "models/records/app_log.h"
#include "platform/channel_call.h"
#include "shell/host_link.h"

#include <QVariantMap>

namespace bw {

QCoro::Task<std::optional<bool>> AutoLaunchService::isEnabled()
{
    MethodMessenger *messenger = installedHostMessenger().current();
    if (!messenger)
        co_return std::nullopt;
    const std::optional<MethodReply> reply =
        co_await callChannel(*messenger, QString::fromLatin1(kLaunchAtStartupChannel),
                             QStringLiteral("launchAtStartupIsEnabled"), QVariant(), kAutoLaunchCallTimeoutMs);
    // The type is checked because toBool would turn an empty or unrelated value into false, and
    // the caller would take that for "switched off".
    if (!reply || reply->kind != MethodReply::Kind::success || reply->value.typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return reply->value.toBool();
}

QCoro::Task<bool> AutoLaunchService::setEnabled(bool enabled)
{
    MethodMessenger *messenger = installedHostMessenger().current();
    if (!messenger)
        co_return false;
    const std::optional<MethodReply> reply = co_await callChannel(
        *messenger, QString::fromLatin1(kLaunchAtStartupChannel), QStringLiteral("launchAtStartupSetEnabled"),
        QVariantMap{{QStringLiteral("setEnabledValue"), enabled}}, kAutoLaunchCallTimeoutMs);
    // Only the kind of reply counts here; a value sent along with it is ignored.
    const bool ok = reply && reply->kind == MethodReply::Kind::success;
    if (!ok)
        appLog(QStringLiteral("[auto-launch] setEnabled(") + (enabled ? QStringLiteral("true") : QStringLiteral("false"))
                   + QStringLiteral(") got no answer from the host"),
               LogLevel::warning);
    co_return ok;
}

AutoLaunchService &autoLaunchService()
{
    static AutoLaunchService service;
    return installedAutoLaunchService().currentOr(service);
}

} // namespace bw
