#include "l10n/plural_rules.h"

#include "l10n/locale_name.h"
#include "l10n/supported_locale.h"

#include <cmath>

namespace bw {

namespace {

enum class RuleSet { english, eastSlavic, none };

RuleSet ruleSetFor(const QString &localeName)
{
    const QString language = canonicalLanguage(localeLanguagePart(localeName));
    static const QStringList eastSlavic{QStringLiteral("ru"), QStringLiteral("uk"), QStringLiteral("be")};
    static const QStringList uninflected{QStringLiteral("ja"), QStringLiteral("zh"), QStringLiteral("ko"),
                                         QStringLiteral("th"), QStringLiteral("vi"), QStringLiteral("id"),
                                         QStringLiteral("ms"), QStringLiteral("lo"), QStringLiteral("my"),
                                         QStringLiteral("km")};
    if (eastSlavic.contains(language))
        return RuleSet::eastSlavic;
    if (uninflected.contains(language))
        return RuleSet::none;
    return RuleSet::english;
}

} // namespace

PluralCategory pluralCategory(double count, const QString &localeName)
{
    const double n = std::fabs(count);
    const bool whole = std::isfinite(n) && n == std::floor(n);
    switch (ruleSetFor(localeName)) {
    case RuleSet::none:
        return PluralCategory::other;
    case RuleSet::english:
        return whole && n == 1 ? PluralCategory::one : PluralCategory::other;
    case RuleSet::eastSlavic: {
        if (!whole)
            return PluralCategory::other;
        // Counts arrive as doubles; fmod takes their last digits without an integer overflow.
        const int mod10 = static_cast<int>(std::fmod(n, 10.0));
        const int mod100 = static_cast<int>(std::fmod(n, 100.0));
        if (mod10 == 1 && mod100 != 11)
            return PluralCategory::one;
        if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14))
            return PluralCategory::few;
        return PluralCategory::many;
    }
    }
    return PluralCategory::other;
}

QString selectPluralForm(double count, const PluralForms &forms, const QString &localeName)
{
    if (count == 0 && forms.zero)
        return *forms.zero;
    if (count == 1 && forms.one)
        return *forms.one;
    if (count == 2 && forms.two)
        return *forms.two;
    const std::optional<QString> *form = optionalForm(forms, pluralCategory(count, localeName));
    return form && *form ? **form : forms.other;
}

std::optional<QString> *optionalForm(PluralForms &forms, PluralCategory category)
{
    switch (category) {
    case PluralCategory::zero:
        return &forms.zero;
    case PluralCategory::one:
        return &forms.one;
    case PluralCategory::two:
        return &forms.two;
    case PluralCategory::few:
        return &forms.few;
    case PluralCategory::many:
        return &forms.many;
    case PluralCategory::other:
        break;
    }
    return nullptr;
}

const std::optional<QString> *optionalForm(const PluralForms &forms, PluralCategory category)
{
    return optionalForm(const_cast<PluralForms &>(forms), category);
}

} // namespace bw
