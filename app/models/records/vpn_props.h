#pragma once

#include "models/records/enums_settings.h"
#include "models/values/record_json.h"

namespace bw {

// Per-application access control of the tunnel.
struct AccessControlProps
{
    bool enable = false;
    AccessControlMode mode = AccessControlMode::rejectSelected;
    QList<QString> acceptList;
    QList<QString> rejectList;
    AccessSortType sort = AccessSortType::none;
    bool isFilterSystemApp = true;
    bool isFilterNonInternetApp = true;
    bool operator==(const AccessControlProps &) const = default;
};
BOOST_DESCRIBE_STRUCT(AccessControlProps, (),
                      (enable, mode, acceptList, rejectList, sort, isFilterSystemApp, isFilterNonInternetApp))

struct VpnProps
{
    bool enable = true;
    bool systemProxy = true;
    bool ipv6 = false;
    bool allowBypass = true;
    bool dnsHijacking = false;
    AccessControlProps accessControlProps;
    bool operator==(const VpnProps &) const = default;
};
BOOST_DESCRIBE_STRUCT(VpnProps, (), (enable, systemProxy, ipv6, allowBypass, dnsHijacking, accessControlProps))

} // namespace bw
