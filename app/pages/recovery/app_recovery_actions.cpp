/*
 * Carries out the recovery dialog's and the proxies cards' requests on the running app. The app
 * controller is looked up again on each exit or forced apply, so both have an answer while there
 * is none: the exit ends the event loop instead, the apply is ignored. The other requests go
 * straight to process-wide helpers and need no controller.
 */
#include "pages/recovery/app_recovery_actions.h"

#include "shell/start_gate_error.h"
#include "shell/support_chat.h"

#include "controller/app_controller_init.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "platform/clipboard.h"
#include "platform/placeholder.h"
#include "shell/app_relauncher.h"
#include "shell/open_external_url.h"
#include "shell/startup_failure_report.h"

#include <QCoreApplication>

#include <stdexcept>

namespace bw {

AppRecoveryDialogActions::AppRecoveryDialogActions(RuntimeSource runtime) : m_runtime(std::move(runtime)) {}

QCoro::Task<void> AppRecoveryDialogActions::exitApp()
{
    // An empty m_runtime and a source that returns null count alike: there is no controller to
    // stage the exit.
    if (AppControllerRuntime *runtime = m_runtime ? m_runtime() : nullptr) {
        co_await runtime->exitApp();
        co_return;
    }
    // Before the controller exists nothing of ours is set on the network.
    appLog(QStringLiteral("[recovery-dialog] exit before the app controller: ending the event loop"));
    QCoreApplication::exit(0);
}

QCoro::Task<void> AppRecoveryDialogActions::relaunchApp()
{
    co_await appRelauncher().restartApp();
}

QCoro::Task<void> AppRecoveryDialogActions::contactSupportOrWebsite()
{
    // The one support opener; should it throw, the website still answers.
    bool opened = false;
    // C++ allows no co_await inside a catch handler, so the handler only logs and the flag carries
    // the failure to the website fallback below.
    try {
        co_await openSupportChat(nullptr);
        opened = true;
    } catch (...) {
        appLog(QStringLiteral("[recovery-dialog] support chat failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    if (!opened)
        (void)co_await openExternalUrlOrCopy(supportWebsiteUrl());
}

QCoro::Task<void> AppRecoveryDialogActions::openInstallDirectory()
{
    const QString folder = installDirectoryOf(QCoreApplication::applicationFilePath());
    if (folder.isEmpty())
        throw std::runtime_error("the install folder is not known");
    if (!openPathWithSystem(folder)) {
        appLog(QStringLiteral("[install-dir] open failed for ") + folder + QStringLiteral(": the opener did not start"),
               LogLevel::warning);
        throw std::runtime_error("the install folder could not be opened");
    }
    // The body awaits nothing, so this co_return is what makes it a coroutine: the throws above
    // are kept in the task and reach the caller at its co_await, not at the call.
    co_return;
}

void AppRecoveryDialogActions::copyToClipboard(const QString &text)
{
    if (!clipboard().setText(text))
        appLog(QStringLiteral("[recovery-dialog] the clipboard did not take the text"), LogLevel::warning);
}

void AppRecoveryDialogActions::showNotice(const QString &text, qint64 durationMs)
{
    globalState().showNotifier(text, std::nullopt, false, durationMs);
}

QCoro::Task<std::optional<ConfigApplyReceipt>> AppRecoveryDialogActions::applyProfileForced()
{
    AppControllerRuntime *runtime = m_runtime ? m_runtime() : nullptr;
    if (runtime == nullptr) {
        appLog(QStringLiteral("[recovery-dialog] forced apply before the app controller: ignored"), LogLevel::warning);
        // The empty result tells the caller that nothing was applied;
        // ProxiesEmptyCardState::reload() logs it as "null".
        co_return std::nullopt;
    }
    ApplyProfileOptions options;
    options.force = true;
    co_return co_await runtime->controller().applyProfile(std::move(options));
}

} // namespace bw
