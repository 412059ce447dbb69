#pragma once

#include <QString>

namespace bw {

// Whether the app's own message catalogues cover a locale: its language,
// read in canonical form (deprecated codes such as "iw" become "he"), is one
// of en, ja, ru, zh. The country plays no part. Accepts "zh", "zh_TW", "zh-Hant-TW".
bool isSupportedLocale(const QString &locale);

// The current language subtag for a deprecated one; others come back lower-cased.
QString canonicalLanguage(const QString &language);

} // namespace bw
