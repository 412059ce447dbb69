#pragma once

// The outcome of one subscription fetch, as every caller of the refresh gets
// it, failures included.

#include "models/records/enums_apply.h"
#include "models/values/record_json.h"

#include <QList>
#include <QString>

#include <optional>

namespace bw {

struct SubscriptionFetchResult
{
    // The user-facing failure text; absent on success.
    std::optional<QString> message;
    // 0 on success, -1 for a local failure, else the client API envelope's code.
    int code = 0;
    // The failure text again; empty on success.
    QString detail;
    // On success, the entry-server IP pool the transformation used; absent
    // when it degraded.
    std::optional<QList<QString>> appliedEntryIps;
    // The "subscription_revision" of the reply's meta, when it carried one.
    std::optional<qint64> responseRevision;
    // Set only on the copy handed to a caller that joined another caller's
    // successful fetch.
    bool joinedInFlight = false;
    ApplyObservation observation = ApplyObservation::notApplied;
    bool operator==(const SubscriptionFetchResult &) const = default;
};
BOOST_DESCRIBE_STRUCT(SubscriptionFetchResult, (),
                      (message, code, detail, appliedEntryIps, responseRevision, joinedInFlight, observation))

} // namespace bw
