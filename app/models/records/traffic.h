#pragma once

#include "models/records/enums_settings.h"
#include "models/values/record_json.h"

namespace bw {

// One traffic sample; the core reports integers or fractions and they are kept as given.
struct Traffic
{
    Number up;
    Number down;
    bool operator==(const Traffic &) const = default;
};
BOOST_DESCRIBE_STRUCT(Traffic, (), (up, down))

// A traffic amount formatted for display: "1.5" and "MB".
struct TrafficShow
{
    QString value;
    QString unit;
    bool operator==(const TrafficShow &) const = default;
};
BOOST_DESCRIBE_STRUCT(TrafficShow, (), (value, unit))

// The amount in the largest unit up to TB, with at most one decimal and no
// trailing zeros (1.0 shows as 1).
TrafficShow trafficShow(double bytes);

} // namespace bw
