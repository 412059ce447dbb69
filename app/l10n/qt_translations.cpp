#include "l10n/qt_translations.h"

#include "l10n/locale_events.h"
#include "l10n/message_lookup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <vector>

namespace bw {

namespace {

std::vector<std::unique_ptr<QTranslator>> &installed()
{
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

} // namespace

bool installQtTranslations(const QString &localeName)
{
    auto &translators = installed();
    for (auto &translator : translators)
        QCoreApplication::removeTranslator(translator.get());
    translators.clear();

    const QLocale locale(localeName);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Widgets and plain Qt texts sit in qtbase, Quick Controls' in qtdeclarative.
    for (const char *catalogue : {"qtbase", "qtdeclarative"}) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(locale, QLatin1String(catalogue), QStringLiteral("_"), folder))
            continue;
        QCoreApplication::installTranslator(translator.get());
        translators.push_back(std::move(translator));
    }
    return !translators.empty();
}

void followLocaleWithQtTranslations()
{
    static bool following = false;
    installQtTranslations(currentLocaleName());
    if (following)
        return;
    following = true;
    QObject::connect(&LocaleEvents::instance(), &LocaleEvents::loaded, &LocaleEvents::instance(),
                     [] { installQtTranslations(currentLocaleName()); });
}

} // namespace bw
