/*
 * Fetches the account's pending and blocked split intents and turns them into banner flags, texts
 * and a progress share. ApiPaymentIntentFeed::refresh() stores both answers and emits changed().
 * The banners model keeps no copy: it forwards that signal and asks the current feed again on each
 * property read, so banners and taps work from the same source.
 */
#include "shop/payment_intent_banners.h"

#include "api/api_client.h"
#include "platform/placeholder.h"
#include "shop/split_order_services.h"

namespace bw {

namespace {

// Overrides only the pending intent, so reading that one marks the placeholder, while the blocked
// one uses the base class's empty answer.
class AbsentFeed final : public PaymentIntentFeed
{
public:
    std::optional<SplitIntent> pendingIntent() const override
    {
        placeholderReached(QStringLiteral("shop.paymentIntents"));
        return std::nullopt;
    }
};

std::optional<SplitIntent> intentMember(const Json &data, const char *key)
{
    const auto it = data.find(key);
    if (it == data.end() || !it->is_object())
        return std::nullopt;
    SplitIntent intent = splitIntentFromJson(*it);
    // An id of 0 or less counts as no intent, just like a missing, null or non-object member.
    if (intent.intentId <= 0)
        return std::nullopt;
    return intent;
}

} // namespace

QCoro::Task<> ApiPaymentIntentFeed::refresh()
{
    const ApiEnvelope<Json> reply =
        co_await apiClient().getJson(QString::fromLatin1(kApiPathPrefix) + QStringLiteral("/shop/pending-intent"));
    // A failed reply keeps the intents of the last good one and emits nothing. A good reply that
    // lacks a member clears that intent.
    if (reply.code != 0 || !reply.data || !reply.data->is_object())
        co_return;
    // Both intents are replaced before the one signal, so a listener never sees a new pending
    // intent beside an old blocked one.
    m_pending = intentMember(*reply.data, "intent");
    m_blocked = intentMember(*reply.data, "blocked_intent");
    emit changed();
}

PaymentIntentFeed &paymentIntentFeed()
{
    static AbsentFeed absent;
    return installedPaymentIntentFeed().currentOr(absent);
}

PaymentIntentBannersModel::PaymentIntentBannersModel(QObject *parent) : QObject(parent)
{
    // Binds to the feed that is current at construction, so a feed has to be installed before the
    // model is created for its signals to arrive here.
    connect(&paymentIntentFeed(), &PaymentIntentFeed::changed, this, &PaymentIntentBannersModel::changed);
}

std::optional<SplitIntent> PaymentIntentBannersModel::blocked() const
{
    return paymentIntentFeed().blockedIntent();
}

std::optional<SplitIntent> PaymentIntentBannersModel::pending() const
{
    return paymentIntentFeed().pendingIntent();
}

bool PaymentIntentBannersModel::manualShown() const
{
    const auto b = blocked();
    return b && b->paidAmount > 0;
}

QString PaymentIntentBannersModel::manualText() const
{
    const auto b = blocked();
    if (!b)
        return {};
    return QStringLiteral("已支付 ") + formatYuan(b->paidAmount) +
           QStringLiteral(" 已记入账户余额，套餐未自动开通，点此查看处理方式");
}

bool PaymentIntentBannersModel::progressShown() const
{
    const auto p = pending();
    return p && p->status == QLatin1String("pending");
}

bool PaymentIntentBannersModel::progressLocked() const
{
    const auto p = pending();
    return p && p->paidAmount > 0;
}

QString PaymentIntentBannersModel::progressTitle() const
{
    return progressLocked() ? QStringLiteral("订单未付清，余额已锁定") : QStringLiteral("有进行中的分笔订单");
}

QString PaymentIntentBannersModel::progressText() const
{
    const auto p = pending();
    if (!p)
        return {};
    if (p->paidAmount > 0)
        return QStringLiteral("已支付 %1 / %2，剩余 %3 未付")
            .arg(formatYuan(p->paidAmount), formatYuan(p->targetAmount), formatYuan(p->remainingAmount));
    return QStringLiteral("%1 · %2 (%3 笔)")
        .arg(p->shopName.isEmpty() ? QStringLiteral("套餐") : p->shopName, formatYuan(p->targetAmount))
        .arg(p->chunkCount);
}

QString PaymentIntentBannersModel::progressButton() const
{
    return progressLocked() ? QStringLiteral("继续支付") : QStringLiteral("查看");
}

double PaymentIntentBannersModel::progressValue() const
{
    const auto p = pending();
    // Guards the division below. Paying 3000 of 12000 gives 0.25, and paying more than the target
    // is held at 1.0.
    if (!p || p->targetAmount <= 0)
        return 0;
    return std::clamp(double(p->paidAmount) / double(p->targetAmount), 0.0, 1.0);
}

void PaymentIntentBannersModel::openManual()
{
    // The intent is looked up at the tap, as it may have gone since the banner was drawn; then
    // nothing opens.
    if (const auto b = blocked())
        (void)openSplitOrderPage(this, b->intentId);
}

void PaymentIntentBannersModel::openProgress()
{
    if (const auto p = pending())
        (void)openSplitOrderPage(this, p->intentId);
}

} // namespace bw
