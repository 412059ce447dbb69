// A client API reply body as it arrives: the strict UTF-8 and JSON decode,
// then the envelope and its meta. Bytes either fail with the reply error
// text or give an envelope whose code, data and meta are what the body says;
// whatever a hostile meta holds, the maps it brings stay within their bound
// and hold only the values the client acts on.

#include "api/api_envelope.h"
#include "api/api_json_read.h"
#include "api/decode_api_json.h"
#include "support/fuzz_support.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const Expected<Json, QString> body = decodeApiJsonNow(fuzz::bytesOf(data, size));
    if (!body) {
        BW_FUZZ_CHECK(body.error().startsWith(QStringLiteral("Invalid API JSON response: ")));
        return 0;
    }
    if (isEnvelope(*body))
        BW_FUZZ_CHECK(hasEnvelopeKeys(*body));

    RawApiEnvelope envelope;
    try {
        envelope = parseEnvelope(*body, {});
    } catch (const ApiFormatError &) {
        // A meta the client cannot trust makes the whole reply unusable; it
        // is refused, not half read.
        BW_FUZZ_CHECK(jsonMember(*body, "meta") != nullptr);
        return 0;
    }
    const Json *code = jsonMember(*body, "code");
    if (!code)
        BW_FUZZ_CHECK(envelope.code == -1);
    else if (const auto n = lenientInt(*code); n && *n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max())
        BW_FUZZ_CHECK(envelope.code == *n);
    BW_FUZZ_CHECK(isSuccessEnvelope(*body) == (hasEnvelopeKeys(*body) && envelope.code == 0));

    const Json *payload = jsonMember(*body, "data");
    BW_FUZZ_CHECK(envelope.data.has_value() == (payload && !payload->is_null()));
    if (envelope.data) {
        const Json *held = std::any_cast<Json>(&*envelope.data);
        BW_FUZZ_CHECK(held && *held == *payload);
    }

    const Json *meta = jsonMember(*body, "meta");
    BW_FUZZ_CHECK(envelope.meta.has_value() == (meta && meta->is_object()));
    if (!envelope.meta)
        return 0;
    if (const auto &ids = envelope.meta->proxyToLineIdMap) {
        BW_FUZZ_CHECK(ids->size() <= kMaxProxyMapEntries);
        for (auto it = ids->begin(); it != ids->end(); ++it)
            BW_FUZZ_CHECK(it.value() >= 1);
    }
    if (const auto &protocols = envelope.meta->proxyToProtocolMap) {
        BW_FUZZ_CHECK(protocols->size() <= kMaxProxyMapEntries);
        for (auto it = protocols->begin(); it != protocols->end(); ++it)
            BW_FUZZ_CHECK(QStringList({"ss", "ssr", "vmess", "anytls"}).contains(it.value()));
    }
    if (const auto &urgency = envelope.meta->appUpdateUrgency) {
        BW_FUZZ_CHECK(envelope.meta->appUpdateRevision && *envelope.meta->appUpdateRevision >= 1);
        BW_FUZZ_CHECK(QStringList({"normal", "urgent", "critical"}).contains(*urgency));
    }
    if (const auto &catalog = envelope.meta->endpointCatalog)
        for (const SiteUrl &link : catalog->site_urls)
            BW_FUZZ_CHECK(!link.url.isEmpty());
    // The same meta read again reads the same: nothing in it depends on what
    // was read before.
    BW_FUZZ_CHECK(parseMeta(*meta) == *envelope.meta);
    return 0;
}
