// The stored register links: any text reads as a list or as unreadable, and a
// list that reads writes back to a text that reads to the same list.

#include "account/secure_storage.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    QString error;
    const std::optional<QList<RegisterUrl>> links = registerUrlsFromText(text, &error);
    if (!links) {
        BW_FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const QString written = registerUrlsText(*links);
    const std::optional<QList<RegisterUrl>> again = registerUrlsFromText(written);
    BW_FUZZ_CHECK(again && *again == *links);
    BW_FUZZ_CHECK(registerUrlsText(*again) == written);
    return 0;
}
