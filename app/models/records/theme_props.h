#pragma once

#include "models/records/enums_settings.h"
#include "models/values/record_json.h"

namespace bw {

struct TextScale
{
    bool enable = false;
    double scale = 1.0;
    bool operator==(const TextScale &) const = default;
};
BOOST_DESCRIBE_STRUCT(TextScale, (), (enable, scale))

// The seven preset primary colours (ARGB), in the order the picker shows them.
QList<qint64> defaultPrimaryColors();

// The preset a stored configuration starts from.
inline constexpr qint64 kStoredThemePrimaryColor = 0xFFD8C0C3;

struct ThemeProps
{
    // ARGB; absent lets the platform's accent colour lead.
    std::optional<qint64> primaryColor;
    QList<qint64> primaryColors = defaultPrimaryColors();
    ThemeMode themeMode = ThemeMode::light;
    SchemeVariant schemeVariant = SchemeVariant::content;
    bool pureBlack = false;
    TextScale textScale;
    bool operator==(const ThemeProps &) const = default;
};
BOOST_DESCRIBE_STRUCT(ThemeProps, (), (primaryColor, primaryColors, themeMode, schemeVariant, pureBlack, textScale))

// The theme of a stored configuration when it has none it can read: the
// record's defaults with the sixth preset as primary colour.
ThemeProps storedConfigThemeDefault();

// A stored theme section, or storedConfigThemeDefault() when there is none or
// it cannot be read for any reason. Never fails.
ThemeProps themePropsFromJsonOrDefault(const Json *section);

} // namespace bw
