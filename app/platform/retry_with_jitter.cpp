/*
 * Draws a random wait, or 0 when the maximum is not positive.
 */
#include "platform/retry_with_jitter.h"

#include <QRandomGenerator>

namespace bw {

qint64 jitterMs(qint64 maxMs)
{
    if (maxMs <= 0)
        return 0;
    // bounded() excludes its limit, so the 1 added makes maxMs itself reachable.
    return qint64(QRandomGenerator::system()->bounded(quint64(maxMs) + 1));
}

} // namespace bw
