#include "system_proxy/bypass_domains.h"

#include <QSet>

namespace bw {

namespace {
// Counted in code points, so a pattern of non-Latin text is not cut short by
// its UTF-16 length.
int patternLength(const QString &s)
{
    int n = 0;
    for (auto it = s.cbegin(); it != s.cend(); ++it) {
        if (it->isHighSurrogate() && it + 1 != s.cend() && (it + 1)->isLowSurrogate())
            ++it;
        ++n;
    }
    return n;
}
} // namespace

QList<QString> mergeBypassDomains(const QList<QList<QString>> &lists)
{
    QList<QString> out;
    QSet<QString> seen;
    for (const auto &list : lists) {
        for (const QString &entry : list) {
            const QString pattern = entry.trimmed();
            if (pattern.isEmpty() || patternLength(pattern) > kMaxBypassPatternLength)
                continue;
            const QString folded = pattern.toCaseFolded();
            if (seen.contains(folded))
                continue;
            seen.insert(folded);
            out.append(pattern);
        }
    }
    return out;
}

} // namespace bw
