/*
 * Offers a clear of the system proxy with administrator rights while the needs-elevation flag is
 * set. Visibility is not stored here: shown reads the flag from the container, and both listeners
 * merely tell QML to read again. A click checks the gate, runs the hook while busy is set, and
 * drops the flags only after a confirmed clear.
 */
#include "pages/dashboard/elevated_clear_notice.h"

#include "models/records/app_log.h"
#include "models/state/derived_providers.h"
#include "system_proxy/elevated_clear.h"
#include "system_proxy/proxy_inspector.h"
#include "system_proxy/settlement_flags.h"

namespace bw {

namespace {

} // namespace

ElevatedClearNoticeHooks ElevatedClearNoticeHooks::real()
{
    ElevatedClearNoticeHooks hooks;
    hooks.elevatedClear = &elevatedClearSystemProxy;
    hooks.setResidual = &setMacosSystemProxyResidual;
    return hooks;
}

ElevatedClearNotice::ElevatedClearNotice(ProviderContainer &container, ElevatedClearNoticeHooks hooks, QObject *parent)
    : QObject(parent), m_container(container), m_hooks(std::move(hooks))
{
    m_subscriptions[0] = container.listen(systemProxyClearNeedsElevationProvider, [this](bool, bool) { emit changed(); });
    m_subscriptions[1] =
        container.listen(proxyStateProvider, [this](const ProxyState &, const ProxyState &) { emit changed(); });
}

ElevatedClearNotice::~ElevatedClearNotice()
{
    *m_alive = false;
}

bool ElevatedClearNotice::shown() const
{
    return m_container.read(systemProxyClearNeedsElevationProvider);
}

QCoro::Task<void> ElevatedClearNotice::clearWithRights()
{
    // A second click while the first clear is still waiting ends here, so only one runs at a time.
    if (m_busy)
        co_return;
    const bool residual = m_container.read(systemProxyClearNeedsElevationProvider);
    const ProxyState state = m_container.read(proxyStateProvider);
    // While our proxy is in use as the system proxy, switching it off would
    // cut the running connection.
    if (!residual || (state.isStart && state.systemProxy)) {
        appLog(QStringLiteral("[proxy] elevated-clear skipped — gate closed at click (residual=") + boolText(residual) +
               QStringLiteral(" isStart=") + boolText(state.isStart) + QStringLiteral(" systemProxy=") +
               boolText(state.systemProxy) + QStringLiteral(")"));
        co_return;
    }
    m_busy = true;
    emit changed();
    // The clear touches only the services that hold our proxy, at this port.
    noteOurProxyPort(state.port);
    // The coroutine keeps its own share of the flag, because this object may be destroyed during
    // the wait and its members must not be read then.
    const std::shared_ptr<bool> alive = m_alive;
    bool cleared = false;
    try {
        // An unset hook counts as a clear that did not happen.
        cleared = m_hooks.elevatedClear ? co_await m_hooks.elevatedClear() : false;
    } catch (...) {
        // A clear that throws is one that did not happen: the notice stays.
        cleared = false;
    }
    if (!*alive)
        co_return;
    // The flag is read again, since it may have been dropped during the wait; then there is
    // nothing left to reset.
    if (cleared && shown()) {
        m_container.set(systemProxyClearNeedsElevationProvider, false);
        m_container.set(systemProxyUnconfirmedProvider, false);
        if (m_hooks.setResidual)
            m_hooks.setResidual(false);
    }
    m_busy = false;
    emit changed();
}

void ElevatedClearNotice::clear()
{
    (void)clearWithRights();
}

} // namespace bw
