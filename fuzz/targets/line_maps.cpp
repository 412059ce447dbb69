// The line and protocol maps the failover manager keeps: as the service sends
// them and as they are stored. Whatever the JSON, the maps hold at most their
// cap, line ids of at least 1 and the four protocol words only; a map written
// in its stored form reads back to the same map.

#include "failover/line_maps.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;

    const LineIdMap ids = readLineIdMap(json);
    BW_FUZZ_CHECK(ids.size() <= kLineMapCap);
    Json storedIds = Json::object();
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        BW_FUZZ_CHECK(it.value() >= 1);
        storedIds[toStd(it.key())] = it.value();
    }
    BW_FUZZ_CHECK(readLineIdMap(storedIds) == ids);

    const ProtocolMap protocols = readProtocolMap(json);
    BW_FUZZ_CHECK(protocols.size() <= kLineMapCap);
    Json storedProtocols = Json::object();
    for (auto it = protocols.begin(); it != protocols.end(); ++it) {
        BW_FUZZ_CHECK(QStringList({"ss", "ssr", "vmess", "anytls"}).contains(it.value()));
        storedProtocols[toStd(it.key())] = toStd(it.value());
    }
    BW_FUZZ_CHECK(readProtocolMap(storedProtocols) == protocols);
    return 0;
}
