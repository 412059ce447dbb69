#pragma once

// The recovery dialog as the running app opens it: one dialog state over the
// recovery manager and the process's diagnosis, drawn above every page by
// the app's dialog host ("CoreRecoveryDialogPopup") for as long as the state
// is open. The connect button and every other opener reach it through the
// dialog openers' hooks; the shop stays with the hooks' default.

#include "core/recovery_diagnosis.h"
#include "pages/recovery/core_recovery_dialog_state.h"
#include "platform/one_shot.h"
#include "shell/account_blocked_dialog.h"

#include <optional>

namespace bw {

class CoreRecoveryManager;
class ProviderContainer;

class RecoveryDialogOpener final : public DialogOpenerHooks
{
public:
    RecoveryDialogOpener(CoreRecoveryManager &manager, ProviderContainer &container);
    ~RecoveryDialogOpener() override;

    // Opens the dialog and completes once it closed; while it is open a
    // second call waits for the same dialog.
    QCoro::Task<void> openCoreRecoveryDialog(QObject *context) override;
    // The blocked-account dialog's shop button: the shop tab, over the
    // context's stack closed to its root.
    QCoro::Task<void> openShopPage(QObject *context) override;

    CoreRecoveryDialogState &state() { return m_state; }

private:
    ProviderContainer &m_container;
    RecoveryDiagnosis m_diagnosis;
    CoreRecoveryDialogState m_state;
    // Settles when the open dialog's state closes.
    std::optional<OneShot<bool>> m_closed;
};

} // namespace bw
