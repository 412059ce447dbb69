/*
 * Turns a block reason into texts and buttons, shows them as a dialog and carries out the button
 * chosen. An action travels to QML as a name and comes back as the dialog's answer, where it is
 * compared with the same names. The opener is a coroutine that acts only after the answer has
 * arrived. Opening the shop and the core recovery dialog goes through replaceable hooks, whose
 * defaults are defined here.
 */
#include "shell/account_blocked_dialog.h"

#include "models/state/page_feedback.h"
#include "core/recovery_link.h"
#include "models/records/app_log.h"
#include "models/values/enum_support.h"
#include "platform/one_shot.h"
#include "platform/placeholder.h"
#include "shell/open_external_url.h"
#include "shell/startup_failure_report.h"

#include <QPointer>
#include <QVariantList>

namespace bw {
namespace {

QString actionName(AccountBlockedAction action)
{
    // There is no default label, so a compiler can warn when a new action is not handled. close
    // leaves the switch and shares the final return.
    switch (action) {
    case AccountBlockedAction::openAccountPage:
        return QStringLiteral("openAccountPage");
    case AccountBlockedAction::openShop:
        return QStringLiteral("openShop");
    case AccountBlockedAction::close:
        break;
    }
    return QStringLiteral("close");
}

} // namespace

AccountBlockedCopy accountBlockedCopy(BlockReason reason)
{
    // disabled takes the texts after the switch, which gives the function a return value on every
    // path.
    switch (reason) {
    case BlockReason::trialExpired:
        return {QStringLiteral("试用已结束"), QStringLiteral("免费试用线路已停用，购买套餐即可解锁全部线路。"),
                QStringLiteral("立即购买")};
    case BlockReason::planExpired:
        return {QStringLiteral("套餐已到期"), QStringLiteral("套餐已到期，请续费后继续使用。"),
                QStringLiteral("立即续费")};
    case BlockReason::trafficExhausted:
        return {QStringLiteral("本月流量已用完"),
                QStringLiteral("当前套餐流量已用完，升级套餐即可立即解除限制；或等待下个流量周期自动重置。"),
                QStringLiteral("查看套餐")};
    case BlockReason::disabled:
        break;
    }
    return {QStringLiteral("账户已停用"),
            QStringLiteral("当前账户暂时无法使用客户端服务。如需处理，请前往官网查看账户状态或联系客服。"),
            QStringLiteral("前往官网")};
}

AccountBlockedDialog buildAccountBlockedDialog(BlockReason reason)
{
    AccountBlockedDialog dialog;
    dialog.reason = reason;
    dialog.copy = accountBlockedCopy(reason);
    // disabled is the one reason that offers no purchase: its buttons close the dialog or open the
    // account page. The others lead to the web page or the shop; planExpired, for example, gets
    // the text button "在网页购买" and the filled "立即续费".
    if (reason == BlockReason::disabled) {
        dialog.buttons = {{QStringLiteral("稍后"), false, AccountBlockedAction::close},
                          {dialog.copy.primaryLabel, true, AccountBlockedAction::openAccountPage}};
    } else {
        dialog.buttons = {{QStringLiteral("在网页购买"), false, AccountBlockedAction::openAccountPage},
                          {dialog.copy.primaryLabel, true, AccountBlockedAction::openShop}};
    }
    return dialog;
}

QVariantMap accountBlockedDialogProperties(const AccountBlockedDialog &dialog)
{
    QVariantList buttons;
    for (const AccountBlockedButton &b : dialog.buttons)
        buttons.append(QVariantMap{{QStringLiteral("label"), b.label},
                                   {QStringLiteral("filled"), b.filled},
                                   {QStringLiteral("action"), actionName(b.action)}});
    return {{QStringLiteral("title"), dialog.copy.title},
            {QStringLiteral("text"), dialog.copy.message},
            {QStringLiteral("buttons"), buttons}};
}

QCoro::Task<void> DialogOpenerHooks::openShopPage(QObject *)
{
    placeholderReached(QStringLiteral("shop.openPage"));
    (void)co_await openExternalUrlOrCopy(accountPageUrl());
}

void DialogOpenerHooks::markRecoveryDialogShown()
{
    recoveryLink().setRecoverySurfaced(true);
}

QCoro::Task<void> DialogOpenerHooks::openCoreRecoveryDialog(QObject *)
{
    placeholderReached(QStringLiteral("recovery.openDialog"));
    appLog(QStringLiteral("[dialog] core recovery dialog not attached"), LogLevel::warning);
    // Nothing is awaited here, but co_return makes the function a coroutine, so the caller gets a
    // task that is already finished and continues.
    co_return;
}

DialogOpenerHooks &dialogOpenerHooks()
{
    // The fallback lives until the program ends, so the reference stays valid. The installed hooks
    // are looked up on each call, which lets a later installation take effect.
    static DialogOpenerHooks defaults;
    return installedDialogOpenerHooks().currentOr(defaults);
}

QCoro::Task<void> showAccountBlockedDialog(QObject *context, BlockReason reason)
{
    const QPointer<QObject> page(context);
    // Once the page is destroyed, the QPointer is null just as if no page had been given. This
    // flag keeps the cases apart: without a page the shop still opens, with a null context, while
    // a destroyed page opens nothing.
    const bool hadPage = context != nullptr;
    const AccountBlockedDialog dialog = buildAccountBlockedDialog(reason);
    // Turns the dialog's callback into something to await. The lambda completes its own copy,
    // which has to share state with the one awaited below.
    OneShot<std::optional<QVariant>> closed;
    pageFeedback().showAppDialog(QStringLiteral("AccountBlockedDialog"), accountBlockedDialogProperties(dialog),
                                 [closed](std::optional<QVariant> answer) mutable { closed.complete(answer); });
    const std::optional<QVariant> answer = co_await closed;
    // A dismissal becomes an empty string, which matches neither action name and so ends like
    // "close", with nothing opened.
    const QString chosen = answer ? answer->toString() : QString();
    if (chosen == actionName(AccountBlockedAction::openAccountPage)) {
        co_await openExternalUrlOrCopy(accountPageUrl());
    } else if (chosen == actionName(AccountBlockedAction::openShop)) {
        // The shop opens over the page that asked; a page already gone opens nothing.
        if (!hadPage || !page.isNull())
            co_await dialogOpenerHooks().openShopPage(page.data());
    }
    co_return;
}

QCoro::Task<void> showCoreRecoveryDialog(QObject *context)
{
    DialogOpenerHooks &hooks = dialogOpenerHooks();
    // The mark comes before the await, so it is already set while the dialog is open. Both steps
    // use the hooks fetched above, even if others are installed in the meantime.
    hooks.markRecoveryDialogShown();
    co_await hooks.openCoreRecoveryDialog(context);
}

} // namespace bw
