#pragma once

#include "models/records/enums_settings.h"
#include "models/values/record_json.h"

namespace bw {

// The system proxy's bypass patterns, 20 in a fixed order. The first seventeen
// are the list of data version 1, which the data migration recognises.
QList<QString> defaultBypassDomains();

struct NetworkProps
{
    bool systemProxy = true;
    QList<QString> bypassDomain = defaultBypassDomains();
    RouteMode routeMode = RouteMode::config;
    bool autoSetSystemDns = true;
    bool appendSystemDns = false;
    bool operator==(const NetworkProps &) const = default;
};
BOOST_DESCRIBE_STRUCT(NetworkProps, (), (systemProxy, bypassDomain, routeMode, autoSetSystemDns, appendSystemDns))

} // namespace bw
