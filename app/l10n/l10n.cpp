#include "l10n/l10n.h"

#include "l10n/locale_events.h"
#include "l10n/message_lookup.h"

#include <QLocale>
#include <QQmlEngine>

namespace bw {

L10n::L10n(QObject *parent) : QObject(parent)
{
    connect(&LocaleEvents::instance(), &LocaleEvents::loaded, this, &L10n::revisionChanged);
}

int L10n::revision() const
{
    return static_cast<int>(localeRevision() & 0x7fffffff);
}

QString L10n::localeName() const
{
    return currentLocaleName();
}

QStringList L10n::supportedLocales() const
{
    return catalogueNames();
}

QString L10n::tr(const QString &key) const
{
    return currentLocalizedTexts().text(key);
}

QString L10n::text(const QString &key, const QVariant &argument) const
{
    return currentLocalizedTexts().text(key, argument);
}

void L10n::applyLanguage(const QString &setting)
{
    applyLanguageSetting(setting.isEmpty() ? std::nullopt : std::optional(setting), QLocale::system().uiLanguages());
}

void registerL10nQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterSingletonType<L10n>("Brindlewave", 1, 0, "L10n",
                                   [](QQmlEngine *, QJSEngine *) -> QObject * { return new L10n; });
}

} // namespace bw
