/*
 * Decides whether to offer the authorisation prompt, runs it and records what came of it.
 * maybeShowPermissionWizard is the way in: it rules out a second wizard and a bad install
 * location, then wizardAfterLocation checks authorisation, the stored seen state, other dialogs
 * and the page, in that order, and showPermissionWizard asks and authorises. The dialog, the
 * authorisation and the notices are reached through PermissionWizardHooks. Two preference keys
 * carry the answer across launches, and a process-wide flag marks the time a dialog is up.
 */
#include "system_proxy/permission_wizard.h"

#include "models/state/page_feedback.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "models/values/enum_text.h"

namespace bw {
namespace {

constexpr int kWizardNoticeMs = 3000;

QCoro::Task<std::optional<priv::WizardChoice>> askFirstUseChoice()
{
    // The dialog host answers through a callback, so the coroutine waits on this one-shot. The
    // callback completes its own captured copy, so copies have to share one result.
    OneShot<std::optional<priv::WizardChoice>> answer;
    pageFeedback().showAppDialog(QStringLiteral("TunFirstUsePrompt"), {},
                                 [answer](std::optional<QVariant> result) mutable {
                                     (void)answer.complete(wizardChoiceFromAnswer(result));
                                 });
    co_return co_await answer;
}

} // namespace

bool readWizardSeen()
{
    try {
        return preferences().getBool(QString::fromLatin1(kPermissionWizardSeenKey)).value_or(false);
    } catch (...) {
        return true;
    }
}

std::optional<MacosPermissionWizardSeenReason> readWizardSeenReason()
{
    try {
        const std::optional<QString> stored = preferences().getString(QString::fromLatin1(kPermissionWizardSeenReasonKey));
        if (!stored)
            return std::nullopt;
        // A name that matches no member gives none, and wizardAfterLocation then falls back to the
        // plain seen flag.
        return memberByName<MacosPermissionWizardSeenReason>(stored->toStdString());
    } catch (...) {
        return std::nullopt;
    }
}

void markWizardSeen(MacosPermissionWizardSeenReason reason)
{
    try {
        Preferences &prefs = preferences();
        // The && stops at a refused reason and leaves the flag unwritten. With the reason kept and
        // the flag refused, later unforced runs are still held back, since wizardAfterLocation
        // looks at the reason first.
        const bool kept = prefs.setString(QString::fromLatin1(kPermissionWizardSeenReasonKey), memberNameText(reason)) &&
                          prefs.setBool(QString::fromLatin1(kPermissionWizardSeenKey), true);
        if (!kept)
            warn(QStringLiteral("[macos_permission_wizard] markSeen failed: prefs flush returned false"));
    } catch (...) {
        warn(QStringLiteral("[macos_permission_wizard] markSeen failed: ") + exceptionText(std::current_exception()));
    }
}

bool &permissionWizardShowing()
{
    static bool showing = false;
    return showing;
}

bool isAnotherModalShown()
{
    try {
        return globalState().openModalDialogCount() > 0;
    } catch (...) {
        // A count that cannot be read does not hold the wizard back; the hasContext check still
        // follows in wizardAfterLocation.
        return false;
    }
}

std::optional<priv::WizardChoice> wizardChoiceFromAnswer(const std::optional<QVariant> &answer)
{
    // The type is tested first because QVariant converts other types to text: a number 1 would
    // come through as "1" instead of being turned down here.
    if (!answer || answer->typeId() != QMetaType::QString)
        return std::nullopt;
    return memberByName<priv::WizardChoice>(answer->toString().toStdString());
}

PermissionWizardHooks PermissionWizardHooks::real(ProviderContainer &container)
{
    // The bw:: prefix matters in these lambdas: a bare isCoreAuthorized would name the hook
    // member, not the free function. The container is captured by reference and has to outlive the
    // returned hooks.
    PermissionWizardHooks hooks;
    hooks.resolveBadLocation = [] { return bw::resolveBadLocation(); };
    hooks.isCoreAuthorized = [] { return bw::isCoreAuthorized(); };
    hooks.authorizeCore = [] { return bw::authorizeCore(); };
    hooks.isAnotherModalShown = [] { return bw::isAnotherModalShown(); };
    hooks.hasContext = [] { return globalState().hasNavigatorContext(); };
    hooks.askChoice = &askFirstUseChoice;
    hooks.refreshIsAdmin = [&container] { return bw::refreshIsAdmin(container, true); };
    hooks.notice = [](const QString &text, int durationMs) {
        globalState().showNotifier(text, std::nullopt, false, durationMs);
    };
    return hooks;
}

// Asks, authorises, then checks again, and only that check decides success. Closing the prompt
// stores nothing, so it can be offered again, while skip is recorded and suppresses later unforced
// runs. An attempt that ends unauthorised is left unrecorded too and reported as cancelled.
QCoro::Task<PermissionWizardResult> showPermissionWizard(const PermissionWizardHooks &hooks)
{
    const std::optional<priv::WizardChoice> choice = co_await hooks.askChoice();
    if (!choice)
        co_return PermissionWizardResult::cancelled;
    if (*choice == priv::WizardChoice::skip) {
        markWizardSeen(MacosPermissionWizardSeenReason::skipped);
        co_return PermissionWizardResult::skipped;
    }
    // Used for the log line only. If authorizeCore throws but the core turns out to be authorised,
    // the outcome is still authorized.
    AuthorizeResult result = AuthorizeResult::error;
    try {
        result = co_await hooks.authorizeCore();
    } catch (...) {
        result = AuthorizeResult::error;
    }
    bool authorised = false;
    try {
        authorised = co_await hooks.isCoreAuthorized();
    } catch (...) {
        authorised = false;
    }
    if (authorised) {
        markWizardSeen(MacosPermissionWizardSeenReason::authorized);
        if (hooks.notice)
            hooks.notice(QStringLiteral("VPN 授权成功"), kWizardNoticeMs);
        co_return PermissionWizardResult::authorized;
    }
    warn(QStringLiteral("[macos_permission_wizard] authorize failed: code=") + memberNameText(result) +
         QStringLiteral(", checkIsAdmin=false"));
    if (hooks.notice)
        hooks.notice(QStringLiteral("授权未完成，启用 VPN 时会再次询问"), kWizardNoticeMs);
    co_return PermissionWizardResult::cancelled;
}

namespace {

// Steps from the authorisation check on; the caller refreshes the
// administrator state after any of them.
QCoro::Task<PermissionWizardResult> wizardAfterLocation(const PermissionWizardHooks &hooks, bool forced)
{
    const QString forcedText = boolText(forced);
    bool authorised = false;
    // Checked ahead of the seen state and even when forced, so a core authorised by another route
    // is marked seen without a dialog.
    try {
        authorised = co_await hooks.isCoreAuthorized();
    } catch (...) {
        authorised = false;
    }
    if (authorised) {
        markWizardSeen(MacosPermissionWizardSeenReason::authorized);
        info(QStringLiteral("[macos_permission_wizard] skip: already admin (markSeen=authorized, forced=") + forcedText +
             QStringLiteral(")"));
        co_return PermissionWizardResult::alreadyAuthorized;
    }
    // An unforced run stops at a stored reason, then at the bare flag. With no reason and the flag
    // true it ends as suppressedByGuard; the same store with forced=true goes on to the dialog
    // checks.
    if (!forced) {
        if (const std::optional<MacosPermissionWizardSeenReason> reason = readWizardSeenReason()) {
            info(QStringLiteral("[macos_permission_wizard] skip: reason=") + memberNameText(*reason) +
                 QStringLiteral(" (banner is the path)"));
            co_return PermissionWizardResult::suppressedByGuard;
        }
        if (readWizardSeen()) {
            info(QStringLiteral("[macos_permission_wizard] skip: legacy seen=true, reason unknown (banner is the path)"));
            co_return PermissionWizardResult::suppressedByGuard;
        }
    }
    // An unset modal hook counts as no modal, whereas an unset context hook below counts as no
    // page and blocks. Neither blocked outcome writes the seen state, so a later run may ask.
    if (hooks.isAnotherModalShown && hooks.isAnotherModalShown()) {
        info(QStringLiteral("[macos_permission_wizard] another modal on screen, defer to next launch (forced=") +
             forcedText + QStringLiteral(")"));
        co_return PermissionWizardResult::blocked;
    }
    if (!hooks.hasContext || !hooks.hasContext())
        co_return PermissionWizardResult::blocked;
    // The guard object clears this on return and on a throw. Awaiting the dialog flow here,
    // instead of returning its task, keeps the guard alive until that flow ends.
    permissionWizardShowing() = true;
    struct ClearShowing
    {
        ~ClearShowing() { permissionWizardShowing() = false; }
    } clearShowing;
    co_return co_await showPermissionWizard(hooks);
}

} // namespace

// Takes the hooks by value so that they live in the coroutine frame across each suspension; the
// inner coroutines hold references to this copy and are awaited here.
QCoro::Task<PermissionWizardResult> maybeShowPermissionWizard(PermissionWizardHooks hooks, bool forced)
{
    if (permissionWizardShowing())
        co_return PermissionWizardResult::blocked;
    try {
        if (co_await hooks.resolveBadLocation()) {
            info(QStringLiteral("[macos_permission_wizard] skip: bad install location (read-only DMG / translocation; "
                                "forced=") +
                 boolText(forced) + QStringLiteral(")"));
            co_return PermissionWizardResult::suppressedByGuard;
        }
    } catch (...) {
        // Only a positive answer from the location probe stops the wizard, a failing probe does
        // not. That early stop also leaves out the administrator refresh at the end.
        warn(QStringLiteral("[macos_permission_wizard] resolveBadLocation 异常，按健康处理(走原向导): ") +
             exceptionText(std::current_exception()) + QLatin1Char('\n'));
    }
    PermissionWizardResult outcome = PermissionWizardResult::cancelled;
    try {
        outcome = co_await wizardAfterLocation(hooks, forced);
    } catch (...) {
        warn(QStringLiteral("[macos_permission_wizard] maybeShow exception: ") +
             exceptionText(std::current_exception()));
        permissionWizardShowing() = false;
        outcome = PermissionWizardResult::cancelled;
    }
    // Runs after blocked and suppressed outcomes as well. Its failure is dropped so that it cannot
    // replace the outcome.
    if (hooks.refreshIsAdmin) {
        try {
            co_await hooks.refreshIsAdmin();
        } catch (...) {
        }
    }
    co_return outcome;
}

} // namespace bw
