#pragma once

// Small records the pages and the tray watch.

#include "models/records/enums_settings.h"
#include "models/values/record_json.h"
#include "models/records/traffic.h"

namespace bw {

// The public address and its country.
struct IpInfo
{
    QString ip;
    QString countryCode;
    QString toString() const;
    bool operator==(const IpInfo &) const = default;
};
BOOST_DESCRIBE_STRUCT(IpInfo, (), (ip, countryCode))

// The dashboard's address detection.
struct NetworkDetectionState
{
    bool isLoading = false;
    std::optional<IpInfo> ipInfo;
    bool operator==(const NetworkDetectionState &) const = default;
};
BOOST_DESCRIBE_STRUCT(NetworkDetectionState, (), (isLoading, ipInfo))

// Size and age of a resource file.
struct FileInfo
{
    qint64 size = 0;
    QDateTime lastModified;
};
BOOST_DESCRIBE_STRUCT(FileInfo, (), (size, lastModified))
BW_DEEP_EQUALITY(FileInfo)

// One editable field of an input dialog; the validator answers an error text, or nothing when valid.
struct Field
{
    QString label;
    QString value;
    Callback<std::optional<QString>(const QString &)> validator;
    bool operator==(const Field &) const = default;
};
BOOST_DESCRIBE_STRUCT(Field, (), (label, value, validator))

// A delay value shown for a proxy or a group.
struct DelayState
{
    qint64 delay = 0;
    bool group = false;
    bool operator==(const DelayState &) const = default;
};
BOOST_DESCRIBE_STRUCT(DelayState, (), (delay, group))

// Progress text of a resource update.
struct UpdatingMessage
{
    QString label;
    QString message;
    bool operator==(const UpdatingMessage &) const = default;
};
BOOST_DESCRIBE_STRUCT(UpdatingMessage, (), (label, message))

// The title-bar search of a page. `query` tells a closed search (absent) from
// a shown field (the empty text); the typed text is never kept in it.
struct AppBarSearchState
{
    Callback<void(const QString &)> onSearch;
    bool autoAddSearch = true;
    std::optional<QString> query;
    bool operator==(const AppBarSearchState &) const = default;
};
BOOST_DESCRIBE_STRUCT(AppBarSearchState, (), (onSearch, autoAddSearch, query))

// What a page's title bar holds in edit mode. No page edits in its title bar
// yet, so it is always absent.
struct AppBarEditState
{
    bool operator==(const AppBarEditState &) const = default;
};
BOOST_DESCRIBE_STRUCT(AppBarEditState, (), ())

// A page's title-bar contents. The scaffold draws the pages' own buttons, so
// `actions` (their object names) stays empty here.
struct AppBarState
{
    QList<QString> actions;
    std::optional<AppBarSearchState> searchState;
    std::optional<AppBarEditState> editState;
    bool operator==(const AppBarState &) const = default;
};
BOOST_DESCRIBE_STRUCT(AppBarState, (), (actions, searchState, editState))

// The tray's title text source.
struct TrayTitleState
{
    Traffic traffic;
    bool showTrayTitle = false;
    bool operator==(const TrayTitleState &) const = default;
};
BOOST_DESCRIBE_STRUCT(TrayTitleState, (), (traffic, showTrayTitle))

// The sticky header of the proxies list.
struct ProxiesListHeaderSelectorState
{
    double offset = 0;
    qint64 currentIndex = 0;
    bool operator==(const ProxiesListHeaderSelectorState &) const = default;
};
BOOST_DESCRIBE_STRUCT(ProxiesListHeaderSelectorState, (), (offset, currentIndex))

// What the system proxy depends on. The bypass list's field name is spelled
// so, with a double s, everywhere it is printed.
struct ProxyState
{
    bool isStart = false;
    bool systemProxy = false;
    QList<QString> bassDomain;
    qint64 port = 0;
    bool operator==(const ProxyState &) const = default;
};
BOOST_DESCRIBE_STRUCT(ProxyState, (), (isStart, systemProxy, bassDomain, port))

// The dashboard's cards and width.
struct DashboardState
{
    QList<DashboardWidget> dashboardWidgets;
    double contentWidth = 0;
    bool operator==(const DashboardState &) const = default;
};
BOOST_DESCRIBE_STRUCT(DashboardState, (), (dashboardWidgets, contentWidth))

// One slice of the ring chart. Only the value prints; the colour takes part in
// equality, and a not-a-number value is never equal.
struct DonutChartData
{
    double _value = 0;
    quint32 color = 0; // ARGB
    bool operator==(const DonutChartData &) const = default;
};
BOOST_DESCRIBE_STRUCT(DonutChartData, (), (_value, color))

template <>
struct TextForm<DonutChartData>
{
    static void append(QString &out, const DonutChartData &d)
    {
        out += QLatin1String("DonutChartData{_value: ");
        appendText(out, d._value);
        out += QLatin1Char('}');
    }
};

} // namespace bw
