#pragma once

// The one-time TUN authorisation offered before the user needs it: once after
// the dashboard first shows, and again whenever the prompt card asks (forced).
// It never stacks on another dialog, never runs from a disk image or a
// translocated copy, and never asks a core that is already authorised. Every
// failure ends in an outcome; reading failures err towards not asking again.

#include "models/records/enums_support.h"
#include "models/records/enums_system_proxy.h"
#include "platform/state/provider_container.h"
#include "system_proxy/connect_button.h"
#include "system_proxy/tun_authorization.h"

#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr const char *kPermissionWizardSeenKey = "client_macos_permission_wizard_seen";
inline constexpr const char *kPermissionWizardSeenReasonKey = "client_macos_permission_wizard_seen_reason";

// A store that cannot be read counts as seen, so the wizard stays away.
bool readWizardSeen();
// The stored reason; anything unknown, missing or unreadable is none.
std::optional<MacosPermissionWizardSeenReason> readWizardSeenReason();
// The reason, then the seen flag; a refused write is only logged.
void markWizardSeen(MacosPermissionWizardSeenReason reason);

// Keeps two wizards from stacking, for the life of the process.
bool &permissionWizardShowing();

// A dialog of the window's dialog host is open.
bool isAnotherModalShown();

// The prompt's answer as the dialog host hands it back; none for a dismissal
// or anything it does not know.
std::optional<priv::WizardChoice> wizardChoiceFromAnswer(const std::optional<QVariant> &answer);

struct PermissionWizardHooks
{
    std::function<QCoro::Task<bool>()> resolveBadLocation;
    std::function<QCoro::Task<bool>()> isCoreAuthorized;
    std::function<QCoro::Task<AuthorizeResult>()> authorizeCore;
    std::function<bool()> isAnotherModalShown;
    // The page that asked is still there to show a dialog over.
    std::function<bool()> hasContext;
    // Shows the first-use prompt modally; none when it closed without a choice.
    std::function<QCoro::Task<std::optional<priv::WizardChoice>>()> askChoice;
    // The forced refresh of the cached administrator state.
    std::function<QCoro::Task<void>()> refreshIsAdmin;
    std::function<void(const QString &text, int durationMs)> notice;
    static PermissionWizardHooks real(ProviderContainer &container);
};

QCoro::Task<PermissionWizardResult> showPermissionWizard(const PermissionWizardHooks &hooks);
QCoro::Task<PermissionWizardResult> maybeShowPermissionWizard(PermissionWizardHooks hooks, bool forced);

} // namespace bw
