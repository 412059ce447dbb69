#include "support/chat/chat_page_qml.h"

#include "support/chat/chat_page_state.h"
#include "support/chat/debounced_size_box.h"

#include <QQmlEngine>

namespace bw {

void registerChatPageQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<ChatPageState>("Brindlewave", 1, 0, "ChatPageState");
        qmlRegisterType<DebouncedSize>("Brindlewave", 1, 0, "DebouncedSize");
        return true;
    }();
    (void)registered;
}

} // namespace bw
