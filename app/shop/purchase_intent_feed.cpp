/*
 * Presents the purchase service's pending and blocked intents as SplitIntent values and announces
 * changes to either through one signal. Nothing is cached: each getter converts the service's
 * current record when called.
 */
#include "shop/purchase_intent_feed.h"

namespace bw {

namespace {

std::optional<SplitIntent> splitIntentOf(const std::optional<PurchaseIntentRecord> &record)
{
    if (!record)
        return std::nullopt;
    // The bare record matches the overload taking a PurchaseIntentRecord exactly. That overload
    // has to be declared before this point, since a record also converts to an optional and the
    // call would otherwise lead back here.
    return splitIntentOf(*record);
}

} // namespace

// Copies field by field and derives nothing, so a field added to both types stays at its default
// until it is copied here as well.
SplitIntent splitIntentOf(const PurchaseIntentRecord &r)
{
    SplitIntent s;
    s.intentId = r.intentId;
    s.shopName = r.shopName;
    s.targetAmount = r.targetAmount;
    s.paidAmount = r.paidAmount;
    s.remainingAmount = r.remainingAmount;
    s.pendingAmount = r.pendingAmount;
    s.balanceDeficit = r.balanceDeficit;
    s.paidCount = r.paidCount;
    s.chunksCreated = r.chunksCreated;
    s.chunkCount = r.chunkCount;
    s.expiresAt = r.expiresAt;
    s.status = r.status;
    s.needsBalanceTopup = r.needsBalanceTopup;
    s.needsManualIntervention = r.needsManualIntervention;
    s.isBlocked = r.isBlocked;
    return s;
}

ServicePaymentIntentFeed::ServicePaymentIntentFeed(PurchaseIntentService &service) : m_service(service)
{
    // Both listeners capture this and emit the same signal, so a receiver has to read both getters
    // to learn which intent changed.
    m_pendingListener = m_service.pendingIntent().listen([this](const auto &) { emit changed(); });
    m_blockedListener = m_service.blockedIntent().listen([this](const auto &) { emit changed(); });
}

ServicePaymentIntentFeed::~ServicePaymentIntentFeed()
{
    // The service is held by reference and must still exist here; a listener left registered would
    // call into a destroyed feed.
    m_service.pendingIntent().unlisten(m_pendingListener);
    m_service.blockedIntent().unlisten(m_blockedListener);
}

std::optional<SplitIntent> ServicePaymentIntentFeed::pendingIntent() const
{
    return splitIntentOf(m_service.pendingIntent().value());
}

std::optional<SplitIntent> ServicePaymentIntentFeed::blockedIntent() const
{
    return splitIntentOf(m_service.blockedIntent().value());
}

} // namespace bw
