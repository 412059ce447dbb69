#pragma once

// Plans above the payment platform's single-payment limit are paid chunk by
// chunk through a payment intent the service keeps. PurchaseIntentService
// ("[PurchaseIntent]") creates them, reads their status, asks for the next
// chunk, cancels them, and holds the two intents the shop shows: the pending
// one and the blocked one. Its replies can come late and out of order (a page
// refresh, the shop entry's probe and a status fetch overlap), so two guards
// decide what may still change them: the auth epoch (a sign-out voids every
// reply started before) and the blocked generation (a late "no block" never
// lifts a block set meanwhile). A known blocked intent is never revived as
// pending, whatever a reply says.

#include "models/records/shop_records.h"
#include "platform/json.h"
#include "platform/one_shot.h"
#include "platform/value_notifier.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

struct PurchaseIntentRecord
{
    qint64 intentId = 0;
    QString shopName;
    Fen targetAmount = 0;
    Fen paidAmount = 0;
    Fen remainingAmount = 0;
    qint64 paidCount = 0;
    qint64 chunksCreated = 0;
    qint64 chunkCount = 0;
    Fen pendingAmount = 0;
    QString status = QStringLiteral("pending");
    qint64 expiresAt = 0;
    Fen balanceDeficit = 0;
    bool needsBalanceTopup = false;
    bool needsManualIntervention = false;
    bool isBlocked = false;
    bool operator==(const PurchaseIntentRecord &) const = default;
};

// Every member is optional and read leniently: numbers or their texts, amounts
// of yuan to fen; anything unreadable takes its default. Never throws; a value
// that is not an object gives the defaults.
PurchaseIntentRecord decodePurchaseIntent(const Json &value);
bool isIntentFulfilled(const PurchaseIntentRecord &record);

// What a split order's reply keeps: its intent. Nothing when the reply is not
// an object or a number member holds another kind of value.
struct SplitPaymentIntent
{
    qint64 intentId = 0;
    bool operator==(const SplitPaymentIntent &) const = default;
};
std::optional<SplitPaymentIntent> decodeSplitPaymentIntent(const Json &data);

enum class IntentProbeKind { pending, noPending, failed };

struct IntentProbeResult
{
    IntentProbeKind kind = IntentProbeKind::failed;
    std::optional<PurchaseIntentRecord> intent;
    bool operator==(const IntentProbeResult &) const = default;
};

struct NextChunkResult
{
    bool ok = false;
    QString message;
    QString checkoutUrl;
    std::optional<PurchaseIntentRecord> intent;
    bool operator==(const NextChunkResult &) const = default;
};

struct IntentCancelResult
{
    bool ok = false;
    QString message;
    bool operator==(const IntentCancelResult &) const = default;
};

class PurchaseIntentService final
{
public:
    static PurchaseIntentService &instance();

    ValueNotifier<std::optional<PurchaseIntentRecord>> &pendingIntent() { return m_pending; }
    ValueNotifier<std::optional<PurchaseIntentRecord>> &blockedIntent() { return m_blocked; }
    qint64 authEpoch() const { return m_authEpoch; }
    qint64 blockedGeneration() const { return m_blockedGeneration; }

    QCoro::Task<std::optional<SplitPaymentIntent>> prepareSplitOrder(qint64 shopId, QString payType, QString coupon);
    // Never throws: a failure is the failed ShopCallResult and a log line.
    QCoro::Task<ShopCallResult> prepareCustomSplitOrder(qint64 shopId, QString payType, QString coupon,
                                                        QString transitionToken, Fen expectedAmountFen);

    QCoro::Task<IntentProbeResult> probePendingIntent();
    // One probe at a time: a caller during a probe shares its result.
    QCoro::Task<IntentProbeResult> refreshPendingIntent();
    // The probe's intent; the last known one when the probe failed.
    QCoro::Task<std::optional<PurchaseIntentRecord>> currentPendingIntent();

    // data: a pending-intent reply's data; seenGeneration: blockedGeneration
    // as it was when that request went out.
    void applyBlockedIntent(const Json &data, qint64 seenGeneration);
    void setBlockedIntent(const PurchaseIntentRecord &record);

    QCoro::Task<std::optional<PurchaseIntentRecord>> fetchIntentStatus(qint64 intentId);
    QCoro::Task<NextChunkResult> nextChunk(qint64 intentId);
    QCoro::Task<IntentCancelResult> cancelIntent(qint64 intentId);

    // "https://" + the working domain + path (with a leading "/"); empty
    // without a path or without a usable domain.
    static QString buildIntentCheckoutUrl(QString checkoutPath);

    // Sign-out and an account switch: both intents gone, every reply of a
    // request started before is dropped.
    void resetPurchaseIntentState();

    // What each call does with its reply once it came (epoch: authEpoch as the
    // request went out); the calls above end in these.
    IntentProbeResult takeProbeReply(qint64 epoch, qint64 seenGeneration, int code, const std::optional<Json> &data);
    std::optional<PurchaseIntentRecord> takeStatusReply(qint64 epoch, int code, const std::optional<Json> &data);
    // recheck: set when the status should be asked again in the background.
    NextChunkResult takeNextChunkReply(qint64 intentId, qint64 epoch, int code, const QString &message,
                                       const std::optional<Json> &data, bool *recheck);

private:
    QCoro::Task<> recheckAfterFailure(qint64 intentId);
    void clearPendingIf(qint64 intentId);

    ValueNotifier<std::optional<PurchaseIntentRecord>> m_pending;
    ValueNotifier<std::optional<PurchaseIntentRecord>> m_blocked;
    std::optional<OneShot<IntentProbeResult>> m_probe;
    qint64 m_probeId = 0;
    qint64 m_authEpoch = 0;
    qint64 m_blockedGeneration = 0;
};

} // namespace bw
