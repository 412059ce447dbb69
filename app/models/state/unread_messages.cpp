#include "models/state/unread_messages.h"

namespace bw {

UnreadMessageCounter &unreadMessageCounter()
{
    static UnreadMessageCounter nothingUnread;
    return installedUnreadMessageCounter().currentOr(nothingUnread);
}

} // namespace bw
