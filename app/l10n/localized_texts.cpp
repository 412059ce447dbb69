#include "l10n/localized_texts.h"

#include "l10n/message_catalog.h"
#include "l10n/message_lookup.h"

namespace bw {

namespace {

const Message *englishMessage(const QString &key)
{
    const MessageCatalog *english = findCatalog(QStringLiteral("en"));
    return english ? fetchMessage(*english, key) : nullptr;
}

} // namespace

QString LocalizedTexts::text(const QString &key) const
{
    const Message *english = englishMessage(key);
    const std::optional<QString> fallback =
        english && english->argument == MessageArgument::none ? english->text : key;
    return lookupMessage(fallback, key).value_or(key);
}

QString LocalizedTexts::text(const QString &key, const QVariant &argument) const
{
    const QVariantList arguments{argument};
    const Message *english = englishMessage(key);
    if (english && english->plural) {
        // The relative ages: English forms as the fallback, the catalogue's own forms when it has the key.
        if (const std::optional<double> count = countOf(argument))
            return pluralMessage(*count, key, arguments, fillCount(*english->plural, countText(*count)));
    }
    const std::optional<QString> fallback = english ? english->apply(arguments) : std::nullopt;
    return lookupMessage(fallback.value_or(key), key, arguments).value_or(key);
}

} // namespace bw
