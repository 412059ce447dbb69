#pragma once

// The intent feed the dashboard's banners and the split-order page follow,
// read from PurchaseIntentService's pending and blocked intents: every change
// of either is announced once.

#include "shop/payment_intent_banners.h"
#include "shop/purchase_intent_service.h"

namespace bw {

SplitIntent splitIntentOf(const PurchaseIntentRecord &record);

class ServicePaymentIntentFeed final : public PaymentIntentFeed
{
    Q_OBJECT

public:
    explicit ServicePaymentIntentFeed(PurchaseIntentService &service = PurchaseIntentService::instance());
    ~ServicePaymentIntentFeed() override;

    std::optional<SplitIntent> pendingIntent() const override;
    std::optional<SplitIntent> blockedIntent() const override;

private:
    PurchaseIntentService &m_service;
    int m_pendingListener = -1;
    int m_blockedListener = -1;
};

} // namespace bw
