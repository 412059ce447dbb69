/*
 * Asks for a debounced save when the configuration differs by value, so a notification with equal
 * content costs no write.
 */
#include "shell/config_save_watch.h"

#include "models/state/settings_providers.h"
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
