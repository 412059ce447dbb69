// The account's stored rule lists, read back from the preferences: the
// first byte picks the user rules or the internal network, the rest is the
// stored text. A text either reads or fails with a message; what reads is
// stored again as the app stores it and reads to the same list, and the
// second text is the first one's fixed point.

#include "rules/internal_network_service.h"
#include "rules/user_rule.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    if (size == 0)
        return 0;
    fuzz::ensureApp();
    const QString text = QString::fromUtf8(fuzz::bytesOf(data + 1, size - 1));
    if (data[0] % 2 == 0) {
        const Expected<QList<UserRule>, JsonError> rules = decodeUserRules(text);
        if (!rules) {
            BW_FUZZ_CHECK(!rules.error().text().isEmpty());
            return 0;
        }
        const QString stored = encodeUserRules(*rules);
        const Expected<QList<UserRule>, JsonError> again = decodeUserRules(stored);
        BW_FUZZ_CHECK(again && *again == *rules);
        BW_FUZZ_CHECK(encodeUserRules(*again) == stored);
        return 0;
    }
    const InternalNetworkSettings settings = decodeInternalNetwork(text);
    const QString stored = encodeInternalNetwork(settings);
    BW_FUZZ_CHECK(decodeInternalNetwork(stored) == settings);
    BW_FUZZ_CHECK(encodeInternalNetwork(decodeInternalNetwork(stored)) == stored);
    return 0;
}
