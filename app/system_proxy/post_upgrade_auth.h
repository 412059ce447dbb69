#pragma once

// After an update replaced the application but the core's set-uid bits did
// not survive, TUN would ask for the password at the worst moment (when the
// user switches the VPN on). This asks once, right after the upgrade, and
// never when the core is already authorised or the app runs from a place
// where authorising cannot help (a read-only disk image, translocation).

#include "models/records/enums_support.h"
#include "platform/state/provider_container.h"
#include "system_proxy/tun_authorization.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

using PostUpgradeChoice = priv::PostUpgradeChoice;

// What the prompt asks of the TUN authorisation and the window; real() goes
// to the core executable, the install-location probe and the dialog overlay.
struct PostUpgradeAuthSteps
{
    std::function<QCoro::Task<bool>()> isCoreAuthorized;
    std::function<QCoro::Task<bool>()> resolveBadLocation;
    std::function<QCoro::Task<AuthorizeResult>()> authorizeCore;
    // None when the dialog closed without a choice.
    std::function<QCoro::Task<std::optional<PostUpgradeChoice>>()> showDialog;
    std::function<QCoro::Task<void>(bool force)> refreshIsAdmin;
    static PostUpgradeAuthSteps real(ProviderContainer &container);
};

// The upgrade prompt, "TunPostUpgradePrompt", on the window's overlay.
QCoro::Task<std::optional<PostUpgradeChoice>> showTunPostUpgradePrompt();

// One at a time: a call while one runs does nothing. Never throws.
QCoro::Task<void> maybeShowPostUpgradeAuth(PostUpgradeAuthSteps steps);
QCoro::Task<void> runPostUpgradeAuthDialog(const PostUpgradeAuthSteps &steps);
// "授权未完成，启用 VPN 时会再次询问"; never fails.
void notifyAuthorizationPending();

} // namespace bw
