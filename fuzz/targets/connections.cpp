// The core's connections list: a reply either reads as a list or is reported
// degraded, and a list that reads writes back to a reply that reads again to
// the same connections.

#include "core/core_records.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const ConnectionsSnapshot snapshot = parseConnectionsPayload(QString::fromUtf8(bytes));
    if (!snapshot.ok) {
        BW_FUZZ_CHECK(snapshot.connections.isEmpty());
        return 0;
    }
    Json list = Json::array();
    for (const TrackerInfo &info : snapshot.connections)
        list.push_back(toJson(info));
    const Json reply = {{"connections", list}};
    const ConnectionsSnapshot again = parseConnectionsPayload(QString::fromStdString(reply.dump()));
    BW_FUZZ_CHECK(again.ok);
    BW_FUZZ_CHECK(again.connections == snapshot.connections);
    return 0;
}
