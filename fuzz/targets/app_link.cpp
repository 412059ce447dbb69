// App links as the host hands them over (a command line, another copy's
// request): the log form keeps scheme and host only, and the address of an
// install-config link reaches the confirmation's rich text as text.

#include "pages/profiles/app_link_import.h"
#include "shell/app_links_service.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString logged = bw::loggableLink(text);
    BW_FUZZ_CHECK(!logged.contains(QLatin1Char('?')) && !logged.contains(QLatin1Char('#')));

    if (const std::optional<QString> url = bw::installConfigUrl(text)) {
        BW_FUZZ_CHECK(text.contains(QLatin1String("install-config"), Qt::CaseInsensitive));
        // Only the span's own two tags are markup.
        BW_FUZZ_CHECK(bw::appLinkDialogBody(*url, 0xFF000000u).count(QLatin1Char('<')) == 2);
    }
    return 0;
}
