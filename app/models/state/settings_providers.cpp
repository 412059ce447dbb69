/*
 * Turns a configuration into one override per settings provider, the reverse of configProvider,
 * which assembles the same eleven fields again. A field has to be in both places: left out here,
 * its provider would start from the default, and the assembled configuration would carry that
 * default instead of the stored value.
 */
#include "models/state/settings_providers.h"

namespace bw {

std::vector<Override> buildConfigOverrides(const Config &config)
{
    return {
        appSettingProvider.overrideWithValue(config.appSettingProps),
        windowSettingProvider.overrideWithValue(config.windowProps),
        vpnSettingProvider.overrideWithValue(config.vpnProps),
        networkSettingProvider.overrideWithValue(config.networkProps),
        themeSettingProvider.overrideWithValue(config.themeProps),
        currentProfileIdProvider.overrideWithValue(config.currentProfileId),
        davSettingProvider.overrideWithValue(config.davProps),
        overrideDnsProvider.overrideWithValue(config.overrideDns),
        hotKeyActionsProvider.overrideWithValue(config.hotKeyActions),
        proxiesStyleSettingProvider.overrideWithValue(config.proxiesStyleProps),
        patchClashConfigProvider.overrideWithValue(config.patchClashConfig),
    };
}

} // namespace bw
