#pragma once

// What a tap on the connect button leads to besides the button itself: the
// notices of a settled start, the blocked-account dialog with its copies and
// buttons, and the neighbours the tap reaches (the account gate, the recovery
// dialog, the recovery's failed-start hand-off).

#include "models/records/enums_account.h"
#include "models/records/enums_core_process.h"
#include "models/records/network_props.h"
#include "platform/replaceable.h"
#include "shell/startup_failure_report.h"

#include <QList>
#include <QString>

#include <optional>

namespace bw {

// The settle waits this long after a tap; a second tap within it replaces
// the pending settle.
inline constexpr qint64 kHeroSettleDebounceMs = 300;

// The notice a start raises when it was not accepted; none for the rest.
std::optional<QString> heroStartNotice(StartRequestOutcome result);
// A settle that threw, on a start.
QString heroThrowNotice();

NetworkProps withSystemProxyOn(const NetworkProps &props);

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

// The dialog a blocked start opens: the copy of the reason and two buttons,
// the text button first. Every button closes the dialog before its action.
struct AccountBlockedDialog
{
    BlockReason reason = BlockReason::disabled;
    AccountBlockedCopy copy;
    QList<AccountBlockedButton> buttons;
};
AccountBlockedDialog buildAccountBlockedDialog(BlockReason reason);

// What the hero reaches outside the page. The defaults ask the app
// controller's neighbours and the recovery link, and log where no screen is
// attached yet.
class HeroNeighbours
{
public:
    virtual ~HeroNeighbours() = default;
    virtual std::optional<BlockReason> accountUnavailableReason() const;
    virtual void showCoreRecoveryDialog();
    virtual void showAccountBlockedDialog(BlockReason reason);
    virtual void markStartupFailed(StartupFailureReason reason);
    // A notice for a short while (the app's notifier).
    virtual void showNotice(const QString &text);
};
inline Replaceable<HeroNeighbours *> &installedHeroNeighbours() { return processWideSlot<HeroNeighbours *>(); }
HeroNeighbours &heroNeighbours();

} // namespace bw
