#include "shell/hot_key_binder.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_support.h"
#include "platform/crypto.h"
#include "shell/app_controller_actions.h"
#include "shell/window_controller.h"

#include <exception>
#include <vector>

namespace bw {
namespace {

// 128 random bits: an identifier no earlier round handed out.
QString freshIdentifier() { return QString::fromLatin1(crypto::randomBytes(16).toHex()); }

QString actionName(HotAction action) { return toQString(memberName(action)); }

QCoro::Task<void> registerOne(HotKeyRegistrar &registrar, HotKeyAction binding)
{
    const HotAction action = binding.action;
    HotKeyRegistration registration{.identifier = freshIdentifier(),
                                    .key = *binding.key,
                                    .modifiers = binding.modifiers,
                                    .scope = HotKeyScope::system,
                                    .onKeyDown = [action] { runHotKeyAction(action); }};
    std::optional<QString> refusal;
    try {
        refusal = co_await registrar.registerHotKey(std::move(registration));
    } catch (...) {
        refusal = exceptionText(std::current_exception());
    }
    if (refusal)
        appLog(QStringLiteral("[hotkey] %1 not registered: %2").arg(actionName(action), *refusal),
               LogLevel::warning);
}

QCoro::Task<void> toggleWindow()
{
    WindowController *window = windowController();
    if (!window)
        co_return;
    // A window whose state cannot be read counts as shown: hiding it is the
    // press the user can undo with a second one.
    if (window->isMainWindowVisible().value_or(true))
        co_await window->hideMainWindow();
    else
        co_await window->showMainWindow();
}

} // namespace

QCoro::Task<void> UnavailableHotKeyRegistrar::unregisterAll() { co_return; }

QCoro::Task<std::optional<QString>> UnavailableHotKeyRegistrar::registerHotKey(HotKeyRegistration)
{
    if (!m_told) {
        m_told = true;
        appLog(QStringLiteral("[hotkey] global hot keys unavailable on this display server (platform=%1); "
                              "bindings kept, not registered")
                   .arg(m_platform));
    }
    co_return std::nullopt;
}

HotKeyRegistrar &hotKeyRegistrar()
{
    static UnavailableHotKeyRegistrar none(QStringLiteral("none"));
    return installedHotKeyRegistrar().currentOr(none);
}

void runHotKeyAction(HotAction action)
{
    switch (action) {
    case HotAction::start: appControllerActions().updateStart(); return;
    case HotAction::view: {
        QCoro::Task<void> toggling = toggleWindow();
        return;
    }
    case HotAction::mode: appControllerActions().patchCoreConfig(); return;
    case HotAction::proxy: appControllerActions().toggleSystemProxy(); return;
    case HotAction::tun: appControllerActions().toggleTun(); return;
    }
}

QCoro::Task<void> registerHotKeys(QList<HotKeyAction> bindings)
{
    HotKeyRegistrar &registrar = hotKeyRegistrar();
    try {
        co_await registrar.unregisterAll();
    } catch (...) {
        appLog(QStringLiteral("[hotkey] unregistering failed: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    // Each registration starts here; the awaits below only collect them.
    std::vector<QCoro::Task<void>> running;
    for (const HotKeyAction &binding : bindings) {
        if (binding.key && !binding.modifiers.isEmpty())
            running.push_back(registerOne(registrar, binding));
    }
    for (QCoro::Task<void> &registering : running)
        co_await std::move(registering);
}

HotKeyBinder::HotKeyBinder(ProviderContainer &container)
    : m_rounds([](QList<HotKeyAction> bindings) { return registerHotKeys(std::move(bindings)); },
               [](std::exception_ptr error) {
                   appLog(QStringLiteral("[hotkey] binding failed: ") + exceptionText(error), LogLevel::warning);
               })
{
    m_watch = container.listen(
        hotKeyActionsProvider, [this](const auto &, const QList<HotKeyAction> &next) { bind(next); },
        {.fireImmediately = true});
}

void HotKeyBinder::bind(const QList<HotKeyAction> &actions)
{
    if (m_bound && *m_bound == actions)
        return;
    m_bound = actions;
    m_rounds.submit(actions);
}

} // namespace bw
