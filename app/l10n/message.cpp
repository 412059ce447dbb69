#include "l10n/message.h"

#include "l10n/message_lookup.h"

#include <cmath>

namespace bw {

namespace {

std::optional<QString> fill(const std::optional<QString> &form, const QString &digits)
{
    if (!form)
        return std::nullopt;
    return QString(*form).replace(placeholderOf(MessageArgument::count), digits);
}

} // namespace

std::optional<double> countOf(const QVariant &value)
{
    bool ok = false;
    const double count = value.toDouble(&ok);
    if (!ok || !std::isfinite(count))
        return std::nullopt;
    return count;
}

PluralForms fillCount(const PluralForms &templates, const QString &digits)
{
    return PluralForms{fill(templates.zero, digits), fill(templates.one, digits), fill(templates.two, digits),
                       fill(templates.few, digits),  fill(templates.many, digits),
                       QString(templates.other).replace(placeholderOf(MessageArgument::count), digits)};
}

QString placeholderOf(MessageArgument argument)
{
    switch (argument) {
    case MessageArgument::label:
        return QStringLiteral("{label}");
    case MessageArgument::count:
        return QStringLiteral("{count}");
    case MessageArgument::none:
        break;
    }
    return {};
}

QString countText(double count)
{
    if (std::fabs(count) < 9.0e15 && count == std::floor(count))
        return QString::number(static_cast<qint64>(count));
    return QString::number(count, 'g', 15);
}

std::optional<QString> Message::apply(const QVariantList &arguments) const
{
    if (argument == MessageArgument::none)
        return text;
    if (arguments.isEmpty())
        return std::nullopt;
    const QString placeholder = placeholderOf(argument);
    if (argument == MessageArgument::label)
        return QString(text).replace(placeholder, arguments.first().toString());

    const std::optional<double> count = countOf(arguments.first());
    if (!count)
        return std::nullopt;
    const QString digits = countText(*count);
    if (!plural)
        return QString(text).replace(placeholder, digits);
    return pluralMessage(*count, std::nullopt, arguments, fillCount(*plural, digits));
}

} // namespace bw
