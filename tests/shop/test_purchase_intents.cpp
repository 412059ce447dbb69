// Payment intents against the stand-in service, with replies scripted by
// fault rules: late and contradictory replies, the blocked intent that is
// never revived, the auth boundary and the one probe at a time.

#include "shop_stand_in_fixture.h"

#include "api/api_client.h"
#include "shop/purchase_intent_service.h"

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

// The status and next-chunk paths end in a slash because the tests append an intent id to them.
// The pending path is used whole, both to script replies and to count requests.
const QString kPendingPath = QStringLiteral("/client-api/v1/shop/pending-intent");
const QString kStatusPath = QStringLiteral("/client-api/v1/shop/intent-status/");
const QString kNextChunkPath = QStringLiteral("/client-api/v1/shop/intent-next-chunk/");

// Parks the result of a task in *out, so that a test can keep several calls in flight and see from
// has_value() when each has finished. T may itself be an optional: the outer one then says
// "finished" and the inner one "answered with something". Both *out and the returned task have to
// live until the call ends.
template <typename T>
QCoro::Task<> into(QCoro::Task<T> task, std::optional<T> *out)
{
    *out = co_await std::move(task);
}

// The target amount goes out as a number and the paid amount as text, the two forms the record
// reader has to accept.
Json intent(qint64 id, const char *status)
{
    return {{"intent_id", id}, {"status", status}, {"target_amount", 1288.0}, {"paid_amount", "999.00"}};
}

class PurchaseIntentTest : public test::ShopStandInTest
{
protected:
    void SetUp() override
    {
        // The tests share one service instance, so a pending or blocked intent left by one test
        // would decide the outcome of the next.
        test::ShopStandInTest::SetUp();
        svc().resetPurchaseIntentState();
    }
    void TearDown() override
    {
        // Reset while the base fixture is still up, in the reverse order of SetUp. A reset also
        // makes replies still in flight count for nothing, as the sign-out test below relies on.
        svc().resetPurchaseIntentState();
        test::ShopStandInTest::TearDown();
    }
    static PurchaseIntentService &svc() { return PurchaseIntentService::instance(); }
    // These read the service's current value at each call, so a test asks again after each step
    // instead of keeping an earlier answer.
    const std::optional<PurchaseIntentRecord> &pending() { return svc().pendingIntent().value(); }
    const std::optional<PurchaseIntentRecord> &blocked() { return svc().blockedIntent().value(); }

    // Scripts a successful reply (code 0) for one path. With the default of one use, a test can
    // queue a different answer for each request to the same path. A delayed reply is let go by
    // advance(), which lets a test put other events between request and reply.
    void reply(const QString &path, const Json &data, qint64 delayMs = 0, int times = 1)
    {
        script({{"path", toStd(path)}, {"action", "code"}, {"code", 0}, {"data", data}, {"delay_ms", delayMs},
                {"times", times}});
    }
    void pendingReply(const Json &data, qint64 delayMs = 0) { reply(kPendingPath, data, delayMs); }
    void statusReply(qint64 id, const Json &data, qint64 delayMs = 0)
    {
        reply(kStatusPath + QString::number(id), data, delayMs);
    }
};

