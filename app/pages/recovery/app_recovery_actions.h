#pragma once

// The recovery dialog's and the proxies cards' actions as the running app
// has them: the app controller's staged exit and forced apply (once the
// controller exists), the relauncher's restart, the website's account page
// until the support chat is built, the install folder through the system's
// opener, the clipboard and the app's notices.

#include "pages/recovery/recovery_dialog_actions.h"

#include <functional>

namespace bw {

class AppControllerRuntime;

class AppRecoveryDialogActions final : public RecoveryDialogActions
{
public:
    // The app controller, or none before it is made and after it is gone.
    using RuntimeSource = std::function<AppControllerRuntime *()>;

    explicit AppRecoveryDialogActions(RuntimeSource runtime);

    QCoro::Task<void> exitApp() override;
    QCoro::Task<void> relaunchApp() override;
    QCoro::Task<void> contactSupportOrWebsite() override;
    // Throws when the folder is not known or could not be handed to the
    // opener; the dialog then says so.
    QCoro::Task<void> openInstallDirectory() override;
    void copyToClipboard(const QString &text) override;
    void showNotice(const QString &text, qint64 durationMs) override;
    QCoro::Task<std::optional<ConfigApplyReceipt>> applyProfileForced() override;

private:
    RuntimeSource m_runtime;
};

} // namespace bw
