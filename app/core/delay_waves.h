#pragma once

// The small operations the delay-test batches are built from: the waves a batch
// runs in, the counter that makes the proxy lists sort again, and the
// release of one proxy's test slot.

#include "core/delay_records.h"

#include <QList>
#include <QString>

namespace bw {

class ProviderContainer;

inline constexpr qsizetype kDelayWaveSize = 50;

// Consecutive slices of 50 in list order, the last one holding the rest; an
// empty list gives no wave.
template <class T>
QList<QList<T>> splitIntoWaves(const QList<T> &items)
{
    QList<QList<T>> waves;
    for (qsizetype i = 0; i < items.size(); i += kDelayWaveSize)
        waves.append(items.mid(i, kDelayWaveSize));
    return waves;
}

// Returns sortNumProvider's value and stores that value plus 1.
qint64 getSortNum(ProviderContainer &container);

// Ends one test of proxy in group: the tracker keys a test by the URL it
// measures with, so the key is the group's test URL (the app's when the group
// has none or is unknown) and the proxy. An empty name releases nothing.
void releaseDelayTest(ProviderContainer &container, const QString &group, const QString &proxy,
                      DelayTestTracker &tracker = delayTestTracker());

} // namespace bw
