#pragma once

// Small values the UI platform hands the app state: the light or dark
// brightness, the size of the home layout, the system-UI overlay style and the
// installed-package entries. The last two exist for the shape of the app state
// only: this platform never sets an overlay style or lists packages.

#include "models/values/record.h"

namespace bw {

enum class Brightness { light, dark };
BOOST_DESCRIBE_ENUM(Brightness, light, dark)

// Width and height in logical pixels.
struct ViewSize
{
    double width = 0;
    double height = 0;
    bool operator==(const ViewSize &) const = default;
};
BOOST_DESCRIBE_STRUCT(ViewSize, (), (width, height))

// Every field unset is the default style.
struct SystemUiOverlayStyle
{
    std::optional<quint32> statusBarColor; // ARGB
    std::optional<Brightness> statusBarIconBrightness;
    bool operator==(const SystemUiOverlayStyle &) const = default;
};
BOOST_DESCRIBE_STRUCT(SystemUiOverlayStyle, (), (statusBarColor, statusBarIconBrightness))

// One installed application, for per-app proxy choices on platforms that
// have them.
struct Package
{
    QString packageName;
    QString label;
    bool operator==(const Package &) const = default;
};
BOOST_DESCRIBE_STRUCT(Package, (), (packageName, label))

} // namespace bw
