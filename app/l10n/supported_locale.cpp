#include "l10n/supported_locale.h"

#include <array>
#include <utility>

namespace bw {

QString canonicalLanguage(const QString &language)
{
    // Deprecated language subtags and their preferred values in the subtag registry.
    static constexpr std::array<std::pair<const char *, const char *>, 5> replaced{{
        {"iw", "he"},
        {"in", "id"},
        {"ji", "yi"},
        {"jw", "jv"},
        {"mo", "ro"},
    }};
    const QString lower = language.toLower();
    for (const auto &[from, to] : replaced)
        if (lower == QLatin1String(from))
            return QString::fromLatin1(to);
    return lower;
}

bool isSupportedLocale(const QString &locale)
{
    static constexpr std::array<const char *, 4> supported{"en", "ja", "ru", "zh"};
    const QString language = canonicalLanguage(locale.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0));
    for (const char *s : supported)
        if (language == QLatin1String(s))
            return true;
    return false;
}

} // namespace bw
