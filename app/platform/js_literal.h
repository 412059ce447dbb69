#pragma once

#include <QString>

namespace bw {

// Makes text safe inside a single-quoted script literal: backslashes doubled
// first, then quotes, line feeds, carriage returns, the two script line
// separators and "</" escaped, so the literal reads back as the same text and
// cannot close a script element.
QString escapeJsSingleQuoted(const QString &text);

} // namespace bw
