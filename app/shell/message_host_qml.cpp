/*
 * Registers MessageHost with QML through a function-local static, so repeated calls register it
 * once.
 */
#include "shell/message_host_qml.h"

#include "controller/message_host.h"

#include <QQmlEngine>

namespace bw {

void registerMessageHostQmlType()
{
    static const bool registered = [] {
        qmlRegisterType<MessageHost>("Brindlewave", 1, 0, "MessageHost");
        return true;
    }();
    (void)registered;
}

} // namespace bw
