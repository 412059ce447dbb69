// The redaction every text bound for support passes through: log lines of
// earlier runs, replies and error texts, whatever bytes they hold. Any text
// is masked without harm, and a secret on a line of its own stays masked
// whatever the lines before it left open (a cut-off JSON string, a dangling
// "Bearer", a half address).

#include "shell/startup_failure.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    (void)redactForLog(text);

    static const QString secret = QStringLiteral("Zq9Secret7");
    if (text.contains(QStringLiteral("Zq9"), Qt::CaseInsensitive))
        return 0;
    static const char *const shapes[] = {
        "refresh_token=%1",
        "{\"refreshToken\":\"%1\"}",
        "Cookie: a=%1",
        "X-Api-Key: %1",
        "  password: %1",
        "Authorization: Bearer %1",
        "trojan://%1@h.example.com:443",
        "vmess://%1",
        "https://sub.example.com/s/%1",
        "https%3A%2F%2Fsub.example.com%2F%1",
    };
    for (const char *shape : shapes) {
        const QString line = QString::fromLatin1(shape).arg(secret);
        BW_FUZZ_CHECK(!redactForLog(text + u'\n' + line + u'\n').contains(secret));
    }
    return 0;
}
