#pragma once

// The two texts that name a connection wherever it is listed or detailed:
// where it goes and which program opened it.

#include "models/records/tracker_info.h"

#include <QString>

namespace bw {

// network + "://" + the non-empty of host and destination IP joined by "/" +
// ":" + port: "tcp://example.test/10.0.0.1:443", "tcp://10.0.0.1:443".
QString connectionTargetText(const TrackerInfo &tracker);

// The process name, with "(" + uid + ")" appended when the uid is not 0;
// trimmed, so empty when there is neither.
QString connectionProcessText(const TrackerInfo &tracker);

} // namespace bw
