#pragma once

// How the shell's checkPublicIp reaction reaches the public-IP check without
// knowing it: the running app installs its PublicIpChecker (public_ip_check.h)
// here, and the reaction starts whatever is installed.

#include "platform/replaceable.h"

namespace bw {

class PublicIpCheckTrigger
{
public:
    virtual ~PublicIpCheckTrigger() = default;
    virtual void startPublicIpCheck() = 0;
};
inline Replaceable<PublicIpCheckTrigger *> &installedPublicIpCheckTrigger()
{
    return processWideSlot<PublicIpCheckTrigger *>();
}

} // namespace bw
