/*
 * Runs the post-upgrade authorisation prompt and reports how it went by notifier and log.
 * maybeShowPostUpgradeAuth takes the in-flight flag, passes over the dialog for an authorised core
 * or a bad location, and hands over to runPostUpgradeAuthDialog when the window can show one.
 * Success is judged by a fresh isCoreAuthorized call, not by what authorizeCore returned. A run
 * that gets past the flag ends by refreshing the administrator state, provided the window is
 * there.
 */
#include "system_proxy/post_upgrade_auth.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "models/values/enum_support.h"
#include "platform/one_shot.h"

namespace bw {

namespace {

bool g_inFlight = false;

// A C++ throw carries no trace; the line break stays so the line reads like
// the other exception lines.
QString withTrace(const QString &error)
{
    return error + QStringLiteral("\n(no stack trace)");
}

// An unset step and a throw both read as not authorised, which errs towards asking. Before the
// dialog that means it may be offered; after it, that the pending notice is shown.
QCoro::Task<bool> authorisedOrFalse(const PostUpgradeAuthSteps &steps)
{
    try {
        co_return steps.isCoreAuthorized ? co_await steps.isCoreAuthorized() : false;
    } catch (...) {
        co_return false;
    }
}

} // namespace

PostUpgradeAuthSteps PostUpgradeAuthSteps::real(ProviderContainer &container)
{
    // The steps share their names with free functions, so the bw:: prefix is what reaches the
    // functions. The container is held by reference and must outlive the steps.
    PostUpgradeAuthSteps steps;
    steps.isCoreAuthorized = [] { return bw::isCoreAuthorized(); };
    steps.resolveBadLocation = [] { return bw::resolveBadLocation(); };
    steps.authorizeCore = [] { return bw::authorizeCore(); };
    steps.showDialog = [] { return showTunPostUpgradePrompt(); };
    steps.refreshIsAdmin = [&container](bool force) { return bw::refreshIsAdmin(container, force); };
    return steps;
}

QCoro::Task<std::optional<PostUpgradeChoice>> showTunPostUpgradePrompt()
{
    OneShot<std::optional<PostUpgradeChoice>> answered;
    globalState().showAppDialog(QStringLiteral("TunPostUpgradePrompt"), {},
                                [answered](std::optional<QVariant> result) mutable {
                                    std::optional<PostUpgradeChoice> choice;
                                    // No result, or a value of another type, leaves the choice
                                    // empty. The one-shot is completed either way, as the awaiting
                                    // coroutine would otherwise never resume.
                                    if (result && result->typeId() == QMetaType::QString)
                                        choice = fromWireName<PostUpgradeChoice>(result->toString());
                                    answered.complete(choice);
                                });
    co_return co_await answered;
}

void notifyAuthorizationPending()
{
    // Also called from a catch block in maybeShowPostUpgradeAuth, where a throw would escape that
    // coroutine.
    try {
        globalState().showNotifier(QStringLiteral("授权未完成，启用 VPN 时会再次询问"));
    } catch (...) {
    }
}

QCoro::Task<void> runPostUpgradeAuthDialog(const PostUpgradeAuthSteps &steps)
{
    const std::optional<PostUpgradeChoice> choice = co_await steps.showDialog();
    // An empty optional compares unequal to authorize, so closing the dialog is handled like a
    // refusal.
    if (choice != PostUpgradeChoice::authorize) {
        notifyAuthorizationPending();
        co_return;
    }
    // Starts as error so that the log line below has a code even when authorizeCore throws.
    AuthorizeResult outcome = AuthorizeResult::error;
    try {
        outcome = co_await steps.authorizeCore();
    } catch (...) {
        appLog(QStringLiteral("[macos_post_upgrade_auth] authorizeCore threw: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    if (co_await authorisedOrFalse(steps)) {
        globalState().showNotifier(QStringLiteral("授权完成，TUN 模式已可用"));
        co_return;
    }
    appLog(QStringLiteral("[macos_post_upgrade_auth] authorize failed: code=") + toQString(memberName(outcome)) +
               QStringLiteral(", checkIsAdmin=false"),
           LogLevel::warning);
    notifyAuthorizationPending();
}

QCoro::Task<void> maybeShowPostUpgradeAuth(PostUpgradeAuthSteps steps)
{
    // Returns before Release exists, so a call that is turned away cannot clear the flag the
    // running one holds.
    if (g_inFlight)
        co_return;
    // Held from the first await on: two calls close together would both find
    // the core unauthorised and show two dialogs.
    g_inFlight = true;
    struct Release
    {
        ~Release() { g_inFlight = false; }
    } release;
    if (co_await authorisedOrFalse(steps)) {
        appLog(QStringLiteral("[macos_post_upgrade_auth] already admin, skipping dialog"));
    } else {
        try {
            bool bad = false;
            // The inner try keeps a failed probe apart from a failed dialog: after the first, bad
            // stays false and the flow goes on; after the second, the outer catch ends it with the
            // pending notice.
            try {
                bad = steps.resolveBadLocation ? co_await steps.resolveBadLocation() : false;
            } catch (...) {
                appLog(QStringLiteral("[macos_post_upgrade_auth] resolveBadLocation 异常，按健康处理(走原流程): ") +
                           withTrace(exceptionText(std::current_exception())),
                       LogLevel::warning);
            }
            if (bad) {
                appLog(QStringLiteral("[macos_post_upgrade_auth] skip: bad install location (read-only DMG / "
                                      "translocation)"));
            } else if (globalState().hasNavigatorContext()) {
                co_await runPostUpgradeAuthDialog(steps);
            } else {
                appLog(QStringLiteral("[macos_post_upgrade_auth] navigator unavailable, falling back to notifier"),
                       LogLevel::warning);
                notifyAuthorizationPending();
            }
        } catch (...) {
            appLog(QStringLiteral("[macos_post_upgrade_auth] show exception: ") +
                       withTrace(exceptionText(std::current_exception())),
                   LogLevel::warning);
            notifyAuthorizationPending();
        }
    }
    // Asked afresh, because the window may have gone while the dialog was awaited.
    if (globalState().hasNavigatorContext() && steps.refreshIsAdmin) {
        try {
            co_await steps.refreshIsAdmin(true);
        } catch (...) {
        }
    }
}

} // namespace bw
