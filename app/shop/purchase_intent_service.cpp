/*
 * Sends the requests for paying in chunks and lets their replies change the held pending and
 * blocked intents only under fixed checks. Each request that can change them notes m_authEpoch
 * before it suspends; a reply that finds another epoch changes nothing. Blocks are stored through
 * setBlockedIntent, which also drops a pending intent of the same id. Refreshes share one running
 * probe through m_probe, and a failed next-chunk request starts a status fetch in the background.
 * The two prepare calls leave the held intents alone.
 */
#include "shop/purchase_intent_service.h"

#include "api/api_client.h"
#include "models/records/app_log.h"
#include "shop/shop_decode.h"

#include <cmath>
#include <exception>
#include <limits>

namespace bw {

namespace {

const QString kPrefix = QString::fromLatin1(kApiPathPrefix);

void intentLog(const QString &text, LogLevel level = LogLevel::info)
{
    appLog(QStringLiteral("[PurchaseIntent] ") + text, level);
}

// The pointer must not be null, as rethrowing a null one is undefined; callers pass what
// current_exception() gave in a handler.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Null stands for a missing key or a value that is not an object, while a key holding JSON null
// gives a real pointer; applyBlockedIntent depends on that difference.
const Json *member(const Json &o, const char *key)
{
    if (!o.is_object())
        return nullptr;
    const auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

// Fractions are cut toward zero, but a text must be a whole number: 12.9 gives 12, " 12 " as text
// gives 12, "12.9" as text gives 0.
qint64 wholeOf(const Json *v)
{
    if (!v)
        return 0;
    // An unsigned value above LLONG_MAX is capped there; a plain cast would turn it negative.
    if (v->is_number_integer())
        return v->is_number_unsigned() ? qint64(std::min<quint64>(v->get<quint64>(), quint64(LLONG_MAX)))
                                       : v->get<qint64>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // Out of range or not a number reads as nothing, not as a wrapped value.
        if (!std::isfinite(d) || std::fabs(d) >= 9.0e18)
            return 0;
        return qint64(d);
    }
    if (v->is_string()) {
        bool ok = false;
        const qint64 n = fromStd(v->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

Fen fenOf(const Json *v)
{
    if (!v)
        return 0;
    if (v->is_number())
        return fenFromYuanJson(*v).value_or(0);
    if (v->is_string()) {
        bool ok = false;
        const double d = fromStd(v->get<std::string>()).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return 0;
        return fenFromYuanJson(Json(d)).value_or(0);
    }
    return 0;
}

QString textOf(const Json *v)
{
    if (!v || v->is_null())
        return {};
    if (v->is_string())
        return fromStd(v->get<std::string>());
    return fromStd(v->dump());
}

// Texts count as true only as "1" or "true" in any letter case, so "yes" reads as false.
bool truthOf(const Json *v)
{
    if (!v || v->is_null())
        return false;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number())
        return v->get<double>() != 0;
    const QString t = textOf(v).toLower();
    return t == QLatin1String("true") || t == QLatin1String("1");
}

bool isBlockedStatus(const Json &o)
{
    const Json *s = member(o, "status");
    return s && s->is_string() && s->get<std::string>() == "blocked";
}

} // namespace

PurchaseIntentRecord decodePurchaseIntent(const Json &o)
{
    PurchaseIntentRecord r;
    if (!o.is_object())
        return r;
    r.intentId = wholeOf(member(o, "intent_id"));
    r.shopName = textOf(member(o, "shop_name"));
    r.targetAmount = fenOf(member(o, "target_amount"));
    r.paidAmount = fenOf(member(o, "paid_amount"));
    r.remainingAmount = fenOf(member(o, "remaining_amount"));
    r.paidCount = wholeOf(member(o, "paid_count"));
    r.chunksCreated = wholeOf(member(o, "chunks_created"));
    r.chunkCount = wholeOf(member(o, "chunk_count"));
    r.pendingAmount = fenOf(member(o, "pending_amount"));
    // An absent, null or empty status keeps the default "pending", so a status reply without one
    // is treated as pending and can't lift a known block.
    const QString status = textOf(member(o, "status"));
    if (!status.isEmpty())
        r.status = status;
    r.expiresAt = wholeOf(member(o, "expires_at"));
    r.balanceDeficit = fenOf(member(o, "balance_deficit"));
    r.needsBalanceTopup = truthOf(member(o, "needs_balance_topup"));
    r.needsManualIntervention = truthOf(member(o, "needs_manual_intervention"));
    // Either sign is enough: a false flag does not outvote a "blocked" status.
    r.isBlocked = truthOf(member(o, "is_blocked")) || isBlockedStatus(o);
    return r;
}

bool isIntentFulfilled(const PurchaseIntentRecord &record)
{
    return record.status == QLatin1String("completed") || record.status == QLatin1String("fulfilled");
}

// Stricter than wholeOf: an intent_id of "42" as text rejects the whole reply. Missing and null
// members pass, so an object without intent_id gives id 0.
std::optional<SplitPaymentIntent> decodeSplitPaymentIntent(const Json &data)
{
    if (!data.is_object())
        return std::nullopt;
    for (const char *key : {"intent_id", "shop_id", "target_amount", "chunk_count"}) {
        const Json *v = member(data, key);
        if (v && !v->is_null() && !v->is_number())
            return std::nullopt;
    }
    if (const Json *next = member(data, "next_chunk"); next && next->is_object())
        for (const char *key : {"amount", "index"}) {
            const Json *v = member(*next, key);
            if (v && !v->is_null() && !v->is_number())
                return std::nullopt;
        }
    return SplitPaymentIntent{wholeOf(member(data, "intent_id"))};
}

PurchaseIntentService &PurchaseIntentService::instance()
{
    static PurchaseIntentService service;
    return service;
}

// Exceptions from the request reach the awaiting caller; a refusing code, missing data or a
// malformed reply gives an empty result.
QCoro::Task<std::optional<SplitPaymentIntent>> PurchaseIntentService::prepareSplitOrder(qint64 shopId, QString payType,
                                                                                        QString coupon)
{
    Json body = {{"shop_id", shopId}, {"pay_type", toStd(payType)}, {"coupon", toStd(coupon)}};
    const ApiEnvelope<Json> reply = co_await apiClient().postJson(kPrefix + QStringLiteral("/shop/prepare-split"), body);
    if (reply.code != 0 || !reply.data)
        co_return std::nullopt;
    co_return decodeSplitPaymentIntent(*reply.data);
}

QCoro::Task<ShopCallResult> PurchaseIntentService::prepareCustomSplitOrder(qint64 shopId, QString payType,
                                                                           QString coupon, QString transitionToken,
                                                                           Fen expectedAmountFen)
{
    std::exception_ptr failure;
    try {
        Json body = {{"shop_id", shopId},
                     {"pay_type", toStd(payType)},
                     {"coupon", toStd(coupon)},
                     {"transition_token", toStd(transitionToken)},
                     {"expected_amount_fen", expectedAmountFen}};
        const ApiEnvelope<Json> reply =
            co_await apiClient().postJson(kPrefix + QStringLiteral("/shop/custom-plan/prepare-split"), body);
        co_return shopCallResultFromEnvelope(reply.code, reply.message, reply.data);
    } catch (...) {
        failure = std::current_exception();
    }
    intentLog(QStringLiteral("prepareCustomSplitOrder failed: ") + errorText(failure), LogLevel::warning);
    co_return ShopCallResult{};
}

QCoro::Task<IntentProbeResult> PurchaseIntentService::probePendingIntent()
{
    // Both marks must be read before the await. Read after it, they would match the current state
    // and a late reply would look fresh.
    const qint64 epoch = m_authEpoch;
    const qint64 seenGeneration = m_blockedGeneration;
    std::exception_ptr failure;
    try {
        const ApiEnvelope<Json> reply = co_await apiClient().getJson(kPrefix + QStringLiteral("/shop/pending-intent"));
        co_return takeProbeReply(epoch, seenGeneration, reply.code, reply.data);
    } catch (...) {
        failure = std::current_exception();
    }
    intentLog(QStringLiteral("probe error: ") + errorText(failure), LogLevel::warning);
    co_return IntentProbeResult{};
}

IntentProbeResult PurchaseIntentService::takeProbeReply(qint64 epoch, qint64 seenGeneration, int code,
                                                        const std::optional<Json> &reply)
{
    if (epoch != m_authEpoch) {
        intentLog(QStringLiteral("auth boundary crossed — discard probe"));
        return IntentProbeResult{};
    }
    if (code != 0 || !reply || !reply->is_object())
        return IntentProbeResult{};
    const Json &data = *reply;
    // Applied before the pending part is read, so the check further down also knows a block from
    // this same reply. If blocked_intent and intent both carry id 7, the block is stored, a held
    // pending 7 is dropped and the new one is refused.
    applyBlockedIntent(data, seenGeneration);
    const Json *has = member(data, "has_pending");
    const Json *intent = member(data, "intent");
    if (!has || !has->is_boolean() || !has->get<bool>() || !intent || !intent->is_object()) {
        m_pending.set(std::nullopt);
        return IntentProbeResult{IntentProbeKind::noPending, std::nullopt};
    }
    const PurchaseIntentRecord record = decodePurchaseIntent(*intent);
    if (m_blocked.value() && m_blocked.value()->intentId == record.intentId) {
        intentLog(QStringLiteral("迟到的 pending 快照与已知 blocked 冲突，忽略"));
        return IntentProbeResult{IntentProbeKind::noPending, std::nullopt};
    }
    m_pending.set(record);
    return IntentProbeResult{IntentProbeKind::pending, record};
}

void PurchaseIntentService::applyBlockedIntent(const Json &data, qint64 seenGeneration)
{
    const Json *blocked = member(data, "blocked_intent");
    if (!blocked)
        return;
    if (blocked->is_null()) {
        // Example: a probe leaves at generation 3, a status reply then blocks intent 7 and moves
        // it to 4; the probe's null still carries 3 and is ignored.
        if (m_blockedGeneration == seenGeneration)
            m_blocked.set(std::nullopt);
        else
            intentLog(QStringLiteral("迟到的 blocked_intent:null，忽略"));
        return;
    }
    if (!blocked->is_object()) {
        intentLog(QStringLiteral("blocked_intent 类型异常，保持原值"));
        return;
    }
    const PurchaseIntentRecord record = decodePurchaseIntent(*blocked);
    // The object must itself say it is blocked and have a positive id, since 0 is what an
    // unreadable id decodes to.
    if (record.isBlocked && record.intentId > 0) {
        setBlockedIntent(record);
        return;
    }
    intentLog(QStringLiteral("blocked_intent 自相矛盾 (id=%1 isBlocked=%2)，保持原值")
                  .arg(record.intentId)
                  .arg(record.isBlocked ? QStringLiteral("true") : QStringLiteral("false")));
}

void PurchaseIntentService::setBlockedIntent(const PurchaseIntentRecord &record)
{
    m_blocked.set(record);
    // Moves even when the record equals the held one, so a repeated block also outdates the nulls
    // of probes already under way.
    ++m_blockedGeneration;
    clearPendingIf(record.intentId);
}

// The id check keeps an answer about one intent from clearing another that has become pending
// since.
void PurchaseIntentService::clearPendingIf(qint64 intentId)
{
    if (m_pending.value() && m_pending.value()->intentId == intentId)
        m_pending.set(std::nullopt);
}

QCoro::Task<IntentProbeResult> PurchaseIntentService::refreshPendingIntent()
{
    if (m_probe) {
        // The waiter needs its own copy, because m_probe can be emptied before it resumes.
        OneShot<IntentProbeResult> joined = *m_probe;
        co_return co_await joined;
    }
    OneShot<IntentProbeResult> probe;
    const qint64 id = ++m_probeId;
    m_probe = probe;
    IntentProbeResult result;
    // No exception may skip the complete() below: callers that joined are waiting on it.
    try {
        result = co_await probePendingIntent();
    } catch (...) {
        intentLog(QStringLiteral("probe uncaught: ") + errorText(std::current_exception()), LogLevel::warning);
        result = IntentProbeResult{};
    }
    (void)probe.complete(result);
    // Only the probe that still owns m_probe may empty it. Example: probe 1 runs, a reset empties
    // m_probe and a refresh starts probe 2; when 1 ends, its id no longer matches and 2 stays
    // joinable.
    if (m_probe && m_probeId == id)
        m_probe.reset();
    co_return result;
}

QCoro::Task<std::optional<PurchaseIntentRecord>> PurchaseIntentService::currentPendingIntent()
{
    const IntentProbeResult result = co_await refreshPendingIntent();
    // A probe voided by a sign-out is failed too, but the reset has already cleared the old
    // account's intent from m_pending.
    if (result.kind == IntentProbeKind::failed)
        co_return m_pending.value();
    co_return result.intent;
}

QCoro::Task<std::optional<PurchaseIntentRecord>> PurchaseIntentService::fetchIntentStatus(qint64 intentId)
{
    const qint64 epoch = m_authEpoch;
    const ApiEnvelope<Json> reply =
        co_await apiClient().getJson(kPrefix + QStringLiteral("/shop/intent-status/") + QString::number(intentId));
    co_return takeStatusReply(epoch, reply.code, reply.data);
}

std::optional<PurchaseIntentRecord> PurchaseIntentService::takeStatusReply(qint64 epoch, int code,
                                                                         const std::optional<Json> &data)
{
    if (code != 0 || !data || !data->is_object())
        return std::nullopt;
    const PurchaseIntentRecord record = decodePurchaseIntent(*data);
    if (epoch != m_authEpoch) {
        intentLog(QStringLiteral("auth boundary crossed — discard status"));
        return std::nullopt;
    }
    if (record.isBlocked) {
        setBlockedIntent(record);
        return record;
    }
    if (m_blocked.value() && m_blocked.value()->intentId == record.intentId) {
        // A pending status can't lift the block, and the caller gets the known blocked record
        // instead of the reply's. Another status can: "completed" for a blocked 7 clears the block
        // here and a pending 7 below.
        if (record.status == QLatin1String("pending")) {
            intentLog(QStringLiteral("迟到的 pending 与已知 blocked 冲突，忽略"));
            return m_blocked.value();
        }
        m_blocked.set(std::nullopt);
    }
    if (record.status == QLatin1String("pending"))
        m_pending.set(record);
    else
        clearPendingIf(record.intentId);
    return record;
}

QCoro::Task<NextChunkResult> PurchaseIntentService::nextChunk(qint64 intentId)
{
    const qint64 epoch = m_authEpoch;
    const ApiEnvelope<Json> reply = co_await apiClient().postJson(
        kPrefix + QStringLiteral("/shop/intent-next-chunk/") + QString::number(intentId), Json::object());
    bool recheck = false;
    NextChunkResult result = takeNextChunkReply(intentId, epoch, reply.code, reply.message, reply.data, &recheck);
    if (recheck) {
        // Not awaited: a QCoro task starts at once and runs on after its handle is gone, so the
        // caller gets the failure without waiting. recheckAfterFailure catches its own exceptions,
        // as nobody is left to receive them.
        QCoro::Task<> rechecking = recheckAfterFailure(intentId);
    }
    co_return result;
}

NextChunkResult PurchaseIntentService::takeNextChunkReply(qint64 intentId, qint64 epoch, int code,
                                                          const QString &message, const std::optional<Json> &reply,
                                                          bool *recheck)
{
    if (epoch != m_authEpoch)
        return NextChunkResult{};
    // A failure does not tell whether the intent still stands, so the held intents stay until the
    // status fetch answers.
    if (code != 0 || !reply || !reply->is_object()) {
        if (recheck)
            *recheck = true;
        return NextChunkResult{false, message, {}, std::nullopt};
    }
    const Json &data = *reply;
    if (const Json *intent = member(data, "intent"); intent && intent->is_object()) {
        const PurchaseIntentRecord record = decodePurchaseIntent(*intent);
        if (record.isBlocked) {
            setBlockedIntent(record);
            return NextChunkResult{false, {}, {}, record};
        }
        if (record.status != QLatin1String("pending")) {
            clearPendingIf(record.intentId);
            return NextChunkResult{false, {}, {}, record};
        }
    }
    // Reached when the reply's intent is pending or missing. The lookup uses the id that was asked
    // for, so it works without a record.
    if (m_blocked.value() && m_blocked.value()->intentId == intentId) {
        intentLog(QStringLiteral("nextChunk 返回 pending 但本地已知 blocked，拒绝发放收银台"));
        return NextChunkResult{false, {}, {}, m_blocked.value()};
    }
    // ok does not promise a URL: checkoutUrl is empty without a checkout_path or a usable domain.
    return NextChunkResult{true, {}, buildIntentCheckoutUrl(textOf(member(data, "checkout_path"))), std::nullopt};
}

QCoro::Task<> PurchaseIntentService::recheckAfterFailure(qint64 intentId)
{
    try {
        (void)co_await fetchIntentStatus(intentId);
    } catch (...) {
        intentLog(QStringLiteral("post-failure status recheck failed: ") + errorText(std::current_exception()),
                  LogLevel::warning);
    }
}

QCoro::Task<IntentCancelResult> PurchaseIntentService::cancelIntent(qint64 intentId)
{
    const qint64 epoch = m_authEpoch;
    const ApiEnvelope<Json> reply = co_await apiClient().postJson(
        kPrefix + QStringLiteral("/shop/intent-cancel/") + QString::number(intentId), Json::object());
    if (reply.code != 0)
        co_return IntentCancelResult{false, reply.message};
    // A cancel answered for a signed-out account must not touch the next one's intent.
    if (epoch == m_authEpoch)
        clearPendingIf(intentId);
    // Still ok when the epoch has moved, because the server did accept the cancel. A known block
    // is left in place; only the pending intent is cleared.
    co_return IntentCancelResult{true, {}};
}

QString PurchaseIntentService::buildIntentCheckoutUrl(QString path)
{
    if (path.isEmpty())
        return {};
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    const std::optional<QString> &host = apiClient().workingDomain();
    // A domain that begins with PLACEHOLDER counts as none.
    if (!host || host->isEmpty() || host->startsWith(QLatin1String("PLACEHOLDER")))
        return {};
    return QStringLiteral("https://") + *host + path;
}

void PurchaseIntentService::resetPurchaseIntentState()
{
    // Makes the epoch noted by every earlier request differ. The blocked generation can run on, as
    // takeProbeReply uses it only after the epoch has matched.
    ++m_authEpoch;
    m_pending.set(std::nullopt);
    m_blocked.set(std::nullopt);
    // Otherwise the next account's first refresh would join the old probe and get its discarded
    // result. Callers that already joined hold copies and still get an answer.
    m_probe.reset();
}

} // namespace bw
