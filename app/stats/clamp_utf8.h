#pragma once

#include <QString>

namespace bw {

// Control characters (U+0000 to U+001F, U+007F) become "?"; a text longer
// than maxBytes in UTF-8 is cut at a character boundary at or below it.
QString clampUtf8(const QString &text, qsizetype maxBytes);

} // namespace bw
