// Subscription YAML from the service: a document either reads, within the
// node and depth limits, or fails with a located message; a document that
// reads writes back as YAML that reads again to the same value, and a plain
// scalar kept as its source text is written back as that text.

#include "platform/yaml.h"
#include "support/fuzz_support.h"

#include <cmath>

namespace {

// JSON equality, with NaN equal to itself: ".nan" must survive the trip.
bool same(const bw::Json &a, const bw::Json &b)
{
    if (a.is_number_float() && b.is_number_float() && std::isnan(a.get<double>()) && std::isnan(b.get<double>()))
        return true;
    if (a.type() != b.type() && !(a.is_number() && b.is_number()))
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !same(ia.value(), ib.value()))
                return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i]))
                return false;
        return true;
    }
    return a == b;
}

// Every kept-text scalar writes back as exactly its source text.
bool keptTextWritesBack(const bw::Json &v)
{
    if (v.is_object() || v.is_array()) {
        for (const auto &item : v)
            if (!keptTextWritesBack(item))
                return false;
        return true;
    }
    const auto source = bw::yaml::sourceText(v);
    if (!source)
        return true;
    const std::string line = "v: " + *source + "\n";
    return bw::yaml::write(bw::Json{{"v", v}}) == line && bw::yaml::toYamlText(bw::Json{{"v", v}}) == line
           && bw::yaml::numberOf(v).has_value() == bw::yaml::plainValue(v).is_number();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    // A smaller node limit than the product's keeps alias bombs quick; the
    // limit's code path is the same.
    yaml::ParseLimits limits;
    limits.maxNodes = 20000;
    const QByteArray text = fuzz::bytesOf(data, size);
    auto parsed = yaml::parse(text, limits);
    if (!parsed) {
        BW_FUZZ_CHECK(!parsed.error().message.isEmpty());
        BW_FUZZ_CHECK(parsed.error().line >= 0 && parsed.error().column >= 0);
        return 0;
    }
    const std::string written = yaml::write(*parsed);
    auto again = yaml::parse(QByteArrayView(written.data(), qsizetype(written.size())), limits);
    BW_FUZZ_CHECK(again.hasValue());
    BW_FUZZ_CHECK(same(*parsed, *again));
    BW_FUZZ_CHECK(keptTextWritesBack(*parsed));
    return 0;
}
