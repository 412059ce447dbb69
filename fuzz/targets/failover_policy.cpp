// The failover policy document the service sends, and the snapshot it is
// stored as: any JSON reads as a document or as a named refusal; a document
// that reads is stored as a snapshot that loads to the same document, and
// every line it names resolves to a policy.

#include "failover/failover_policy.h"
#include "support/fuzz_support.h"

namespace {
constexpr qint64 kBuild = 100;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    auto parsed = parseFailoverPolicyDocument(json, kBuild, 0);
    if (!parsed) {
        BW_FUZZ_CHECK(!failoverPolicyParseErrorText(parsed.error()).isEmpty());
        return 0;
    }
    const FailoverPolicyDocument &document = *parsed;

    const QString snapshot = fromStd(failoverPolicyDocumentToJson(document).dump());
    const std::optional<FailoverPolicyDocument> loaded = loadFailoverPolicySnapshot(snapshot, kBuild);
    BW_FUZZ_CHECK(loaded.has_value());
    BW_FUZZ_CHECK(*loaded == document);
    BW_FUZZ_CHECK(fromStd(failoverPolicyDocumentToJson(*loaded).dump()) == snapshot);

    for (auto it = document.byLineId.begin(); it != document.byLineId.end(); ++it) {
        const FailoverPolicy policy = resolveLinePolicy(document, it.key(), std::nullopt, QStringLiteral("p"));
        if (it.key() < 1)
            BW_FUZZ_CHECK(policy == builtInFailoverPolicy());
    }
    for (auto it = document.byProtocol.begin(); it != document.byProtocol.end(); ++it)
        resolveLinePolicy(document, 1, it.key(), QStringLiteral("p"));
    return 0;
}
