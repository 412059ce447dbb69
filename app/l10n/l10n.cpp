#include "l10n/l10n.h"

#include "l10n/locale_events.h"
#include "l10n/message_lookup.h"
#include "l10n/qt_translations.h"

#include <QLocale>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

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

namespace {

// Qt Quick Controls 6.4 give a button box's standard buttons their texts once,
// when it makes them, and do not follow a change of translators; setting the
// same buttons again makes them anew with the texts now in force.
void remakeStandardButtons(QObject *root)
{
    if (root == nullptr)
        return;
    QList<QObject *> objects = root->findChildren<QObject *>();
    objects.prepend(root);
    for (QObject *object : objects) {
        if (!object->inherits("QQuickDialogButtonBox"))
            continue;
        const QVariant buttons = object->property("standardButtons");
        if (buttons.toInt() == 0)
            continue;
        object->setProperty("standardButtons", 0);
        object->setProperty("standardButtons", buttons);
    }
}

} // namespace

void followLocaleInView(QQuickView *view)
{
    // First, so Qt's translators are swapped before the view is told.
    followLocaleWithQtTranslations();
    QObject::connect(&LocaleEvents::instance(), &LocaleEvents::loaded, view, [view] {
        view->engine()->retranslate();
        remakeStandardButtons(view->rootObject());
        remakeStandardButtons(view->contentItem());
    });
}

} // namespace bw
