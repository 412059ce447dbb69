#include "l10n/message_catalog.h"

#include "l10n/locale_name.h"
#include "platform/json.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <memory>

// Outside the namespace: the resource initialiser is a global symbol. Naming it
// also keeps the linker from dropping the catalogues out of a static archive.
static void initCatalogueResources()
{
    Q_INIT_RESOURCE(l10n_catalogues);
}

namespace bw {

namespace {

constexpr std::array<std::pair<const char *, PluralCategory>, 6> kPluralKeys{{
    {"zero", PluralCategory::zero},
    {"one", PluralCategory::one},
    {"two", PluralCategory::two},
    {"few", PluralCategory::few},
    {"many", PluralCategory::many},
    {"other", PluralCategory::other},
}};


// Returns an error text, or an empty text when the template is well formed.
QString checkTemplate(const QString &key, const QString &text, MessageArgument argument, bool fixedAllowed)
{
    const int marks = text.count(placeholderOf(argument));
    if (marks == 1 || (marks == 0 && fixedAllowed))
        return {};
    return QStringLiteral("\"%1\": the text must hold %2 once").arg(key, placeholderOf(argument));
}

Expected<Message, QString> parseEntry(const QString &key, const Json &entry)
{
    Message message;
    if (entry.is_string()) {
        message.text = fromStd(entry.get<std::string>());
        if (message.text.contains(placeholderOf(MessageArgument::label))
            || message.text.contains(placeholderOf(MessageArgument::count)))
            return unexpected(QStringLiteral("\"%1\": a plain text holds a placeholder").arg(key));
        return message;
    }
    if (!entry.is_object() || entry.size() != 1)
        return unexpected(QStringLiteral("\"%1\": an entry is a text or one of {\"label\": …}, {\"count\": …}").arg(key));

    const auto field = entry.begin();
    if (field.key() == "label")
        message.argument = MessageArgument::label;
    else if (field.key() == "count")
        message.argument = MessageArgument::count;
    else
        return unexpected(QStringLiteral("\"%1\": unknown argument kind").arg(key));

    const Json &value = field.value();
    if (value.is_string()) {
        message.text = fromStd(value.get<std::string>());
        const QString error = checkTemplate(key, message.text, message.argument, false);
        if (!error.isEmpty())
            return unexpected(error);
        return message;
    }
    if (message.argument != MessageArgument::count || !value.is_object())
        return unexpected(QStringLiteral("\"%1\": plural forms need a count").arg(key));

    PluralForms forms;
    std::optional<QString> other;
    for (const auto &item : value.items()) {
        const std::string &name = item.key();
        const Json &form = item.value();
        const auto known = std::find_if(kPluralKeys.begin(), kPluralKeys.end(),
                                        [&](const auto &entry) { return name == entry.first; });
        if (known == kPluralKeys.end() || !form.is_string())
            return unexpected(QStringLiteral("\"%1\": bad plural form \"%2\"").arg(key, fromStd(name)));
        const QString text = fromStd(form.get<std::string>());
        const QString error = checkTemplate(key, text, message.argument, true);
        if (!error.isEmpty())
            return unexpected(error);
        if (std::optional<QString> *slot = optionalForm(forms, known->second))
            *slot = text;
        else
            other = text;
    }
    if (!other)
        return unexpected(QStringLiteral("\"%1\": plural forms need \"other\"").arg(key));
    forms.other = *other;
    message.plural = forms;
    return message;
}

} // namespace

MessageCatalog::MessageCatalog(QString locale, QMap<QString, Message> messageMap)
    : m_locale(std::move(locale)), m_messageMap(std::move(messageMap))
{
}

Expected<MessageCatalog, QString> parseMessageCatalog(const QByteArray &document)
{
    const Json root = Json::parse(document.constBegin(), document.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return unexpected(QStringLiteral("not a JSON object"));
    const auto locale = root.find("locale");
    const auto messages = root.find("messages");
    if (locale == root.end() || !locale->is_string())
        return unexpected(QStringLiteral("no \"locale\" text"));
    if (messages == root.end() || !messages->is_object())
        return unexpected(QStringLiteral("no \"messages\" object"));

    QMap<QString, Message> map;
    for (const auto &[name, entry] : messages->items()) {
        const QString key = fromStd(name);
        auto message = parseEntry(key, entry);
        if (!message)
            return unexpected(message.error());
        map.insert(key, std::move(message).value());
    }
    return MessageCatalog(fromStd(locale->get<std::string>()), std::move(map));
}

Expected<QMap<QString, Message>, QString> buildMessageMap(const QString &name)
{
    initCatalogueResources();
    QFile file(QStringLiteral(":/l10n/%1.json").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return unexpected(QStringLiteral("no embedded catalogue for %1").arg(name));
    auto catalog = parseMessageCatalog(file.readAll());
    if (!catalog)
        return unexpected(QStringLiteral("catalogue %1: %2").arg(name, catalog.error()));
    if (catalog->locale() != name)
        return unexpected(QStringLiteral("catalogue %1 names the locale %2").arg(name, catalog->locale()));
    return catalog->messageMap();
}

const MessageCatalog *findCatalog(const QString &name)
{
    struct Slot
    {
        std::unique_ptr<MessageCatalog> catalog;
        bool tried = false;
    };
    static std::array<Slot, 4> built;

    const qsizetype index = catalogueNames().indexOf(name);
    if (index < 0)
        return nullptr;
    Slot &slot = built[static_cast<size_t>(index)];
    if (!slot.tried) {
        slot.tried = true;
        auto map = buildMessageMap(name);
        if (map)
            slot.catalog = std::make_unique<MessageCatalog>(name, std::move(map).value());
        else
            // The catalogues are built into the program, so this is a build defect, not a user's problem.
            qWarning("l10n: %s", qPrintable(map.error()));
    }
    return slot.catalog.get();
}

bool catalogExistsFor(const QString &name)
{
    return findCatalog(name) != nullptr;
}

const Message *fetchMessage(const MessageCatalog &catalog, const QString &key)
{
    const auto it = catalog.messageMap().constFind(key);
    return it == catalog.messageMap().constEnd() ? nullptr : &it.value();
}

} // namespace bw
