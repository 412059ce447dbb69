#pragma once

#include <QString>

namespace bw {

// Makes text safe inside a single-quoted script literal: backslashes doubled
// first, then quotes, line feeds and the two script line separators escaped
// and carriage returns dropped, and last every "</" of that result escaped,
// so the literal reads back as the text without its carriage returns and
// cannot close a script element.
QString escapeJsSingleQuoted(const QString &text);

} // namespace bw
