/*
 * Opens dialogs by name through the global state and turns their result callback into a value that
 * a coroutine can await, with arguments and answers passed as QVariant.
 */
#include "rules/user_rules/rule_dialog_openers.h"

#include "models/state/global_state.h"
#include "models/values/enum_support.h"
#include "platform/one_shot.h"
#include "rules/user_rules/user_rule_dialog.h"

namespace bw {

namespace {

QCoro::Task<std::optional<QVariant>> showDialog(QString name, QVariantMap properties)
{
    OneShot<std::optional<QVariant>> answer;
    // The callback completes its own copy of the one-shot, which shares its state with the one
    // awaited below. It is mutable because a captured copy would otherwise be const.
    globalState().showAppDialog(name, properties,
                                [answer](std::optional<QVariant> result) mutable { answer.complete(result); });
    co_return co_await answer;
}

} // namespace

QCoro::Task<std::optional<UserRule>> openUserRuleDialog(std::optional<UserRule> existing, UserRuleTarget defaultTarget,
                                                        std::optional<UserRuleMatch> initialMatch)
{
    // Enums travel by their wire names. No existing rule is sent as an invalid QVariant, and no
    // initial match as an empty string.
    const QVariantMap properties{
        {QStringLiteral("existing"), existing ? QVariant(userRuleToVariant(*existing)) : QVariant()},
        {QStringLiteral("defaultTarget"), toQString(wireName(defaultTarget))},
        {QStringLiteral("initialMatch"), initialMatch ? toQString(wireName(*initialMatch)) : QString()},
    };
    const std::optional<QVariant> answer = co_await showDialog(QStringLiteral("UserRuleDialog"), properties);
    if (!answer)
        co_return std::nullopt;
    co_return userRuleFromVariant(*answer);
}

QCoro::Task<std::optional<RejectIntent>> openQuickRuleWizard()
{
    const std::optional<QVariant> answer = co_await showDialog(QStringLiteral("QuickRuleWizard"), {});
    if (!answer)
        co_return std::nullopt;
    co_return fromWireName<RejectIntent>(answer->toString().toStdString());
}

} // namespace bw
