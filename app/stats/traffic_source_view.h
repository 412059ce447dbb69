#pragma once

// What the traffic-source page and its exported report show for one range,
// derived anew from the recorder's in-memory history at every rebuild.

#include "stats/usage_history.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace bw {

enum class TrafficRange { day, week, month };

QString trafficRangeLabel(TrafficRange range);
int trafficRangeDays(TrafficRange range);

struct TrafficBar
{
    QString label;
    qint64 up = 0;
    qint64 down = 0;
    std::optional<QString> dayKey;
    bool unrecorded = false;
    bool operator==(const TrafficBar &) const = default;
};

struct TrafficSourceRow
{
    QString name;
    UpDownBytes proxy;
    UpDownBytes direct;
    std::optional<QString> peakLabel;
    std::optional<TargetUsage> topTarget;
    bool operator==(const TrafficSourceRow &) const = default;
};

struct TrafficDayDetail
{
    QString dayKey;
    HourlyCurve hourlyUp{};
    HourlyCurve hourlyDown{};
    OrderedMap<QString, HourlyCurve> processHourly;
    std::optional<QString> peakLabel;
    bool summarizedByDay = false;
    qint64 coveredHours = 0;
    bool operator==(const TrafficDayDetail &) const = default;
};

struct TrafficSourceView
{
    UpDownBytes proxy;
    UpDownBytes direct;
    QList<TrafficBar> bars;
    std::optional<int> selectedBarIndex;
    QList<TrafficSourceRow> rows;
    std::optional<TrafficDayDetail> dayDetail;
    QString chartTitle;
    QString rangeLabel;
    std::optional<QString> updatedAt;
    std::optional<QString> gapsText;
    bool hasUnknownProcess = false;
    bool isEmpty = false;
    bool operator==(const TrafficSourceView &) const = default;
};

QString formatTrafficBytes(qint64 bytes);

// Days follow the machine's local zone; "today" comes from bw::clock().
TrafficSourceView buildTrafficSourceView(const UsageHistory &history, TrafficRange range,
                                         const std::optional<QString> &selectedDayKey);

// The process curves the day section draws: the first five, in map order.
QList<std::pair<QString, HourlyCurve>> dayDetailCurves(const TrafficDayDetail &detail);

// Every line ends with a line feed.
QString buildTrafficSourceReport(const TrafficSourceView &view);

} // namespace bw
