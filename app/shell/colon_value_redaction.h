#pragma once

// The "key: value" form of YAML documents and of headers, as logs hold it:
// the whole value of a secret-named key is masked as YAML delimits it. A
// quoted value runs to its closing quote (escapes and doubled quotes inside),
// a nested flow collection to its closing bracket, a plain value in a flow
// collection to that flow's "," "}" "]", and a plain block value to the end
// of its line (a comment there goes with it). After a block value, the lines
// indented deeper than the key are its continuation (a block scalar, a value
// on the next line, a multi-line plain scalar) and are masked line by line;
// after an empty value, so are the items of a sequence at the key's own
// indentation. The explicit-key form ("? key", then ": value" at the same
// column on the next line) is read the same way. Quotes and brackets are only
// followed within a line, so a cut-off line never pairs with a later one.

#include <QString>

namespace bw {

QString maskColonValues(const QString &text);

} // namespace bw
