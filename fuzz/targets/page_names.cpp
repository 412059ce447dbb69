// Names and icon sources from subscriptions as the page controls read them:
// the emoji pieces of a name join back to the name, and an icon source is
// only ever decoded from its "base64," part, else kept whole as an address.

#include "controls/emoji_spans.h"
#include "controls/empty_state_art.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    QString joined;
    for (const bw::EmojiSpan &span : bw::buildEmojiSpans(text)) {
        BW_FUZZ_CHECK(!span.text.isEmpty());
        joined += span.text;
    }
    BW_FUZZ_CHECK(joined == text);
    // Markup in a name is escaped, so no tag of its own survives.
    BW_FUZZ_CHECK(!bw::emojiRichText(text).contains(QLatin1String("<img")));

    const bw::ProxyIconSource icon = bw::readProxyIconSource(text);
    switch (icon.kind) {
    case bw::ProxyIconSource::Kind::defaultIcon:
        BW_FUZZ_CHECK(text.isEmpty());
        break;
    case bw::ProxyIconSource::Kind::image:
        BW_FUZZ_CHECK(text.contains(QLatin1String("base64,")) && !icon.image.isEmpty());
        break;
    case bw::ProxyIconSource::Kind::address:
        BW_FUZZ_CHECK(icon.address == text);
        break;
    }
    return 0;
}
