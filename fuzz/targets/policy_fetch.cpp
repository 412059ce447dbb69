// The policy fetch reads the service's bytes twice: the reply's data, parsed
// for the signed-in owner and the running build, and the snapshot that it
// stores, read back by the next boot. Data that is not an object is never
// parsed; a document that parses, stored and loaded again, is the same
// document; any text read as a stored snapshot loads or is refused.

#include "failover/failover_policy.h"
#include "support/fuzz_support.h"

namespace {
constexpr qint64 kBuild = 100;
constexpr qint64 kUser = 7;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The boot's reader of whatever the store holds.
    if (const std::optional<FailoverPolicyDocument> restored =
            loadFailoverPolicySnapshot(QString::fromUtf8(bytes), kBuild)) {
        const QString again = fromStd(failoverPolicyDocumentToJson(*restored).dump());
        const std::optional<FailoverPolicyDocument> reloaded = loadFailoverPolicySnapshot(again, kBuild);
        BW_FUZZ_CHECK(reloaded.has_value());
        BW_FUZZ_CHECK(*reloaded == *restored);
    }

    // The fetch's reader of the reply's data.
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return 0;
    auto parsed = parseFailoverPolicyDocument(json, kBuild, kUser);
    if (!parsed) {
        if (const auto *scope = std::get_if<ScopeMismatchException>(&parsed.error()))
            BW_FUZZ_CHECK(scope->snapshotUserId > 0 && scope->snapshotUserId != kUser);
        BW_FUZZ_CHECK(!failoverPolicyParseErrorText(parsed.error()).isEmpty());
        return 0;
    }
    const FailoverPolicyDocument &document = *parsed;
    BW_FUZZ_CHECK(document.scope.userId < 1 || document.scope.userId == kUser);
    BW_FUZZ_CHECK(document.schemaVersion <= kFailoverSchemaSupported);

    const QString snapshot = fromStd(failoverPolicyDocumentToJson(document).dump());
    const std::optional<FailoverPolicyDocument> loaded = loadFailoverPolicySnapshot(snapshot, kBuild);
    BW_FUZZ_CHECK(loaded.has_value());
    BW_FUZZ_CHECK(*loaded == document);
    return 0;
}
