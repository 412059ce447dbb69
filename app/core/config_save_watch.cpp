/*
 * Saves the preferences when the config provider reports a value that differs from the previous
 * one, skipping equal notifications.
 */
#include "core/config_save_watch.h"

#include "models/settings_providers.h"
#include "shell/config_preferences.h"

namespace bw {

Subscription saveConfigOnChange(ProviderContainer &container)
{
    return container.listen(configProvider, [&container](const Config &previous, const Config &next) {
        if (!(previous == next))
            savePreferences(container);
    });
}

} // namespace bw
