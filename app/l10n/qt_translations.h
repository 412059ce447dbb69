#pragma once

#include <QString>

namespace bw {

// Qt's own translations of its standard controls (dialog buttons and the
// like), for the locale our catalogues resolved to. Installing replaces the
// previous set; false when Qt has none for that locale, which leaves Qt's
// English texts.
bool installQtTranslations(const QString &localeName);

// Installs them for the current locale and swaps them on every later load.
// Call before App's root document loads.
void followLocaleWithQtTranslations();

} // namespace bw
