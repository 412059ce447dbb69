// A custom-plan balance purchase whose answer is lost, against the stand-in:
// what the purchase keeps, what the next shop entry finds out and offers,
// that a resend carries the same key and body, and the cancel fence.

#include "shop_stand_in_fixture.h"

#include "shop/custom_plan_purchase.h"
#include "shop/custom_plan_purchase_store.h"
#include "shop/payment_controls.h"
#include "shop/shop_decode.h"

#include "service_client.h"

namespace bw {
namespace {

using test::runTask;

// Runs the balance purchase without a page: buy() sends a quoted request through runSeatPurchase,
// and recover() plays the next shop entry with checkPendingPurchaseOnce. Between the two, the
// outcome lives in two stored items, the own purchase marker and the pending record, which the
// tests look up by user id. After a scripted "drop" the recovery finds a purchase it can offer
// again, while after "commit_drop" it finds one already done. The remaining cases cover the
// cancel, the resend limit and the wait for the plan to sync.
const QString kPurchasePath = QStringLiteral("/client-api/v1/shop/custom-plan/purchase");
const QString kCancelPrefix = QStringLiteral("/client-api/v1/shop/custom-plan/purchase-cancel/");

struct RecordingContext final : ShopFlowContext
{
    bool shown = true;
    QStringList notices;
    QList<ShopDialogContent> dialogs;
    // Taken from the front, one per dialog. Once the list is empty a dialog ends with an empty
    // string, so a test queues only the answers that matter.
    QStringList answers;
    int syncShown = 0;
    int syncClosed = 0;
    std::function<void()> onSyncShown;

    bool mounted() const override { return shown; }
    void showNotice(const QString &text, qint64) override { notices.append(text); }
    void hideNotice() override {}
    QCoro::Task<QString> showDialog(ShopDialogContent content) override
    {
        dialogs.append(content);
        co_return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    void showPlanSyncDialog(qint64, qint64) override
    {
        ++syncShown;
        if (onSyncShown)
            onSyncShown();
    }
    void closePlanSyncDialog() override { ++syncClosed; }
    QStringList titles() const
    {
        QStringList out;
        for (const ShopDialogContent &d : dialogs)
            out.append(d.title);
        return out;
    }
};

class CustomPlanRecoveryTest : public test::ShopStandInTest
{
protected:
    std::shared_ptr<RecordingContext> context = std::make_shared<RecordingContext>();
    QStringList successes;

