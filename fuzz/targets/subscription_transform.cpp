// The subscription rewrite over any text the service might send: it never
// throws, a degraded result hands the input back unchanged, and a rewritten
// document reads again with every group it reports.

#include "config/subscription_transform.h"
#include "platform/yaml.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const QByteArray text = fuzz::bytesOf(data, size);
    const QStringList pool{QStringLiteral("10.0.0.1"), QStringLiteral(" ")};
    const TransformResult result = transformSubscriptionSafely(text, pool);
    if (result.degraded) {
        BW_FUZZ_CHECK(result.yaml == text);
        BW_FUZZ_CHECK(result.groupMembers.isEmpty() && !result.mainSelectGroup);
        return 0;
    }
    if (result.yaml == text)
        return 0;
    auto again = yaml::parse(result.yaml);
    BW_FUZZ_CHECK(again.hasValue() && again->is_object());
    BW_FUZZ_CHECK((*again)["rules"].is_array());
    if (result.mainSelectGroup)
        BW_FUZZ_CHECK(result.groupMembers.contains(*result.mainSelectGroup));
    for (const QString &wrapper : result.wrapperGroups)
        BW_FUZZ_CHECK(result.groupMembers.contains(wrapper));
    return 0;
}
