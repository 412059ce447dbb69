#include "models/state/app_state.h"

#include "models/state/app_state_providers.h"

namespace bw {

std::vector<Override> buildAppStateOverrides(const AppState &state)
{
    return {
        initProvider.overrideWithValue(state.isInit),
        backBlockProvider.overrideWithValue(state.backBlock),
        currentPageLabelProvider.overrideWithValue(state.pageLabel),
        packagesProvider.overrideWithValue(state.packages),
        sortNumProvider.overrideWithValue(state.sortNum),
        viewSizeProvider.overrideWithValue(state.viewSize),
        sideWidthProvider.overrideWithValue(state.sideWidth),
        delayDataSourceProvider.overrideWithValue(state.delayMap),
        groupsProvider.overrideWithValue(state.groups),
        checkIpNumProvider.overrideWithValue(state.checkIpNum),
        systemBrightnessProvider.overrideWithValue(state.brightness),
        runTimeProvider.overrideWithValue(state.runTime),
        providersProvider.overrideWithValue(state.providers),
        localIpProvider.overrideWithValue(state.localIp),
        requestsProvider.overrideWithValue(state.requests),
        versionProvider.overrideWithValue(state.version),
        logsProvider.overrideWithValue(state.logs),
        trafficsProvider.overrideWithValue(state.traffics),
        totalTrafficProvider.overrideWithValue(state.totalTraffic),
        realTunEnableProvider.overrideWithValue(state.realTunEnable),
        systemUiOverlayStyleStateProvider.overrideWithValue(state.systemUiOverlayStyle),
        coreStatusProvider.overrideWithValue(state.coreStatus),
    };
}

} // namespace bw
