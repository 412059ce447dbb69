#pragma once

// Pages, navigation and shared controls.

#include "models/values/enum_support.h"

namespace bw {

// The pages of the home scaffold; the application state starts on dashboard.
enum class PageLabel { connections, dashboard, logs, profiles, proxies, requests, resources, shop, tools };
BOOST_DESCRIBE_ENUM(PageLabel, connections, dashboard, logs, profiles, proxies, requests, resources, shop, tools)

// Layout class chosen from the window width.
enum class ViewMode { desktop, laptop, mobile };
BOOST_DESCRIBE_ENUM(ViewMode, desktop, laptop, mobile)

// Where a navigation item is shown.
enum class NavigationItemMode { desktop, mobile, more };
BOOST_DESCRIBE_ENUM(NavigationItemMode, desktop, mobile, more)

// Keys of the debounce and throttle timers.
enum class FunctionTag {
    applyProfile, autoLaunch, changeProxy, checkIp, loadedProvider, logs, renderPause, requests, savePreferences,
    updateConfig, updateDelay, updateGroups, updateStatus
};
BOOST_DESCRIBE_ENUM(FunctionTag,
    applyProfile, autoLaunch, changeProxy, checkIp, loadedProvider, logs, renderPause, requests, savePreferences,
    updateConfig, updateDelay, updateGroups, updateStatus)

// Keys of search queries kept in the application state.
enum class QueryTag { proxies };
BOOST_DESCRIBE_ENUM(QueryTag, proxies)

// Keys of loading flags kept in the application state.
enum class LoadingTag { profiles, proxies };
BOOST_DESCRIBE_ENUM(LoadingTag, profiles, proxies)

// Why the proxies page shows no groups, or that it has them.
enum class GroupsLoadStatus { configNotPushed, coreUnreachable, empty, loading, profileMissing, ready };
BOOST_DESCRIBE_ENUM(GroupsLoadStatus, configNotPushed, coreUnreachable, empty, loading, profileMissing, ready)

// Kind of a chip control.
enum class ChipType { action, delete_ };
BOOST_DESCRIBE_ENUM(ChipType, action, delete_)

// Look of a common card.
enum class CommonCardType { filled, plain };
BOOST_DESCRIBE_ENUM(CommonCardType, filled, plain)

// How a sheet is presented.
enum class SheetType { bottomSheet, page, sideSheet };
BOOST_DESCRIBE_ENUM(SheetType, bottomSheet, page, sideSheet)

// Transition of an opening container.
enum class ContainerTransitionType { fade };
BOOST_DESCRIBE_ENUM(ContainerTransitionType, fade)

// Which of two children a cross-slide shows.
enum class CrossSlideState { showFirst, showSecond };
BOOST_DESCRIBE_ENUM(CrossSlideState, showFirst, showSecond)

} // namespace bw
