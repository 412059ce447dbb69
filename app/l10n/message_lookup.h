#pragma once

#include "l10n/localized_texts.h"
#include "l10n/locale_name.h"
#include "l10n/plural_rules.h"

#include <QString>
#include <QVariantList>

#include <optional>

namespace bw {

class MessageCatalog;

// Makes a locale current: its canonical name becomes the current locale name,
// its catalogue (when it has one) is registered, and a new accessor becomes
// current. Completes before it returns. A locale without a catalogue still
// loads; every request then shows its default text.
LocalizedTexts loadLocaleMessages(const LocaleId &locale);

// The start-up load: the language setting's locale, or the system's when the
// setting is empty.
LocalizedTexts loadLocaleForSetting(const std::optional<QString> &setting);

// What the window does whenever the language setting changes: loads the
// supported locale that the setting, or else the system's preferred locales,
// resolve to (see resolveSupportedLocale).
LocalizedTexts applyLanguageSetting(const std::optional<QString> &setting, const QStringList &preferredTags);

// Registers the catalogue a name reaches (the name, its canonical form, or its
// language part); false, and nothing registered, when it reaches none.
bool registerLocaleCatalog(const QString &name);

const MessageCatalog *resolveCatalog(const QString &name);

// The names the registry holds, sorted; empty before the first registration.
QStringList registeredCatalogueNames();

// "en_US" until the first load.
QString currentLocaleName();

// The accessor of the most recent load.
LocalizedTexts currentLocalizedTexts();
// The text of a key through that accessor.
QString localizedText(const char *key);
// A text written in Chinese where the window reads Chinese; in any other
// language the key's catalogue text, so a window never shows a Chinese text
// whose meaning the catalogue has in its own language.
QString chineseOrLocalized(const QString &chinese, const char *key);

// The text of a key in the current locale's catalogue. Gives the default text
// when nothing is registered, when the current locale reaches no catalogue,
// when the catalogue lacks the key, or when the message needs an argument the
// request lacks. An absent or empty key looks the default text up as the key.
std::optional<QString> lookupMessage(const std::optional<QString> &defaultText, const std::optional<QString> &key,
                                     const QVariantList &arguments = {});

// The text for a count: the keyed message when the current catalogue has one,
// else the given form the current locale's plural rules pick.
QString pluralMessage(double count, const std::optional<QString> &key, const QVariantList &arguments,
                      const PluralForms &forms);

// Counts completed loads; page bindings follow it to pick up a new locale.
quint64 localeRevision();

// Back to the state before the first load (nothing registered, "en_US"). The
// catalogues themselves stay built. For tests.
void resetLocaleState();

} // namespace bw
