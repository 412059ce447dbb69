// Subscription YAML from the service: a document either reads, within the
// node and depth limits, or fails with a located message; a document that
// reads writes back as YAML that reads again to the same value, and a plain
// scalar kept as its source text is written back as that text. The bytes as
// a text the code sets write and read back as that text, whatever marks they
// hold.

#include "platform/yaml.h"
#include "support/fuzz_support.h"


namespace {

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
    if (QString::fromUtf8(text).toUtf8() == text) {
        const Json set{{"v", text.toStdString()}};
        for (const std::string &written : {yaml::write(set), yaml::toYamlText(set)}) {
            auto back = yaml::parse(QByteArrayView(written.data(), qsizetype(written.size())), limits);
            BW_FUZZ_CHECK(back.hasValue() && (*back)["v"] == set["v"]);
            BW_FUZZ_CHECK(yaml::textOf((*back)["v"]) == yaml::textOf(set["v"]));
        }
    }
    auto parsed = yaml::parse(text, limits);
    if (!parsed) {
        BW_FUZZ_CHECK(!parsed.error().message.isEmpty());
        BW_FUZZ_CHECK(parsed.error().line >= 0 && parsed.error().column >= 0);
        return 0;
    }
    const std::string written = yaml::write(*parsed);
    auto again = yaml::parse(QByteArrayView(written.data(), qsizetype(written.size())), limits);
    BW_FUZZ_CHECK(again.hasValue());
    // NaN must survive the trip, and a number may come back another kind.
    BW_FUZZ_CHECK(fuzz::jsonAlike(*parsed, *again, fuzz::Numbers::anyKind));
    BW_FUZZ_CHECK(keptTextWritesBack(*parsed));
    return 0;
}
