#pragma once

// The proxies page's delay calls over the process's delay manager.

#include "pages/proxies/proxies_page_model.h"

namespace bw {

class DelayAutoManager;

class ManagerProxiesPageHooks final : public ProxiesPageHooks
{
public:
    explicit ManagerProxiesPageHooks(DelayAutoManager &manager) : m_manager(manager) {}

    void attachDelayAutoManager() override;
    void detachDelayAutoManager() override;
    void scheduleAutoDelayTest(const QString &groupName) override;
    void cancelAutoDelayTest() override;

private:
    DelayAutoManager &m_manager;
};

} // namespace bw
