#pragma once

// The states the proxies page and the tray watch, built from the core's
// proxy groups.

#include "models/records/core_proxies.h"
#include "models/records/enums_core_link.h"
#include "models/records/enums_settings.h"
#include "models/records/platform_ui.h"

namespace bw {

// The proxy groups shown.
struct GroupsState
{
    QList<Group> value;
    bool operator==(const GroupsState &) const = default;
};
BOOST_DESCRIBE_STRUCT(GroupsState, (), (value))

// The proxies page in list layout.
struct ProxiesListState
{
    QList<Group> groups;
    QSet<QString> currentUnfoldSet;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    qint64 columns = 0;
    bool operator==(const ProxiesListState &) const = default;
};
BOOST_DESCRIBE_STRUCT(ProxiesListState, (), (groups, currentUnfoldSet, proxyCardType, columns))

// The proxies page in tab layout; no current group without a profile.
struct ProxiesTabState
{
    QList<Group> groups;
    std::optional<QString> currentGroupName;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    qint64 columns = 0;
    bool operator==(const ProxiesTabState &) const = default;
};
BOOST_DESCRIBE_STRUCT(ProxiesTabState, (), (groups, currentGroupName, proxyCardType, columns))

// Everything the tray menu depends on.
struct TrayState
{
    Mode mode = Mode::rule;
    qint64 port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    bool isStart = false;
    std::optional<QString> locale;
    Brightness brightness = Brightness::dark;
    QList<Group> groups;
    OrderedMap<QString, QString> selectedMap;
    bool showTrayTitle = false;
    bool operator==(const TrayState &) const = default;
};
BOOST_DESCRIBE_STRUCT(TrayState, (), (mode, port, autoLaunch, systemProxy, tunEnable, isStart, locale, brightness,
                                      groups, selectedMap, showTrayTitle))

} // namespace bw