TEST(PurchaseIntentRecords, AreReadLeniently)
{
    // Amounts come in whole units and are kept in hundredths: "12.345" becomes 1234.5 and rounds
    // to 1235, and 99.9 becomes 9990. A count is cut, not rounded, so 2.9 gives 2. "TRUE" in
    // capitals and the number 1 both count as true, and a number where text belongs is kept as its
    // digits.
    const PurchaseIntentRecord r = decodePurchaseIntent(
        Json::parse(R"({"intent_id": "42", "paid_amount": "12.345", "target_amount": 99.9, "chunk_count": 2.9,
                      "is_blocked": "TRUE", "needs_balance_topup": 1, "shop_name": 7})"));
    EXPECT_EQ(r.intentId, 42);
    EXPECT_EQ(r.paidAmount, 1235);
    EXPECT_EQ(r.targetAmount, 9990);
    EXPECT_EQ(r.chunkCount, 2);
    EXPECT_EQ(r.status, QStringLiteral("pending")) << "a missing status reads as pending";
    EXPECT_TRUE(r.isBlocked);
    EXPECT_TRUE(r.needsBalanceTopup);
    EXPECT_EQ(r.shopName, QStringLiteral("7"));

    // Either the flag or the status is enough to make a record blocked. "yes" is not among the
    // accepted words for true, and an unreadable id next to it does no harm.
    EXPECT_TRUE(decodePurchaseIntent(Json::parse(R"({"is_blocked": "1"})")).isBlocked);
    EXPECT_TRUE(decodePurchaseIntent(Json::parse(R"({"status": "blocked"})")).isBlocked);
    EXPECT_FALSE(decodePurchaseIntent(Json::parse(R"({"is_blocked": "yes", "intent_id": "x"})")).isBlocked);
    // 1e300 does not fit a qint64, so the id falls back to 0, which stands for no usable id. JSON
    // that is not an object gives a default record.
    EXPECT_EQ(decodePurchaseIntent(Json::parse(R"({"intent_id": 1e300})")).intentId, 0);
    EXPECT_EQ(decodePurchaseIntent(Json::parse("[1]")), PurchaseIntentRecord{});

    // This reader is stricter than the one above. A next_chunk without an index is accepted, but a
    // count or index sent as text rejects the whole answer, although the record reader would take
    // an id written as text.
    EXPECT_EQ(decodeSplitPaymentIntent(Json::parse(R"({"intent_id": 5, "next_chunk": {"amount": 999}})")),
              SplitPaymentIntent{5});
    EXPECT_FALSE(decodeSplitPaymentIntent(Json::parse(R"({"intent_id": 5, "chunk_count": "2"})")));
    EXPECT_FALSE(decodeSplitPaymentIntent(Json::parse(R"({"intent_id": 5, "next_chunk": {"index": "1"}})")));
}

TEST_F(PurchaseIntentTest, ALateNullBlockKeepsTheBlockSetDuringTheProbe)
{
    pendingReply({{"has_pending", false}, {"blocked_intent", nullptr}}, 1000);
    std::optional<IntentProbeResult> probe;
    auto probing = into(svc().refreshPendingIntent(), &probe);
    // The probe must have reached the service before the block is set; otherwise its answer would
    // not be older than the block, and the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return seenByRule() == 1; }));

    statusReply(7, intent(7, "blocked"));
    EXPECT_TRUE(runTask(svc().fetchIntentStatus(7)));
    ASSERT_TRUE(blocked());

    advance(1000);
    ASSERT_TRUE(waitUntil([&] { return probe.has_value(); }));
    // Only the null for the block is dropped. The rest of the same reply still counts, so the
    // probe reports that nothing is pending.
    EXPECT_EQ(probe->kind, IntentProbeKind::noPending);
    ASSERT_TRUE(blocked());
    EXPECT_EQ(blocked()->intentId, 7);
    EXPECT_TRUE(logged(QStringLiteral("迟到的 blocked_intent:null，忽略")));

    // Without a block set meanwhile, null lifts it.
    pendingReply({{"has_pending", false}, {"blocked_intent", nullptr}});
    (void)runTask(svc().refreshPendingIntent());
    EXPECT_FALSE(blocked());
}

