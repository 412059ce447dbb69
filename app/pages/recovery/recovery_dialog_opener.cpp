#include "pages/recovery/recovery_dialog_opener.h"

#include "models/state/page_feedback.h"
#include "shell/shop_navigation.h"

#include <QVariantMap>

namespace bw {

RecoveryDialogOpener::RecoveryDialogOpener(CoreRecoveryManager &manager, ProviderContainer &container)
    : m_container(container), m_diagnosis(manager, container), m_state(manager, m_diagnosis, container)
{
    QObject::connect(&m_state, &CoreRecoveryDialogState::closed, &m_state, [this] {
        if (m_closed)
            (void)std::exchange(m_closed, std::nullopt)->complete(true);
    });
}

RecoveryDialogOpener::~RecoveryDialogOpener()
{
    // A caller still waiting is let go; the popup reads a closed state.
    m_state.close();
}

QCoro::Task<void> RecoveryDialogOpener::openShopPage(QObject *context)
{
    openShopFrom(m_container, context);
    co_return;
}

QCoro::Task<void> RecoveryDialogOpener::openCoreRecoveryDialog(QObject *)
{
    if (m_state.isOpen() && m_closed) {
        const OneShot<bool> closed = *m_closed;
        co_await closed;
        co_return;
    }
    const OneShot<bool> closed;
    m_closed = closed;
    m_state.open();
    // The popup closes itself when the state closes; should the host drop
    // it first (no window to show it on), the state closes with it.
    QPointer<CoreRecoveryDialogState> state(&m_state);
    pageFeedback().showAppDialog(QStringLiteral("CoreRecoveryDialogPopup"),
                                 {{QStringLiteral("dialogState"), QVariant::fromValue<QObject *>(&m_state)}},
                                 [state](const std::optional<QVariant> &) {
                                     if (!state.isNull())
                                         state->close();
                                 });
    co_await closed;
}

} // namespace bw
