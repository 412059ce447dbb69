/*
 * Registers the message centre model with QML as a singleton built on first use; the local static
 * runs the registration once however often the function is called.
 */
#include "support/message_centre_qml.h"

#include "support/app_message_coordinator.h"
#include "support/message_centre_model.h"

#include <QQmlEngine>

namespace bw {

void registerMessageCentreQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterSingletonType<MessageCentreModel>(
            "Brindlewave", 1, 0, "MessageCentre",
            [](QQmlEngine *, QJSEngine *) -> QObject * { return new MessageCentreModel(appMessageCoordinator()); });
        return true;
    }();
    (void)registered;
}

} // namespace bw
