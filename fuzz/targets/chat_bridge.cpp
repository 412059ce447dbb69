// The chat page's bridge messages, which a page running remote script sends
// as it likes: whatever the bytes, a message either reads to a type and a
// payload or not at all; an unread count is never negative; the payload's
// log text is one line within its bound; and any text escaped for a
// single-quoted script literal holds no raw line break and no "<", so it
// can neither close a script element nor change how the page is parsed.

#include "support/chat/chat_bridge.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString escaped = escapeJsSingleQuoted(QString::fromUtf8(bytes));
    BW_FUZZ_CHECK(!escaped.contains(QLatin1Char('\n')) && !escaped.contains(QLatin1Char('\r')));
    BW_FUZZ_CHECK(!escaped.contains(QLatin1Char('<')));
    const std::optional<ChatBridgeMessage> message = readChatBridgeMessage(bytes);
    if (!message)
        return 0;
    BW_FUZZ_CHECK(unreadCountFromPayload(message->payload) >= 0);
    const QString logged = chatPayloadLogText(message->payload);
    BW_FUZZ_CHECK(!logged.contains(QLatin1Char('\n')) && !logged.contains(QLatin1Char('\r')));
    BW_FUZZ_CHECK(logged.size() <= kChatDiagLogLimit + 1);
    return 0;
}