TEST_F(PurchaseIntentTest, AKnownBlockIsNeverRevivedAsPending)
{
    // A block outranks any pending snapshot of the same id, whichever call brings it. The steps
    // below send such a snapshot through the probe, the status fetch and the next chunk in turn,
    // with the block kept throughout.
    pendingReply({{"has_pending", true}, {"intent", intent(3, "pending")}});
    EXPECT_EQ(runTask(svc().refreshPendingIntent()).kind, IntentProbeKind::pending);
    ASSERT_TRUE(pending());

    // A blocked record in a status reply clears the pending intent of its id.
    statusReply(3, intent(3, "blocked"));
    (void)runTask(svc().fetchIntentStatus(3));
    EXPECT_FALSE(pending());
    ASSERT_TRUE(blocked());

    // The probe ignores a pending snapshot of it ...
    pendingReply({{"has_pending", true}, {"intent", intent(3, "pending")}});
    EXPECT_EQ(runTask(svc().refreshPendingIntent()).kind, IntentProbeKind::noPending);
    EXPECT_FALSE(pending());
    EXPECT_TRUE(logged(QStringLiteral("迟到的 pending 快照与已知 blocked 冲突，忽略")));

    // ... the status fetch answers the block ...
    statusReply(3, intent(3, "pending"));
    const std::optional<PurchaseIntentRecord> status = runTask(svc().fetchIntentStatus(3));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->isBlocked);
    EXPECT_FALSE(pending());

    // ... and the next chunk refuses its checkout.
    reply(kNextChunkPath + QStringLiteral("3"),
          {{"intent", intent(3, "pending")}, {"checkout_path", "/checkout/x"}});
    // The reply itself succeeds and carries a checkout path. The result must still be a refusal
    // with an empty address, so that a caller cannot send the user to pay for a blocked intent.
    const std::optional<NextChunkResult> chunk = runTask(svc().nextChunk(3));
    ASSERT_TRUE(chunk);
    EXPECT_FALSE(chunk->ok);
    EXPECT_TRUE(chunk->checkoutUrl.isEmpty());
    ASSERT_TRUE(chunk->intent);
    EXPECT_TRUE(chunk->intent->isBlocked);

    // A status other than pending lifts the block.
    statusReply(3, intent(3, "refunded"));
    (void)runTask(svc().fetchIntentStatus(3));
    EXPECT_FALSE(blocked());
}

// Unlike a block, an ended status is not remembered against the id: after "cancelled", a later
// "pending" for intent 5 is taken at its word. No probe is needed for this, as a status reply
// alone sets and clears the pending intent.
TEST_F(PurchaseIntentTest, AnEndedIntentLeavesAndALaterPendingComesBack)
{
    statusReply(5, intent(5, "pending"));
    (void)runTask(svc().fetchIntentStatus(5));
    ASSERT_TRUE(pending());
    statusReply(5, intent(5, "cancelled"));
    (void)runTask(svc().fetchIntentStatus(5));
    EXPECT_FALSE(pending());
    statusReply(5, intent(5, "pending"));
    (void)runTask(svc().fetchIntentStatus(5));
    ASSERT_TRUE(pending());
    EXPECT_EQ(pending()->intentId, 5);

    // A contradictory block (not blocked, or without an id) replaces nothing.
    pendingReply({{"has_pending", true},
                  {"intent", intent(5, "pending")},
                  {"blocked_intent", {{"intent_id", 0}, {"status", "blocked"}}}});
    (void)runTask(svc().refreshPendingIntent());
    // Keeping the old value means no block here, since none was set before. The status does make
    // the record blocked, as the log line shows, and it is the id of 0 that rules it out.
    EXPECT_FALSE(blocked());
    EXPECT_TRUE(logged(QStringLiteral("blocked_intent 自相矛盾 (id=0 isBlocked=true)，保持原值")));
}

TEST_F(PurchaseIntentTest, OneProbeAtATimeAndAFailureKeepsTheLastKnownIntent)
{
    pendingReply({{"has_pending", true}, {"intent", intent(9, "pending")}}, 500);
    std::optional<std::optional<PurchaseIntentRecord>> a, b;
    auto ta = into(svc().currentPendingIntent(), &a);
    auto tb = into(svc().currentPendingIntent(), &b);
    ASSERT_TRUE(waitUntil([&] { return seenByRule() == 1; }));
    advance(500);
    ASSERT_TRUE(waitUntil([&] { return a && b; }));
    // Both callers were waiting when the single reply was let go, so a count of one shows that the
    // second joined the running probe instead of sending its own.
    EXPECT_EQ(requests(kPendingPath), 1);
    ASSERT_TRUE(*a && *b);
    EXPECT_EQ((*a)->intentId, 9);

    // A failed probe is no evidence that the intent is gone. The caller gets the last known
    // intent, 9, and not an empty answer, which would read as nothing pending.
    script({{"path", toStd(kPendingPath)}, {"action", "code"}, {"code", 500}, {"times", 1}});
    const std::optional<std::optional<PurchaseIntentRecord>> kept = runTask(svc().currentPendingIntent());
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ((**kept).intentId, 9);
}

