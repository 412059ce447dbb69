#include "pages/dashboard/tun_authorization_prompt.h"

#include "models/state/install_gate.h"
#include "models/state/macos_admin_state_provider.h"
#include "pages/dashboard/dashboard_startup.h"
#include "system_proxy/tun_authorization.h"

namespace bw {

const Provider<bool> tunAuthPromptVisibleProvider{"tunAuthPromptVisibleProvider", [](Ref &ref) {
                                                      const MacosAdminState s = ref.watch(macosAdminStateProvider);
                                                      return s.isAdmin.has_value() && !*s.isAdmin && !s.promptDismissed;
                                                  }};

void dismissTunAuthPrompt(ProviderContainer &container)
{
    const MacosAdminState state = container.read(macosAdminStateProvider);
    if (!state.promptDismissed)
        container.set(macosAdminStateProvider, copyAdminState(state, {.promptDismissed = true}));
}

TunPromptHooks TunPromptHooks::real(ProviderContainer &container)
{
    TunPromptHooks hooks;
    hooks.wizard = [](bool forced) { return dashboardNeighbours().maybeShowPermissionWizard(forced); };
    hooks.refreshIsAdmin = [&container](bool force) { return bw::refreshIsAdmin(container, force); };
    return hooks;
}

TunAuthorizationPromptModel::TunAuthorizationPromptModel(ProviderContainer &container, InstallGate &gate,
                                                         TunPromptHooks hooks, QObject *parent)
    : QObject(parent), m_container(container), m_gate(gate), m_hooks(std::move(hooks))
{
    m_subscription = container.listen(tunAuthPromptVisibleProvider, [this](bool, bool) { emit changed(); });
    m_gateConnection = connect(&gate, &InstallGate::changed, this, &TunAuthorizationPromptModel::changed);
}

TunAuthorizationPromptModel::~TunAuthorizationPromptModel()
{
    *m_alive = false;
}

bool TunAuthorizationPromptModel::shown() const
{
    return m_container.read(tunAuthPromptVisibleProvider) && m_gate.badLocation() == std::optional<bool>(false);
}

QCoro::Task<void> TunAuthorizationPromptModel::authorizeTunFromPrompt()
{
    if (m_busy || !m_hooks.wizard)
        co_return;
    m_busy = true;
    emit changed();
    const std::shared_ptr<bool> alive = m_alive;
    // Busy ends however the wizard or the refresh ends; their errors are
    // still the caller's.
    struct EndBusy
    {
        TunAuthorizationPromptModel *model;
        std::shared_ptr<bool> alive;
        ~EndBusy()
        {
            if (!*alive)
                return;
            model->m_busy = false;
            emit model->changed();
        }
    } endBusy{this, alive};
    const PermissionWizardResult result = co_await m_hooks.wizard(true);
    if (!*alive)
        co_return;
    switch (result) {
    case PermissionWizardResult::authorized:
    case PermissionWizardResult::alreadyAuthorized:
        if (m_hooks.refreshIsAdmin)
            co_await m_hooks.refreshIsAdmin(true);
        break;
    case PermissionWizardResult::skipped:
        dismissTunAuthPrompt(m_container);
        break;
    case PermissionWizardResult::cancelled:
    case PermissionWizardResult::blocked:
    case PermissionWizardResult::suppressedByGuard:
        break;
    }
}

void TunAuthorizationPromptModel::authorize()
{
    (void)authorizeTunFromPrompt();
}

void TunAuthorizationPromptModel::dismiss()
{
    dismissTunAuthPrompt(m_container);
}

} // namespace bw
