/*
 * Registers the page model as a creatable QML type, once however often called, through a
 * function-local static.
 */
#include "stats/traffic_source_qml.h"

#include "stats/traffic_source_page_model.h"

#include <QQmlEngine>

namespace bw {

void registerTrafficSourceQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterType<TrafficSourcePageModel>("Brindlewave", 1, 0, "TrafficSourcePageModel");
        return true;
    }();
    (void)registered;
}

} // namespace bw
