/*
 * Connects the purchase flows to the app's global state, which shows their notices and dialogs.
 * showDialog() turns a dialog's callback into an awaitable answer, while the plan sync dialog is
 * driven by a model that showPlanSyncDialog() creates and closePlanSyncDialog() finishes.
 */
#include "shop/purchase_flow_app_context.h"

#include "models/state/global_state.h"
#include "platform/one_shot.h"

namespace bw {

// The keys are the names under which the dialog receives its values, so a key renamed here has to
// be renamed there too.
QVariantMap paymentDialogProperties(const ShopDialogContent &content)
{
    QVariantList buttons;
    for (const ShopDialogButton &b : content.buttons)
        buttons.append(QVariantMap{{QStringLiteral("label"), b.label},
                                   {QStringLiteral("filled"), b.filled},
                                   {QStringLiteral("value"), b.value}});
    return {{QStringLiteral("iconKind"), content.icon},
            {QStringLiteral("title"), content.title},
            {QStringLiteral("text"), content.text},
            {QStringLiteral("buttons"), buttons},
            {QStringLiteral("barrierDismissible"), content.barrierDismissible}};
}

// Remembers whether a page was given, because a QPointer is null both when none was set and when
// its object has died.
AppShopFlowContext::AppShopFlowContext(QObject *page) : m_page(page), m_hadPage(page != nullptr) {}

AppShopFlowContext::~AppShopFlowContext()
{
    closePlanSyncDialog();
}

bool AppShopFlowContext::mounted() const
{
    return !m_hadPage || !m_page.isNull();
}

void AppShopFlowContext::showNotice(const QString &text, qint64 durationMs)
{
    if (mounted())
        globalState().showNotifier(text, std::nullopt, false, durationMs);
}

void AppShopFlowContext::hideNotice()
{
    // The notice host shows each notice for its own time; a progress notice
    // ends on its own shortly after the answer.
}

QCoro::Task<QString> AppShopFlowContext::showDialog(ShopDialogContent content)
{
    OneShot<QString> answered;
    globalState().showAppDialog(QStringLiteral("PaymentDialog"), paymentDialogProperties(content),
                                [answered](std::optional<QVariant> answer) mutable {
                                    // A dismissed dialog gives no value and becomes the empty
                                    // string, which no caller takes for "yes".
                                    answered.complete(answer ? answer->toString() : QString());
                                });
    co_return co_await answered;
}

void AppShopFlowContext::showPlanSyncDialog(qint64 startMonotonicMs, qint64 budgetMs)
{
    // m_sync tracks one model only, so an earlier dialog is finished before its pointer is
    // replaced.
    closePlanSyncDialog();
    auto *model = new PaymentPlanSyncModel(startMonotonicMs, budgetMs);
    m_sync = model;
    // The dialog's callback frees the model, and deleteLater() puts that off until control is back
    // in the event loop. m_sync then turns null by itself.
    globalState().showAppDialog(QStringLiteral("PaymentPlanSyncDialog"),
                                {{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}},
                                [model](std::optional<QVariant>) { model->deleteLater(); });
}

void AppShopFlowContext::closePlanSyncDialog()
{
    if (m_sync)
        m_sync->finish();
}

} // namespace bw
