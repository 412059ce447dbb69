#pragma once

// Where the code editor may fold: YAML by indentation (a line followed by
// deeper-indented lines), JavaScript and JSON by brackets that open on one
// line and close on a later one. A fold only hides lines from view; the text
// itself is never changed by folding.

#include "models/records/enums_storage.h"

#include <QList>
#include <QString>

namespace bw {

// Lines counted from 0; the fold shows firstLine and hides the lines after
// it up to and including lastLine.
struct FoldRange
{
    int firstLine = 0;
    int lastLine = 0;
    bool operator==(const FoldRange &) const = default;
};

QList<FoldRange> foldRanges(const QString &text, Language language);

// The line that holds position (a character index into text).
int lineOfPosition(const QString &text, qsizetype position);

} // namespace bw
