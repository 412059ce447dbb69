// The in-place read of the usual part of YAML against libyaml's read of the
// same text: whatever the in-place read takes, libyaml reads too, to the same
// value, typed alike, its keys in the same order.

#include "platform/yaml.h"
#include "support/fuzz_support.h"

#include <cmath>

namespace {

bool alike(const bw::Json &a, const bw::Json &b)
{
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !alike(ia.value(), ib.value()))
                return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!alike(a[i], b[i]))
                return false;
        return true;
    }
    if (a.is_number_float() && std::isnan(a.get<double>()))
        return std::isnan(b.get<double>());
    return a == b;
}

} // namespace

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
    BW_FUZZ_CHECK(alike(*subset, *full));
    return 0;
}
