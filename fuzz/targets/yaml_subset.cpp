// The in-place read of the usual part of YAML against libyaml's read of the
// same text: whatever the in-place read takes, libyaml reads too, to the same
// value, typed alike, its keys in the same order.

#include "platform/yaml.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    yaml::ParseLimits limits;
    limits.maxNodes = 20000;
    const QByteArray text = fuzz::bytesOf(data, size);
    const auto subset = yaml::readSubset(text, limits);
    if (!subset)
        return 0;
    const auto full = yaml::readWithLibyaml(text, limits);
    BW_FUZZ_CHECK(full.hasValue());
    BW_FUZZ_CHECK(fuzz::jsonAlike(*subset, *full, fuzz::Numbers::sameKind));
    return 0;
}
