#pragma once

#include <QString>

#include <optional>

namespace bw {

enum class PluralCategory { zero, one, two, few, many, other };

// The CLDR cardinal category of a count in a locale (by its language). Russian,
// Ukrainian and Belarusian use one/few/many/other; Chinese, Japanese and other
// languages without plural inflection use other alone; every other language
// follows English (one for exactly 1).
PluralCategory pluralCategory(double count, const QString &localeName);

// The texts a plural request may carry; `other` is always there.
struct PluralForms
{
    std::optional<QString> zero;
    std::optional<QString> one;
    std::optional<QString> two;
    std::optional<QString> few;
    std::optional<QString> many;
    QString other;
    bool operator==(const PluralForms &) const = default;
};

// The optional form a category selects; nullptr for `other`, which is always given.
std::optional<QString> *optionalForm(PluralForms &forms, PluralCategory category);
const std::optional<QString> *optionalForm(const PluralForms &forms, PluralCategory category);

// A count of exactly 0, 1 or 2 takes the zero, one or two form when it is given;
// otherwise the locale's category picks the form, and a category without a form
// takes the other form.
QString selectPluralForm(double count, const PluralForms &forms, const QString &localeName);

} // namespace bw
