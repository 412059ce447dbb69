/*
 * Supplies the fallback counter, which reports the placeholder and answers 0, for when no other
 * counter is installed.
 */
#include "models/state/unread_messages.h"
#include "platform/placeholder.h"

namespace bw {

int UnreadMessageCounter::value() const
{
    placeholderReached(QStringLiteral("messages.unreadCounter"));
    return 0;
}

UnreadMessageCounter &unreadMessageCounter()
{
    static UnreadMessageCounter nothingUnread;
    return installedUnreadMessageCounter().currentOr(nothingUnread);
}

} // namespace bw
