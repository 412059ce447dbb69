#pragma once

// The purchase flows' page context in the running app: notices through the
// window's notice host, the shop's one dialog ("PaymentDialog") and the plan
// sync dialog ("PaymentPlanSyncDialog") through the dialog overlay. The page
// counts as shown while its object lives (always, without one).

#include "shop/payment_controls_model.h"
#include "shop/purchase_flow_context.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

namespace bw {

QVariantMap paymentDialogProperties(const ShopDialogContent &content);

class AppShopFlowContext final : public ShopFlowContext
{
public:
    explicit AppShopFlowContext(QObject *page = nullptr);
    ~AppShopFlowContext() override;

    bool mounted() const override;
    void showNotice(const QString &text, qint64 durationMs) override;
    void hideNotice() override;
    QCoro::Task<QString> showDialog(ShopDialogContent content) override;
    void showPlanSyncDialog(qint64 startMonotonicMs, qint64 budgetMs) override;
    void closePlanSyncDialog() override;

private:
    QPointer<QObject> m_page;
    bool m_hadPage;
    QPointer<PaymentPlanSyncModel> m_sync;
};

} // namespace bw
