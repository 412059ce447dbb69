#pragma once

#include <QList>
#include <QString>

namespace bw {

// Longest bypass pattern kept; anything longer is taken for pasted garbage.
inline constexpr int kMaxBypassPatternLength = 512;

// One list out of several: every entry trimmed, empty entries and entries
// longer than kMaxBypassPatternLength dropped, an entry that repeats an earlier
// one when letter case is ignored dropped (the earlier spelling wins), order
// kept.
QList<QString> mergeBypassDomains(const QList<QList<QString>> &lists);

} // namespace bw
