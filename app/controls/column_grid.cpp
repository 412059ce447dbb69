/*
 * Tries each column's height as a level and keeps the lowest with room for the span.
 */
#include "controls/column_grid.h"

#include <cmath>
#include <limits>

namespace bw {

GridPlacement findPlacement(const QList<double> &columnHeights, int span)
{
    const auto count = columnHeights.size();
    GridPlacement best{0, std::numeric_limits<double>::infinity()};
    for (qsizetype j = 0; j < count; ++j) {
        const double v = columnHeights[j];
        if (v > best.y || std::abs(best.y - v) < kGridLevelTolerance)
            continue;
        // For heights {100, 40, 40} and span 2, level 100 gives column 0; level 40 restarts the
        // run at column 1, fits and replaces it.
        qsizetype runStart = 0;
        qsizetype runLength = 0;
        for (qsizetype k = 0; k < count; ++k) {
            // Too few columns remain to complete the run.
            if (count - k < span - runLength)
                break;
            const double h = columnHeights[k];
            if (h < v || h - v < kGridLevelTolerance) {
                if (++runLength == span)
                    break;
            } else {
                runLength = 0;
                runStart = k + 1;
            }
        }
        if (runLength == span)
            best = {int(runStart), v};
    }
    return best;
}

} // namespace bw
