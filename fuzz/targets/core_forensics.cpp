// The host's answer about who listens on the mixed port, shaped for the
// upload bundle: whatever the host sends, the group stays within its byte
// budget and every candidate's link to the app is one of its three values.

#include "diagnostics/core_forensics.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const Json envelope = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (envelope.is_discarded())
        return 0;
    const Json before{{"observation_id", 3}, {"is_current", true}};
    Json shaped;
    try {
        shaped = shapeForensicsEvidence(envelope, before, before, QStringLiteral("a"), QStringLiteral("b"));
    } catch (const MalformedForensicsEnvelope &) {
        return 0;
    }
    BW_FUZZ_CHECK(encodedJsonSize(shaped) <= kForensicsByteBudget);
    if (const auto it = shaped.find("candidates"); it != shaped.end()) {
        BW_FUZZ_CHECK(it->is_array());
        for (const Json &c : *it) {
            const std::string link = c.at("gui_link").get<std::string>();
            BW_FUZZ_CHECK(link == "unknown" || link == "notObserved" || link == "observed");
        }
    }
    return 0;
}
