#include "l10n/locale_name.h"

#include "l10n/supported_locale.h"

#include <array>
#include <utility>

namespace bw {

namespace {

QString currentRegion(const QString &region)
{
    // Region codes the subtag registry has withdrawn, with their successors.
    static constexpr std::array<std::pair<const char *, const char *>, 6> replaced{{
        {"BU", "MM"},
        {"DD", "DE"},
        {"FX", "FR"},
        {"TP", "TL"},
        {"YD", "YE"},
        {"ZR", "CD"},
    }};
    for (const auto &[from, to] : replaced)
        if (region == QLatin1String(from))
            return QString::fromLatin1(to);
    return region;
}

QString currentLanguage(const QString &language)
{
    // canonicalLanguage lower-cases as well; the name keeps the case it was given.
    const QString replaced = canonicalLanguage(language);
    return replaced == language.toLower() ? language : replaced;
}

int separatorIndex(const QString &name)
{
    for (int i : {2, 3})
        if (name.size() > i && (name[i] == QLatin1Char('-') || name[i] == QLatin1Char('_')))
            return i;
    return -1;
}

} // namespace

const QList<LocaleId> &supportedLocales()
{
    static const QList<LocaleId> locales{
        {QStringLiteral("en"), {}, std::nullopt},
        {QStringLiteral("ja"), {}, std::nullopt},
        {QStringLiteral("ru"), {}, std::nullopt},
        {QStringLiteral("zh"), {}, QStringLiteral("CN")},
    };
    return locales;
}

const QStringList &catalogueNames()
{
    static const QStringList names{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru"),
                                   QStringLiteral("zh_CN")};
    return names;
}

QString localeName(const LocaleId &locale)
{
    const QString language = currentLanguage(locale.language);
    if (locale.region && locale.region->isEmpty())
        return language;
    QString name = language;
    if (!locale.script.isEmpty())
        name += QLatin1Char('_') + locale.script;
    if (locale.region)
        name += QLatin1Char('_') + currentRegion(*locale.region);
    return name;
}

QString canonicalLocaleName(const QString &name)
{
    if (name == QLatin1String("C"))
        return QStringLiteral("en_ISO");
    if (name.size() < 5)
        return name;
    const int sep = separatorIndex(name);
    if (sep < 0)
        return name;
    QString rest = name.mid(sep + 1);
    if (rest.size() <= 3)
        rest = rest.toUpper();
    return name.left(sep) + QLatin1Char('_') + rest;
}

QString localeLanguagePart(const QString &name)
{
    const int sep = separatorIndex(name);
    if (sep >= 0)
        return name.left(sep).toLower();
    if (name.size() == 2 || name.size() == 3)
        return name.toLower();
    return name;
}

LocaleId localeFromSetting(const QString &value)
{
    const QStringList parts = value.split(QLatin1Char('_'));
    LocaleId locale;
    locale.language = parts.value(0);
    if (parts.size() == 2) {
        locale.region = parts[1];
    } else if (parts.size() >= 3) {
        locale.script = parts[1];
        locale.region = parts[2];
    }
    return locale;
}

std::optional<LocaleId> parseLocale(const std::optional<QString> &value)
{
    if (!value || value->isEmpty() || value->count(QLatin1Char('_')) > 2)
        return std::nullopt;
    return localeFromSetting(*value);
}

LocaleId localeFromTag(const QString &tag)
{
    // POSIX names carry an encoding and a modifier that say nothing about the language.
    QString core = tag.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    core.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList parts = core.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    LocaleId locale;
    locale.language = parts.value(0);
    for (int i = 1; i < parts.size(); ++i) {
        const QString &part = parts[i];
        if (part.size() == 4 && locale.script.isEmpty() && !locale.region)
            locale.script = part;
        else if ((part.size() == 2 || part.size() == 3) && !locale.region)
            locale.region = part.toUpper();
    }
    return locale;
}

LocaleId resolveSupportedLocale(const std::optional<QString> &setting, const QStringList &preferredTags)
{
    QList<LocaleId> candidates;
    if (setting && !setting->isEmpty())
        candidates.append(localeFromSetting(*setting));
    else
        for (const QString &tag : preferredTags)
            candidates.append(localeFromTag(tag));
    // Each supported language has one supported locale, so a language match is the best match.
    for (const LocaleId &candidate : candidates) {
        const QString language = canonicalLanguage(candidate.language);
        for (const LocaleId &supported : supportedLocales())
            if (supported.language == language)
                return supported;
    }
    return supportedLocales().first();
}

} // namespace bw
