#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bw {

// A locale as the language setting and the system describe it. `region` is
// absent when the locale names none, and present but empty when it was given
// empty; the two form different names.
struct LocaleId
{
    QString language;
    QString script;
    std::optional<QString> region;
    bool operator==(const LocaleId &) const = default;
};

// The locales the catalogues cover, in the order the language setting offers them.
const QList<LocaleId> &supportedLocales();

// The catalogue names: "en", "ja", "ru", "zh_CN", in that order.
const QStringList &catalogueNames();

// The name of a locale: language, then "_" and the script, then "_" and the
// region, each only when present. Legacy codes ("iw", "in", "BU", "ZR" and the
// like) are replaced by their current ones first. A region present but empty
// gives the language alone.
QString localeName(const LocaleId &locale);

// "C" becomes "en_ISO"; "zh-cn" becomes "zh_CN", "en-us" "en_US"; names of
// fewer than five characters, names without a separator at index 2 or 3, and
// names whose rest is longer than three characters ("zh_Hans_CN") keep their
// rest as written.
QString canonicalLocaleName(const QString &name);

// The lower-cased text before a "-" or "_" at index 2 or 3; a name without such
// a separator is lower-cased when it has 2 or 3 characters and kept otherwise.
QString localeLanguagePart(const QString &name);

// The language setting's value split at "_": language; language and region;
// or language, script and region.
LocaleId localeFromSetting(const QString &value);

// The language setting read for the start-up and the language row: none for no
// setting, an empty text or more than three "_"-separated parts; otherwise
// localeFromSetting's reading. None means "use the system's locale".
std::optional<LocaleId> parseLocale(const std::optional<QString> &value);

// A BCP 47 or POSIX-like tag ("en-US", "zh-Hant-TW", "ru_RU.UTF-8").
LocaleId localeFromTag(const QString &tag);

// The supported locale the window shows for the language setting, or for the
// system's preferred locales when the setting is empty: the setting's or the
// first preferred locale whose language a supported locale shares; English
// when none does.
LocaleId resolveSupportedLocale(const std::optional<QString> &setting, const QStringList &preferredTags);

} // namespace bw
