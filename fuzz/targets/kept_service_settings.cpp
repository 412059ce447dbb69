// What a network service held before our first write, as the preferences
// keep it (a file another process or a damaged disk may have changed): either
// it reads as a record whose proxy list is whole or empty, with ports a
// networksetup command takes and a kind that was not read as none, or as
// nothing; a record read writes back to the
// stored form that reads the same.

#include "support/fuzz_support.h"
#include "system_proxy/kept_service_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const Json stored = Json::parse(fuzz::bytesOf(data, size).toStdString(), nullptr, false);
    if (stored.is_discarded())
        return 0;
    const std::optional<KeptServiceSettings> kept = parseKeptServiceSettings(stored);
    BW_FUZZ_CHECK(kept.has_value() == (stored.is_array() || stored.is_object()));
    if (!kept)
        return 0;
    BW_FUZZ_CHECK(kept->proxies.isEmpty() || kept->proxies.size() == qsizetype(std::size(kProxyKinds)));
    for (const std::optional<ProxySlot> &slot : kept->proxies)
        BW_FUZZ_CHECK(!slot || (slot->port >= 0 && slot->port <= 65535));
    BW_FUZZ_CHECK(parseKeptServiceSettings(keptServiceSettingsJson(*kept)) == kept);
    return 0;
}
