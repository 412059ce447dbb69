// A lookup service's reply: any bytes either fail to parse as JSON or give
// every parser an address or "invalid json", never anything else.

#include "api/ip_lookup.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const Json reply = Json::parse(data, data + size, nullptr, false);
    if (reply.is_discarded())
        return 0;
    for (const IpLookupParser parser : {IpLookupParser::A, IpLookupParser::B, IpLookupParser::C, IpLookupParser::D}) {
        const Expected<IpInfo, QString> parsed = parseIpLookupReply(parser, reply);
        BW_FUZZ_CHECK(parsed || parsed.error() == QStringLiteral("invalid json"));
    }
    return 0;
}
