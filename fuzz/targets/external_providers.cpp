// The core's provider list: a text either reads as a list of providers or is
// refused, and a list that reads writes back to a text that reads again to
// the same providers.

#include "core/groups_refresh.h"
#include "models/values/record_json.h"
#include "support/fuzz_support.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    // The app refuses deep nesting before parsing (decodeJsonAdaptive); texts
    // with few brackets cannot nest deeply.
    if (std::count(bytes.begin(), bytes.end(), '[') + std::count(bytes.begin(), bytes.end(), '{') > 256)
        return 0;
    const Json value = Json::parse(bytes.toStdString(), nullptr, false);
    if (value.is_discarded())
        return 0;
    const Expected<QList<ExternalProvider>, QString> providers = readExternalProviders(value);
    if (!providers)
        return 0;
    Json list = Json::array();
    for (const ExternalProvider &provider : *providers)
        list.push_back(toJson(provider));
    const Expected<QList<ExternalProvider>, QString> again =
        readExternalProviders(Json::parse(list.dump(), nullptr, false));
    BW_FUZZ_CHECK(again.hasValue());
    BW_FUZZ_CHECK(*again == *providers);
    return 0;
}
