/*
 * Fills the two rule-source slots with adapters over the process-wide services, each slot on its
 * own.
 */
#include "controller/rule_source_install.h"

#include "config/rule_sources.h"
#include "rules/internal_network_service.h"
#include "rules/user_rule_service.h"

namespace bw {

void installRuleSources()
{
    // Made once, over the services installed at the first call.
    if (!installedUserRuleLines().current()) {
        // Static because the slot keeps only a pointer, which must stay valid after this function
        // returns.
        static UserRuleLinesOf<UserRuleService> lines(userRuleService());
        installedUserRuleLines().exchange(&lines);
    }
    if (!installedInternalNetworkSource().current()) {
        static InternalNetworkSourceOf<InternalNetworkService> source(internalNetworkService());
        installedInternalNetworkSource().exchange(&source);
    }
}

} // namespace bw
