#include "l10n/message_lookup.h"

#include "l10n/locale_events.h"
#include "l10n/message_catalog.h"

#include <QHash>
#include <QLocale>

namespace bw {

namespace {

// All of this lives on the UI thread; nothing here is locked.
struct LocaleState
{
    // Absent until the first registration; entries are only ever added.
    std::optional<QHash<QString, const MessageCatalog *>> registry;
    QString currentName = QStringLiteral("en_US");
    LocalizedTexts currentTexts;
    quint64 revision = 0;
};

LocaleState &state()
{
    static LocaleState s;
    return s;
}

// The name itself, its canonical form, its language part: the first that
// passes the test.
template <typename Test>
std::optional<QString> verifyName(const QString &name, Test test)
{
    for (const QString &candidate : {name, canonicalLocaleName(name), localeLanguagePart(name)})
        if (test(candidate))
            return candidate;
    return std::nullopt;
}

// The catalogues are part of the program: loading one completes at once and
// yields nothing; the catalogue itself is built on first request.
void runLoader(const QString &) {}

const MessageCatalog *registeredCatalogFor(const QString &name)
{
    const auto &registry = *state().registry;
    for (const QString &candidate : {name, canonicalLocaleName(name), localeLanguagePart(name)})
        if (const auto it = registry.constFind(candidate); it != registry.constEnd())
            return it.value();
    return nullptr;
}

} // namespace

LocalizedTexts loadLocaleMessages(const LocaleId &locale)
{
    const QString name = canonicalLocaleName(localeName(locale));
    registerLocaleCatalog(name);
    LocaleState &s = state();
    s.currentName = name;
    s.currentTexts = LocalizedTexts{};
    ++s.revision;
    emit LocaleEvents::instance().loaded();
    return s.currentTexts;
}

LocalizedTexts loadLocaleForSetting(const std::optional<QString> &setting)
{
    if (setting && !setting->isEmpty())
        return loadLocaleMessages(localeFromSetting(*setting));
    return loadLocaleMessages(localeFromTag(QLocale::system().name()));
}

LocalizedTexts applyLanguageSetting(const std::optional<QString> &setting, const QStringList &preferredTags)
{
    return loadLocaleMessages(resolveSupportedLocale(setting, preferredTags));
}

bool registerLocaleCatalog(const QString &name)
{
    const auto verified =
        verifyName(name, [](const QString &candidate) { return catalogueNames().contains(candidate); });
    if (!verified)
        return false;
    runLoader(*verified);
    LocaleState &s = state();
    if (!s.registry)
        s.registry.emplace();
    if (!s.registry->contains(*verified)) {
        const QString canonical = canonicalLocaleName(*verified);
        if (const MessageCatalog *catalog = resolveCatalog(canonical)) {
            s.registry->insert(*verified, catalog);
            s.registry->insert(canonical, catalog);
        }
    }
    return true;
}

const MessageCatalog *resolveCatalog(const QString &name)
{
    const auto verified = verifyName(name, catalogExistsFor);
    return verified ? findCatalog(*verified) : nullptr;
}

QStringList registeredCatalogueNames()
{
    if (!state().registry)
        return {};
    QStringList names = state().registry->keys();
    names.sort();
    return names;
}

QString currentLocaleName()
{
    return state().currentName;
}

LocalizedTexts currentLocalizedTexts()
{
    return state().currentTexts;
}

QString localizedText(const char *key)
{
    return currentLocalizedTexts().text(QString::fromLatin1(key));
}

QString chineseOrLocalized(const QString &chinese, const char *key)
{
    return currentLocaleName().startsWith(QLatin1String("zh")) ? chinese : localizedText(key);
}

std::optional<QString> lookupMessage(const std::optional<QString> &defaultText, const std::optional<QString> &key,
                                     const QVariantList &arguments)
{
    if (!state().registry)
        return defaultText;
    const MessageCatalog *catalog = registeredCatalogFor(state().currentName);
    if (!catalog)
        return defaultText;
    const std::optional<QString> messageName = key && !key->isEmpty() ? key : defaultText;
    if (!messageName)
        return defaultText;
    const Message *message = fetchMessage(*catalog, *messageName);
    if (!message)
        return defaultText;
    const std::optional<QString> text = message->apply(arguments);
    return text ? text : defaultText;
}

QString pluralMessage(double count, const std::optional<QString> &key, const QVariantList &arguments,
                      const PluralForms &forms)
{
    if (key)
        if (const std::optional<QString> text = lookupMessage(std::nullopt, key, arguments))
            return *text;
    return selectPluralForm(count, forms, state().currentName);
}

quint64 localeRevision()
{
    return state().revision;
}

void resetLocaleState()
{
    LocaleState &s = state();
    s.registry.reset();
    s.currentName = QStringLiteral("en_US");
    s.currentTexts = LocalizedTexts{};
    ++s.revision;
}

} // namespace bw
