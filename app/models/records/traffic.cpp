#include "models/records/traffic.h"

namespace bw {

TrafficShow trafficShow(double bytes)
{
    const ScaledBytes scaled = scaleBytes(bytes);
    QString value = QString::number(scaled.value, 'f', 1);
    if (value.contains(QLatin1Char('.'))) {
        while (value.endsWith(QLatin1Char('0')))
            value.chop(1);
        if (value.endsWith(QLatin1Char('.')))
            value.chop(1);
    }
    return {value, toQString(memberName(scaled.unit))};
}

} // namespace bw
