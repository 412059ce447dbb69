#pragma once

// Records the derived providers produce that no other state holds: the
// navigation entries, what an applied setup depends on, and the arguments of
// the record-keyed families.

#include "models/records/clash_config.h"
#include "models/records/color_scheme.h"
#include "models/records/enums_pages.h"
#include "models/records/enums_storage.h"
#include "models/records/platform_ui.h"
#include "models/records/profile.h"
#include "models/values/record_json.h"

namespace bw {

// One navigation entry. The icon is a glyph of the Material Icons font by
// code point; `builder` names the page the entry opens (the label's text, as
// the QML side keys its pages).
struct NavigationItem
{
    quint32 icon = 0;
    PageLabel label = PageLabel::dashboard;
    // Catalogue key of the entry's description.
    std::optional<QString> description;
    QString builder;
    bool keep = true;
    std::optional<QString> path;
    QList<NavigationItemMode> modes;
    bool operator==(const NavigationItem &) const = default;
};
BOOST_DESCRIBE_STRUCT(NavigationItem, (), (icon, label, description, builder, keep, path, modes))

struct NavigationItemsState
{
    QList<NavigationItem> value;
    bool operator==(const NavigationItemsState &) const = default;
};
BOOST_DESCRIBE_STRUCT(NavigationItemsState, (), (value))

struct NavigationState
{
    PageLabel pageLabel = PageLabel::dashboard;
    QList<NavigationItem> navigationItems;
    ViewMode viewMode = ViewMode::desktop;
    std::optional<QString> locale;
    qint64 currentIndex = 0;
    bool operator==(const NavigationState &) const = default;
};
BOOST_DESCRIBE_STRUCT(NavigationState, (), (pageLabel, navigationItems, viewMode, locale, currentIndex))

struct MoreToolsSelectorState
{
    QList<NavigationItem> navigationItems;
    bool operator==(const MoreToolsSelectorState &) const = default;
};
BOOST_DESCRIBE_STRUCT(MoreToolsSelectorState, (), (navigationItems))

// Everything outside the stored profile that changes the document the core
// runs for it.
struct SetupState
{
    std::optional<qint64> profileId;
    // Whole milliseconds since the epoch.
    std::optional<qint64> profileLastUpdateDate;
    OverwriteType overwriteType = OverwriteType::standard;
    QList<Rule> addedRules;
    std::optional<Script> script;
    bool overrideDns = false;
    Dns dns;
};
BOOST_DESCRIBE_STRUCT(SetupState, (), (profileId, profileLastUpdateDate, overwriteType, addedRules, script,
                                       overrideDns, dns))
BW_DEEP_EQUALITY(SetupState)

// The argument of getDelayProvider.
struct DelayKey
{
    QString proxyName;
    std::optional<QString> testUrl;
    bool operator==(const DelayKey &) const = default;
};
BOOST_DESCRIBE_STRUCT(DelayKey, (), (proxyName, testUrl))

// The argument of genColorSchemeProvider. Only the brightness is read; the
// colour and the flag are carried for callers that pass them (always empty and
// false today).
struct ColorSchemeKey
{
    Brightness brightness = Brightness::light;
    std::optional<qint64> color;
    bool ignoreConfig = false;
    bool operator==(const ColorSchemeKey &) const = default;
};
BOOST_DESCRIBE_STRUCT(ColorSchemeKey, (), (brightness, color, ignoreConfig))

} // namespace bw
