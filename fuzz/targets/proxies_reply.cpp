// The getProxies line read straight into its records: whenever the direct
// reader takes a line, the usual path (the tree, the envelope,
// takeProxiesData, buildGroups) must read it too, to the same envelope, the
// same names, the same records and the same groups or the same error.

#include "core/core_ipc_client.h"
#include "core/core_line_reader.h"
#include "core/decode_json_adaptive.h"
#include "core/proxies_reply_reader.h"
#include "support/fuzz_support.h"

namespace {

std::string groupsText(const bw::Expected<QList<bw::Group>, bw::JsonError> &groups)
{
    return groups ? bw::toJson(*groups).dump() : "error " + groups.error().text().toStdString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    // The reader is handed lines the line reader has checked as UTF-8: two
    // keys of different malformed bytes are one text once each is replaced.
    if (firstInvalidUtf8(QByteArray::fromRawData(line.data(), qsizetype(line.size()))) >= 0)
        return 0;
    const std::optional<ProxiesReplyLine> direct = readProxiesReplyLine(line);
    if (!direct)
        return 0;
    Expected<Json, QString> decoded = decodeJson(line);
    BW_FUZZ_CHECK(decoded);
    Expected<ActionResult, QString> usual = actionResultOf(std::move(*decoded));
    BW_FUZZ_CHECK(usual);
    BW_FUZZ_CHECK(direct->envelope.method == usual->method && direct->envelope.id == usual->id &&
                  direct->envelope.code == usual->code);
    Expected<ProxiesData, QString> taken = takeProxiesData(std::move(usual->data));
    BW_FUZZ_CHECK(taken);
    BW_FUZZ_CHECK(direct->proxies.all == taken->all);
    BW_FUZZ_CHECK(direct->proxies.proxies.keys() == taken->proxies.keys());
    BW_FUZZ_CHECK(direct->proxies.proxies.holdsRecords());
    for (const QString &key : direct->proxies.proxies.keys())
        BW_FUZZ_CHECK(direct->proxies.proxies.record(key) == taken->proxies.record(key));
    ComputeGroupsState viaDirect;
    viaDirect.proxiesData = direct->proxies;
    ComputeGroupsState viaUsual;
    viaUsual.proxiesData = std::move(*taken);
    BW_FUZZ_CHECK(groupsText(buildGroups(viaDirect)) == groupsText(buildGroups(viaUsual)));
    return 0;
}