TEST_F(PurchaseIntentTest, ASignOutBetweenRequestAndReplyChangesNothing)
{
    // The order of these three rules matters: seenByRule() below addresses them as 0, 1 and 2. Two
    // of the replies carry a block, so a late one that was still applied would show up in
    // blocked().
    pendingReply({{"has_pending", true}, {"intent", intent(4, "pending")}}, 1000);
    statusReply(4, intent(4, "blocked"), 1000);
    reply(kNextChunkPath + QStringLiteral("4"), {{"intent", intent(4, "blocked")}}, 1000);
    std::optional<IntentProbeResult> probe;
    std::optional<std::optional<PurchaseIntentRecord>> status;
    std::optional<NextChunkResult> chunk;
    auto tp = into(svc().refreshPendingIntent(), &probe);
    auto ts = into(svc().fetchIntentStatus(4), &status);
    auto tc = into(svc().nextChunk(4), &chunk);
    ASSERT_TRUE(waitUntil([&] { return seenByRule(0) == 1 && seenByRule(1) == 1 && seenByRule(2) == 1; }));

    // The reset comes after all three requests have arrived and before any reply is let go.
    // Replies from before it must neither fill the cleared state nor reach the callers as valid
    // answers.
    svc().resetPurchaseIntentState();
    advance(1000);
    ASSERT_TRUE(waitUntil([&] { return probe && status && chunk; }));
    EXPECT_EQ(probe->kind, IntentProbeKind::failed);
    // The outer optional is already known to be set, so this looks at the inner one: the fetch
    // finished but gave no record.
    EXPECT_FALSE(*status);
    EXPECT_FALSE(chunk->ok);
    EXPECT_FALSE(chunk->intent);
    EXPECT_FALSE(pending());
    EXPECT_FALSE(blocked());
}

TEST_F(PurchaseIntentTest, AFailedChunkRechecksTheStatusAndCancelDropsThePending)
{
    statusReply(6, intent(6, "pending"));
    (void)runTask(svc().fetchIntentStatus(6));
    script({{"path", toStd(kNextChunkPath + QStringLiteral("6"))}, {"action", "code"}, {"code", 1009},
            {"message", "稍后再试"}, {"times", 1}});
    // Scripted before nextChunk() because the failed chunk starts the status check on its own.
    // That check runs on after the chunk result has been returned, which is why the block is
    // waited for below.
    statusReply(6, intent(6, "blocked"));
    const std::optional<NextChunkResult> chunk = runTask(svc().nextChunk(6));
    ASSERT_TRUE(chunk);
    EXPECT_FALSE(chunk->ok);
    EXPECT_EQ(chunk->message, QStringLiteral("稍后再试"));
    ASSERT_TRUE(waitUntil([&] { return blocked().has_value(); })) << "the background recheck found the block";
    EXPECT_FALSE(pending());

    // Intent 8 becomes pending while 6 stays blocked: the two are held apart, and a block only
    // stands in the way of its own id.
    statusReply(8, intent(8, "pending"));
    (void)runTask(svc().fetchIntentStatus(8));
    reply(QStringLiteral("/client-api/v1/shop/intent-cancel/8"), Json::object());
    EXPECT_EQ(runTask(svc().cancelIntent(8)), (IntentCancelResult{true, {}}));
    EXPECT_FALSE(pending());
    EXPECT_TRUE(blocked()) << "cancel leaves the block alone";
}

TEST_F(PurchaseIntentTest, TheCheckoutAddressNeedsAUsableDomain)
{
    // The API client is shared with other tests, so its domain is put back at the end. The checks
    // are EXPECT and not ASSERT, which would return early and leave the changed domain behind.
    const std::optional<QString> before = apiClient().workingDomain();
    apiClient().setWorkingDomain(QStringLiteral("api.example.test"));
    // The missing slash between domain and path is filled in. An empty path, or a domain that
    // cannot be used, gives an empty string, never half an address.
    EXPECT_EQ(PurchaseIntentService::buildIntentCheckoutUrl(QStringLiteral("pay/1")),
              QStringLiteral("https://api.example.test/pay/1"));
    EXPECT_EQ(PurchaseIntentService::buildIntentCheckoutUrl(QString()), QString());
    apiClient().setWorkingDomain(QStringLiteral("PLACEHOLDER.example"));
    EXPECT_EQ(PurchaseIntentService::buildIntentCheckoutUrl(QStringLiteral("/pay/1")), QString());
    apiClient().setWorkingDomain(before);
}

} // namespace
} // namespace bw
