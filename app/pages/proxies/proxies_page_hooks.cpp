#include "pages/proxies/proxies_page_hooks.h"

#include "failover/delay_auto_manager.h"

namespace bw {

void ManagerProxiesPageHooks::attachDelayAutoManager() { m_manager.attachDelayAutoManager(); }

void ManagerProxiesPageHooks::detachDelayAutoManager() { m_manager.detachDelayAutoManager(); }

void ManagerProxiesPageHooks::scheduleAutoDelayTest(const QString &groupName)
{
    m_manager.scheduleAutoDelayTest(groupName);
}

void ManagerProxiesPageHooks::cancelAutoDelayTest() { m_manager.cancelAutoDelayTest(); }

} // namespace bw
