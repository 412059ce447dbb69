#include "shell/hot_key_binder.h"

#include "models/records/app_log.h"
#include "models/state/settings_providers.h"

#include <exception>

namespace bw {

HotKeyRegistrar &hotKeyRegistrar()
{
    static HotKeyRegistrar none;
    return installedHotKeyRegistrar().currentOr(none);
}

HotKeyBinder::HotKeyBinder(ProviderContainer &container)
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
    try {
        HotKeyRegistrar &registrar = hotKeyRegistrar();
        registrar.unregisterAll();
        for (const HotKeyAction &action : actions) {
            if (action.key && !action.modifiers.isEmpty())
                registrar.registerHotKey(action);
        }
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[hotkey] binding failed: ") + QString::fromUtf8(e.what()), LogLevel::warning);
    }
}

} // namespace bw
