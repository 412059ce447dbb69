#pragma once

// The account-unavailable dialog: one table of texts per reason, the two
// buttons each reason offers, and its opener. The connect button, the login
// notices and the start-up notices all open this one dialog.

#include "models/records/enums_account.h"
#include "platform/replaceable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

namespace bw {

struct AccountBlockedCopy
{
    QString title;
    QString message;
    QString primaryLabel;
    bool operator==(const AccountBlockedCopy &) const = default;
};
AccountBlockedCopy accountBlockedCopy(BlockReason reason);

enum class AccountBlockedAction { close, openAccountPage, openShop };

struct AccountBlockedButton
{
    QString label;
    // A filled button; otherwise a text button.
    bool filled = false;
    AccountBlockedAction action = AccountBlockedAction::close;
    bool operator==(const AccountBlockedButton &) const = default;
};

// The dialog a blocked account opens: the copy of the reason and two buttons,
// the text button first. Every button closes the dialog before its action.
struct AccountBlockedDialog
{
    BlockReason reason = BlockReason::disabled;
    AccountBlockedCopy copy;
    QList<AccountBlockedButton> buttons;
};
AccountBlockedDialog buildAccountBlockedDialog(BlockReason reason);

// The properties of the dialog's QML document ("AccountBlockedDialog"): title,
// text and buttons (each a map of label, filled and action, the action's name).
QVariantMap accountBlockedDialogProperties(const AccountBlockedDialog &dialog);

// What the two dialog openers reach beyond their dialogs. The shop and the
// owner of the recovery manager install their own. Until the shop is built
// its page is the website's account page, through the browser; the recovery
// is marked through the recovery link; without an installed recovery dialog
// the open is only logged. Each stand-in marks its seam ("shop.openPage",
// "recovery.openDialog") as reached without an owner.
class DialogOpenerHooks
{
public:
    virtual ~DialogOpenerHooks() = default;
    // Completes when the page was handed over.
    virtual QCoro::Task<void> openShopPage(QObject *context);
    // The recovery manager's flag that its dialog was shown.
    virtual void markRecoveryDialogShown();
    // Completes when the dialog has closed.
    virtual QCoro::Task<void> openCoreRecoveryDialog(QObject *context);
};
inline Replaceable<DialogOpenerHooks *> &installedDialogOpenerHooks()
{
    return processWideSlot<DialogOpenerHooks *>();
}
DialogOpenerHooks &dialogOpenerHooks();

// Opens the account-unavailable dialog with the reason's texts and runs the
// button's action after it closed; completes then. A dismissal only closes.
QCoro::Task<void> showAccountBlockedDialog(QObject *context, BlockReason reason);

// Marks the recovery dialog shown, then opens it; completes when it closed.
QCoro::Task<void> showCoreRecoveryDialog(QObject *context);

} // namespace bw
