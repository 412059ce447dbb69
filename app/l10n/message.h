#pragma once

#include "l10n/plural_rules.h"

#include <QString>
#include <QVariantList>

#include <optional>

namespace bw {

// What a message takes: nothing, a label written in as it is, or a count
// written as its decimal digits.
enum class MessageArgument { none, label, count };

// One catalogue entry. A plain message is its text. A message with an
// argument holds a template in which "{label}" or "{count}" marks where the
// argument goes; a count message may instead hold plural forms, each such a
// template (a form may also be a fixed text, as English "1 year ago").
struct Message
{
    MessageArgument argument = MessageArgument::none;
    QString text;
    std::optional<PluralForms> plural;
    bool operator==(const Message &) const = default;

    // The text for the arguments of a request; none when the message needs an
    // argument the request does not carry, or a count that is not a number.
    std::optional<QString> apply(const QVariantList &arguments) const;
};

// "{label}" or "{count}".
QString placeholderOf(MessageArgument argument);

// The text a count is written as: the integer's digits for a whole-valued
// count, the shortest decimal form otherwise.
QString countText(double count);

// A finite number, or none.
std::optional<double> countOf(const QVariant &value);

// Plural form templates with the count's digits written in.
PluralForms fillCount(const PluralForms &templates, const QString &digits);

} // namespace bw
