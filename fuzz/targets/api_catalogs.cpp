// The endpoint and download catalogues of reply meta, and the JSON forms
// they are kept in: a catalogue that reads writes back to JSON that reads to
// the same catalogue, and a mirror never keeps a host that could carry a
// path, a user or a port.

#include "api/api_catalogs.h"
#include "api/api_json_read.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return 0;

    try {
        const EndpointCatalog endpoints = parseEndpointCatalog(json);
        for (const SiteUrl &link : endpoints.site_urls)
            BW_FUZZ_CHECK(!link.url.isEmpty());
        const Json written = endpointCatalogToJson(endpoints);
        BW_FUZZ_CHECK(parseEndpointCatalog(written) == endpoints);
    } catch (const ApiFormatError &) {
        const Json *links = jsonMember(json, "site_urls");
        BW_FUZZ_CHECK(links && links->is_array());
    }

    const std::optional<DownloadCatalog> downloads = parseDownloadCatalog(json);
    if (!downloads)
        return 0;
    BW_FUZZ_CHECK(!downloads->version.isEmpty());
    for (const DownloadHost &host : downloads->hosts) {
        BW_FUZZ_CHECK(!host.host.isEmpty() && host.tier >= 1 && host.tier <= 99);
        for (const QChar c : {u'/', u'?', u'#', u'@', u':'})
            BW_FUZZ_CHECK(!host.host.contains(c));
    }
    if (downloads->stall_kbps)
        BW_FUZZ_CHECK(*downloads->stall_kbps >= 5 && *downloads->stall_kbps <= 500);
    if (downloads->stall_window_s)
        BW_FUZZ_CHECK(*downloads->stall_window_s >= 5 && *downloads->stall_window_s <= 60);
    if (downloads->min_progress)
        BW_FUZZ_CHECK(*downloads->min_progress >= 0.05 && *downloads->min_progress <= 0.5);
    const Json written = downloadCatalogToJson(*downloads);
    const std::optional<DownloadCatalog> again = parseDownloadCatalog(written);
    BW_FUZZ_CHECK(again && *again == *downloads);
    return 0;
}