    void SetUp() override
    {
        test::ShopStandInTest::SetUp();
        if (HasFatalFailure())
            return;
        AccountRefresh::instance().resetAccountRefresh();
        const auto reply = test::ServiceClient::plain(
            service->controlPort(), QStringLiteral("POST"), QStringLiteral("/accounts"),
            QByteArray::fromStdString(Json{{"email", test::kDemoEmail.toStdString()}, {"balance_fen", 100000}}.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }

    // Asks the service for a real quote, so the token and price in the request are ones it gave
    // out. The reply is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    SeatPurchaseRequest quotedRequest(qint64 seats = 3)
    {
        const ShopCallResult reply = runTask(EnterpriseSeatService::instance().quoteSeats(seats));
        EXPECT_EQ(reply.code, 0) << reply.message.toStdString();
        const CustomPlanQuote quote = decodeCustomPlanQuote(reply.data.value_or(Json::object()));
        return {quote.shopId, quote.name, quote.transitionToken, QString(), quote.priceFen};
    }
    // Returns only when the purchase run is over, so the stored items can be looked at straight
    // afterwards.
    void buy(const SeatPurchaseRequest &request)
    {
        SeatPurchaseOutcomes outcomes;
        outcomes.onSuccess = [this](QString plan) -> QCoro::Task<> {
            successes.append(plan);
            co_return;
        };
        runTask(runSeatPurchase(context, request, fence().authGeneration(), outcomes));
    }
    void recover() { runTask(checkPendingPurchaseOnce(context)); }
    qint64 userId() { return neighbours.cachedUserId(); }
    // True only with both items present. It is not the opposite of recordsGone(): with just one of
    // them left, both are false.
    bool recordsKept()
    {
        return PendingPurchaseStore::loadOwnPurchaseMarker(userId()).lookup == MarkerLookup::found &&
               PendingPurchaseStore::loadPendingPurchaseRecord(userId()).has_value();
    }
    bool recordsGone()
    {
        // Looks at the raw preference key instead of loading the record, so a leftover that can no
        // longer be read still counts as present.
        return PendingPurchaseStore::loadOwnPurchaseMarker(userId()).lookup == MarkerLookup::absent &&
               !prefs.contains(QString::fromLatin1(kPendingCustomPurchaseKey));
    }
    // Needs a stored marker, so read the key before a recovery that may clear it.
    QString storedKey() { return PendingPurchaseStore::loadOwnPurchaseMarker(userId()).marker.value().idemKey; }
};

TEST_F(CustomPlanRecoveryTest, ADroppedRequestIsOfferedAgainAndResentUnderTheSameKeyAndBody)
{
    script({{"path", kPurchasePath.toStdString()}, {"action", "drop"}, {"times", 1}});
    const SeatPurchaseRequest request = quotedRequest();
    buy(request);
    EXPECT_EQ(context->notices.last(), QStringLiteral("支付结果未知，进入商店页时将自动确认，请勿重复购买"));
    ASSERT_TRUE(recordsKept());
    // Kept now because the successful resend removes the marker.
    const QString key = storedKey();

    // Answers the offer to resend; the success dialog that follows gets an empty string.
    context->answers = {QStringLiteral("yes")};
    recover();
    ASSERT_GE(context->dialogs.size(), 1);
    EXPECT_EQ(context->dialogs.first().title, QStringLiteral("有一笔未完成的购买"));
    EXPECT_TRUE(context->dialogs.first().text.contains(formatYuan(request.expectedAmountFen)));
    const QList<Json> sends = sent(kPurchasePath);
    ASSERT_EQ(sends.size(), 2);
    // The bodies are compared as logged text, so any field that changed between the two sends
    // fails here, not just the key.
    EXPECT_EQ(sends.at(0).at("body"), sends.at(1).at("body"));
    EXPECT_EQ(Json::parse(sends.at(1).at("body").get<std::string>()).at("idempotency_key"), key.toStdString());
    EXPECT_EQ(context->titles().last(), QStringLiteral("购买成功"));
    EXPECT_EQ(context->syncShown, 1);
    EXPECT_EQ(context->syncClosed, 1);
    EXPECT_TRUE(recordsGone());
}

TEST_F(CustomPlanRecoveryTest, AHandledPurchaseWhoseReplyWasLostCompletesOnTheNextEntry)
{
    script({{"path", kPurchasePath.toStdString()}, {"action", "commit_drop"}, {"times", 1}});
    buy(quotedRequest());
    ASSERT_TRUE(recordsKept());
    recover();
    EXPECT_EQ(context->titles(), QStringList{QStringLiteral("上次购买已完成")});
    EXPECT_TRUE(context->dialogs.first().text.contains(QStringLiteral("已购买成功")));
    // The recovery learned the result without sending the purchase again.
    EXPECT_EQ(requests(kPurchasePath), 1);
    EXPECT_TRUE(recordsGone());
}

TEST_F(CustomPlanRecoveryTest, AnEditedRecordIsNeverResentAndItsKeyIsFenced)
{
    script({{"path", kPurchasePath.toStdString()}, {"action", "drop"}, {"times", 1}});
    buy(quotedRequest());
    const QString key = storedKey();
    const QString recordKey = QString::fromLatin1(kPendingCustomPurchaseKey);
    Json record = Json::parse(prefs.getString(recordKey)->toStdString());
    // Only the amount in the record is changed; the marker stays untouched. The recovery then
    // offers nothing, cancels the key at the service and clears both items.
    record["expected_amount_fen"] = 1;
    ASSERT_TRUE(prefs.setString(recordKey, fromStd(record.dump())));

    recover();
    EXPECT_TRUE(context->dialogs.isEmpty());
    EXPECT_EQ(requests(kPurchasePath), 1);
    // The key is part of the path, so this also proves that the cancel was for this very purchase.
    EXPECT_EQ(requests(kCancelPrefix + key), 1);
    EXPECT_EQ(context->notices.last(), QStringLiteral("您有一笔未完成的购买已取消；如需购买请重新发起"));
    EXPECT_TRUE(recordsGone());
}

TEST_F(CustomPlanRecoveryTest, ACancelThatFindsThePurchaseDoneKeepsTheRecords)
{
    script({{"path", kPurchasePath.toStdString()}, {"action", "commit_drop"}, {"times", 1}});
    buy(quotedRequest());
    // Called directly, as a recovery would first find the purchase done and have nothing to
    // cancel.
    runTask(cancelPendingPurchase(context, storedKey(), fence().authGeneration(), true));
    EXPECT_TRUE(recordsKept());
    EXPECT_TRUE(logged(QStringLiteral("cancel found DONE — keeping records")));
    // The kept items are what lets this entry still tell the user about the finished purchase.
    recover();
    EXPECT_EQ(context->titles(), QStringList{QStringLiteral("上次购买已完成")});
}

TEST_F(CustomPlanRecoveryTest, StillProcessingOnEverySendStopsAfterTwoResends)
{
    // Without "times" the rule answers every send: the first one and two resends make the 3
    // requests expected below.
    script({{"path", kPurchasePath.toStdString()},
            {"action", "code"},
            {"code", 1009},
            {"message", "订单处理中，请稍候"}});
    SeatPurchaseOutcomes outcomes;
    const qint64 start = fakeClock.monotonicMs();
    // The resends wait on the fake clock, so the runner has to move it; a plain runTask would
    // leave them asleep.
    test::runTaskWhenQuiet(fakeClock, runSeatPurchase(context, quotedRequest(), fence().authGeneration(), outcomes));
    EXPECT_EQ(requests(kPurchasePath), 3);
    // Two resends mean two waits. A lower bound is enough, as the clock may be moved past the
    // exact end.
    EXPECT_GE(fakeClock.monotonicMs() - start, 2 * kSeatPurchaseResendWaitMs);
    EXPECT_EQ(context->notices.last(), QStringLiteral("正在处理您的购买请求，稍后进入商店页将自动确认结果"));
    EXPECT_TRUE(recordsKept());
}

TEST_F(CustomPlanRecoveryTest, OnlyAFinalFailureClearsTheRecords)
{
    struct Case
    {
        const char *name;
        Json data;
        QString notice;
        bool kept;
    };
    // Both replies carry code 1006 and need_pay; only terminal_persisted differs. Without it the
    // failure may still change, so the items stay and the notice calls the outcome unconfirmed.
    const Case cases[] = {
        {"final", {{"need_pay", true}, {"terminal_persisted", true}},
         QStringLiteral("余额不足，请先充值或选择其他支付方式"), false},
        {"not final", {{"need_pay", true}}, QStringLiteral("提交结果未确认，进入商店页时将自动确认，请勿重复购买"),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        script({{"path", kPurchasePath.toStdString()},
                {"action", "code"},
                {"code", 1006},
                {"message", nullptr},
                {"data", c.data},
                {"times", 1}});
        buy(quotedRequest());
        EXPECT_EQ(context->notices.last(), c.notice);
        EXPECT_EQ(recordsKept(), c.kept);
        // Items left behind would block the next purchase in this test.
        if (c.kept)
            runTask(PendingPurchaseStore::clearResolved(storedKey()));
    }
}

TEST_F(CustomPlanRecoveryTest, ASecondPurchaseWaitsForTheFirstToBeSettled)
{
    script({{"path", kPurchasePath.toStdString()}, {"action", "drop"}, {"times", 1}});
    buy(quotedRequest());
    // The new quote for 4 seats still goes through; it is the purchase that is stopped before a
    // request leaves.
    buy(quotedRequest(4));
    EXPECT_EQ(context->notices.last(), QStringLiteral("您有一笔尚未确认结果的购买，请返回商店页完成确认后再试"));
    EXPECT_EQ(requests(kPurchasePath), 1);
}

// A refresh that answers only when the test lets it.
struct HangingRefresh final : ShopNeighbours
{
    // Holds the refresh open until the test completes it, and so plays both a hanging refresh and
    // one that answers in time.
    OneShot<bool> answer;
    qint64 cachedUserId() override { return 1; }
    QCoro::Task<bool> refreshAccountForPurchase() override { co_return co_await answer; }
};

TEST_F(CustomPlanRecoveryTest, ThePlanSyncWaitEndsAtItsBudgetWhenTheRefreshHangs)
{
    HangingRefresh hanging;
    ScopedOverride<ShopNeighbours *> useHanging(installedShopNeighbours(), &hanging);
    // Stays at -1 unless the dialog has been closed exactly once when the wait returns.
    qint64 closedAfter = -1;
    const qint64 start = fakeClock.monotonicMs();
    // The lambda has to live until the task is finished, as the coroutine reaches its captures
    // through it. Calling it inside this expression ensures that; storing the task first would
    // leave the captures dangling.
    const bool synced = test::runTaskWithFakeClock(fakeClock, [&]() -> QCoro::Task<bool> {
        const bool r = co_await waitForPlanSync(context);
        if (context->syncClosed == 1)
            closedAfter = fakeClock.monotonicMs() - start;
        co_return r;
    }());
    EXPECT_FALSE(synced);
    EXPECT_EQ(context->syncShown, 1);
    EXPECT_EQ(closedAfter, kPlanSyncBudgetMs);
    // The late answer changes nothing.
    hanging.answer.complete(true);
    EXPECT_EQ(context->syncClosed, 1);

    // A refresh that answers in time ends the wait with its answer.
    HangingRefresh quick;
    ScopedOverride<ShopNeighbours *> useQuick(installedShopNeighbours(), &quick);
    auto waiting = waitForPlanSync(context);
    // The task has already run up to its wait for the refresh, so this answer wakes it without the
    // clock moving.
    quick.answer.complete(true);
    EXPECT_TRUE(runTask(std::move(waiting)));
    // One close for each of the two waits.
    EXPECT_EQ(context->syncClosed, 2);
}

} // namespace
} // namespace bw
