#pragma once

#include <QString>

namespace bw {

// Makes text safe inside a single-quoted script literal: backslashes doubled
// first, then quotes, line feeds and the two script line separators escaped
// and carriage returns dropped, and last every "<" of that result written as
// "\x3C", so the literal reads back as the text without its carriage returns
// and no text can change how the page around it is parsed: neither close
// the script element nor, by "<!--" and "<script", hold the parser in the
// state where the script's own end tag no longer ends it.
QString escapeJsSingleQuoted(const QString &text);

} // namespace bw
