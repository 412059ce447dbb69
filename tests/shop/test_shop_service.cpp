// The shop's state against the stand-in service: the catalogue's cache and
// joined loads, the auth fence, the two error texts, the configuration's
// pause, the seat quote's debounce and generations, and the payment address.

#include "shop_stand_in_fixture.h"

#include "account/account_refresh.h"
#include "shop/shop_decode.h"

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

// The result is written through the pointer once the awaited task ends, so a test can start
// several loads side by side and tell from an empty optional which are still running. The optional
// must outlive the coroutine.
template <typename T>
QCoro::Task<> into(QCoro::Task<T> task, std::optional<T> *out)
{
    *out = co_await std::move(task);
}

using CatalogResult = std::optional<std::optional<ShopCatalog>>;

class ShopDataTest : public test::ShopStandInTest
{
protected:
    ShopData &data() { return ShopData::instance(); }
    // Looked up afresh at each call, so a condition polled by waitUntil sees the newest state and
    // not a copy from before the wait.
    const ShopState &state() { return data().state().value(); }
};

TEST_F(ShopDataTest, LoadsAreJoinedCachedAndRefetchedAfterInvalidation)
{
    // The held reply keeps the first request in flight while the other two calls start. With an
    // immediate answer the forced load could come too late to join.
    script({{"path", toStd(test::kPlansPath)}, {"action", "pass"}, {"delay_ms", 1000}});
    CatalogResult a, b, forced;
    auto ta = into(data().loadCatalog(false), &a);
    auto tb = into(data().loadCatalog(false), &b);
    auto tf = into(data().loadCatalog(true), &forced);
    // Checked before any wait, so the flag has to be raised within the calls themselves and not
    // when the request goes out.
    EXPECT_TRUE(state().loading);
    // The request has to reach the rule before the clock moves, since the delay can only run for a
    // request that has arrived.
    ASSERT_TRUE(waitUntil([&] { return seenByRule() == 1; }));
    advance(1000);
    // This tests the outer optional, that each load has ended. The inner one, tested by the next
    // line, tells whether a catalogue came with it.
    ASSERT_TRUE(waitUntil([&] { return a && b && forced; }));
    ASSERT_TRUE(*a);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(*a, *forced) << "a forced load joins the one in flight";
    EXPECT_EQ(seenByRule(), 1);

    // Money is fen, and the legs bring the offers and the seat configuration.
    const Plan &first = (*a)->categories.at(0).plans.at(0);
    // 1500 fen is ¥15.00. The amounts stay whole numbers of fen from decoding onwards, so no
    // rounding enters the comparisons.
    EXPECT_EQ(first.price, 1500);
    EXPECT_EQ(first.originalPrice, 2000);
    EXPECT_EQ((*a)->userSummary.balance, 5000);
    // The offers and the configuration come from requests of their own and may land after the load
    // has answered its callers, so they are waited for before the loading flag is expected to
    // drop.
    ASSERT_TRUE(waitUntil([&] { return state().upgradeInfo && state().customPlanConfig; }));
    EXPECT_FALSE(state().loading);
    EXPECT_FALSE(state().error);
    EXPECT_EQ(state().customPlanConfig->seatMin, 2);

    // Within 60 s the cache answers; after invalidation the network does.
    advance(30000, 5000);
    // Thirty seconds after the reply was released is half of the 60, so an unforced load has to
    // leave the request count at 1.
    EXPECT_TRUE(runTask(data().loadCatalog(false)));
    EXPECT_EQ(seenByRule(), 1);
    // The delay rule has no limit on its uses, so it also holds back the next request. That leaves
    // time to look at the state in the middle of the refresh, and is why the clock must move
    // another second.
    data().invalidateCatalog();
    CatalogResult again;
    auto tg = into(data().loadCatalog(false), &again);
    ASSERT_TRUE(waitUntil([&] { return seenByRule() == 2; }));
    EXPECT_FALSE(state().upgradeInfo) << "the offers are gone while a refresh runs";
    advance(1000);
    ASSERT_TRUE(waitUntil([&] { return again.has_value(); }));
    EXPECT_TRUE(*again);
    ASSERT_TRUE(waitUntil([&] { return state().upgradeInfo.has_value(); }));
}

TEST_F(ShopDataTest, ASignOutDuringADelayedFetchLeavesTheInitialState)
{
    script({{"path", toStd(test::kPlansPath)}, {"action", "pass"}, {"delay_ms", 1000}});
    CatalogResult result;
    auto t = into(data().loadCatalog(false), &result);
    ASSERT_TRUE(waitUntil([&] { return seenByRule() == 1; }));
    // The request has arrived but its reply is still held, so the account goes away exactly
    // between question and answer.
    runTask(auth().logout());
    // The reset belongs to the sign-out itself: the state must be empty before the late reply is
    // released.
    EXPECT_EQ(state(), ShopState{});
    advance(1000);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // The waiting caller is still answered, with no catalogue, so a page awaiting the load does
    // not hang after a sign-out.
    EXPECT_FALSE(*result);
    // The late reply has landed and published nothing, not even an error.
    ASSERT_TRUE(waitUntil([&] { return requests(test::kPlansPath) == 1; }));
    // The checks below are for things that must not happen. A few turns of the event loop give a
    // wrong publication or a stray request the time to show itself first.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(state(), ShopState{});
    EXPECT_EQ(requests(test::kUpgradeInfoPath), 0) << "no leg starts for a dropped reply";
}

TEST_F(ShopDataTest, EnteringTheShopLoadsTheCatalogueOnceAndASignOutDropsIt)
{
    // Here the load is started by the account refresh and not by a direct call. Its own result is
    // of no interest, only the one request and the catalogue it leaves behind.
    const AccountRefreshResult refreshed =
        runTask(AccountRefresh::instance().refresh(AccountRefreshReason::shopVisible, false, false, true));
    (void)refreshed;
    EXPECT_EQ(requests(test::kPlansPath), 1);
    ASSERT_TRUE(state().catalog);
    EXPECT_TRUE(runTask(data().loadCatalog(false))) << "the page's own load takes the cached catalogue";
    EXPECT_EQ(requests(test::kPlansPath), 1);

    runTask(auth().logout());
    EXPECT_EQ(state(), ShopState{});
}

TEST_F(ShopDataTest, AFailedCodeAndAnUnreadableReplyShowTheirTexts)
{
    // The first row fails by its code. The second has code 0 but a string where the categories
    // belong, so it fails in decoding and gets the connection text instead.
    const struct
    {
        const char *name;
        Json rule;
        QString text;
    } rows[] = {
        {"a business error", {{"action", "code"}, {"code", 1500}, {"message", "internal"}}, QStringLiteral("加载失败，请重试")},
        {"data that does not decode",
         {{"action", "code"}, {"code", 0}, {"message", "ok"}, {"data", {{"categories", "personal"}}}},
         QStringLiteral("网络错误，请检查连接")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Json rule = row.rule;
        rule["path"] = toStd(test::kPlansPath);
        rule["times"] = 1;
        script(rule);
        // Forced, so that a cached catalogue can never answer in place of the scripted failure.
        EXPECT_FALSE(runTask(data().loadCatalog(true)));
        EXPECT_EQ(state().error, row.text);
        EXPECT_FALSE(state().loading);
        EXPECT_FALSE(state().catalog);
    }
    EXPECT_TRUE(logged(QStringLiteral("[ShopData] refresh failed: ")));
    // The next load clears the text.
    EXPECT_TRUE(runTask(data().loadCatalog(true)));
    EXPECT_FALSE(state().error);
}

TEST_F(ShopDataTest, AFailedConfigurationFetchPausesForTenMinutesAcrossASignIn)
{
    EnterpriseSeatService &seats = EnterpriseSeatService::instance();
    // Code 0 with a configuration that is not usable: none, and no pause.
    script({{"path", toStd(test::kConfigPath)},
            {"times", 1},
            {"action", "code"},
            {"code", 0},
            {"message", "ok"},
            {"data",
             {{"enabled", true},
              {"seat_min", 1},
              {"seat_max", 5},
              {"price_table", Json::array({Json{{"seats", 2}, {"price_fen", 6000}}})}}}});
    EXPECT_FALSE(runTask(seats.fetchCustomPlanConfig()));
    // An empty time means no pause. The service did answer with code 0, and only its data was
    // refused, so the next fetch may go out at once.
    EXPECT_FALSE(seats.configUnavailableAt());
    EXPECT_TRUE(runTask(seats.fetchCustomPlanConfig())) << "the stand-in's own configuration is usable";
    EXPECT_EQ(requests(test::kConfigPath), 2) << "no pause after the unusable one";

    script({{"path", toStd(test::kConfigPath)}, {"times", 1}, {"action", "code"}, {"code", 500}, {"message", "down"}});
    EXPECT_FALSE(runTask(seats.fetchCustomPlanConfig()));
    // An error code, unlike unusable data, records the time from which the pause is counted.
    EXPECT_TRUE(seats.configUnavailableAt());
    EXPECT_TRUE(logged(QStringLiteral("[EnterpriseSeat] config unavailable code=500")));
    // Taken after the failing fetch, so an equal count later proves that the paused call sent
    // nothing.
    const int asked = seenByRule(1);

    // The pause is cut into two halves of 300 s with the sign-in between them. At 300 s it still
    // holds, and at exactly 600 s the next fetch goes out.
    fakeClock.advance(300 * 1000);
    signIn();
    EXPECT_FALSE(runTask(seats.fetchCustomPlanConfig()));
    EXPECT_EQ(seenByRule(1), asked) << "the pause holds for the account that signed in";
    fakeClock.advance(300 * 1000);
    EXPECT_TRUE(runTask(seats.fetchCustomPlanConfig()));
    // A usable answer also removes the recorded time, so no trace of the pause remains.
    EXPECT_FALSE(seats.configUnavailableAt());
}

TEST_F(ShopDataTest, ADraggedSliderSendsOneQuoteForItsLastValue)
{
    SeatQuoteRequester requester(5);
    // 5.4 rounds to 5, the count the requester was built with. No quote exists yet, so the equal
    // count must not be skipped.
    requester.requestCustomPlanQuote(5.4);
    EXPECT_EQ(requester.state().status, SeatQuotePhase::quoting) << "the first request counts even at the shown value";
    for (double value : {6.0, 7.2, 8.0, 8.6}) {
        // Each step restarts the wait. The four steps add up to 400 ms, so a wait counted from the
        // first request would already have ended inside this loop.
        fakeClock.advance(100);
        requester.requestCustomPlanQuote(value);
    }
    // 8.6 rounds up to 9, and the count is updated at once, ahead of any quote.
    EXPECT_EQ(requester.seats(), 9);
    // 399 ms after the last value nothing may have been sent. The one further millisecond below
    // completes the 400.
    fakeClock.advance(399);
    QCoreApplication::processEvents();
    EXPECT_EQ(requests(test::kQuotePath), 0);
    fakeClock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return requester.state().status == SeatQuotePhase::quoted; }));
    const QList<Json> quotes = sent(test::kQuotePath);
    ASSERT_EQ(quotes.size(), 1);
    // The body carries the rounded whole count, not the slider's 8.6. It is compared as parsed
    // JSON, so spacing plays no part.
    EXPECT_EQ(Json::parse(quotes[0]["body"].get<std::string>()), (Json{{"seats", 9}}));
    EXPECT_EQ(requester.state().quote->seats, 9);
    EXPECT_EQ(requester.state().quote->transitionType, SeatTransition::newPurchase);
    // Nine seats at 2700 fen each make 24300 fen, or ¥243.00.
    EXPECT_EQ(requester.state().quote->priceFen, 9 * 2700);

    // The quoted count again does nothing, unless immediate.
    requester.requestCustomPlanQuote(9);
    EXPECT_EQ(requester.state().status, SeatQuotePhase::quoted);
    requester.requestCustomPlanQuote(9, true);
    EXPECT_EQ(requester.state().status, SeatQuotePhase::quoting);
    ASSERT_TRUE(waitUntil([&] { return requester.state().status == SeatQuotePhase::quoted; }));
    EXPECT_EQ(requests(test::kQuotePath), 2);
}

TEST_F(ShopDataTest, OnlyTheNewestQuoteAnswerApplies)
{
    // Every quote call parks on its own answer, kept here in the order of the calls, so the test
    // can complete them in any order.
    QList<OneShot<ShopCallResult>> answers;
    SeatQuoteRequester requester(2, [&answers](qint64) -> QCoro::Task<ShopCallResult> {
        OneShot<ShopCallResult> answer;
        answers.append(answer);
        co_return co_await answer;
    });
    requester.requestCustomPlanQuote(5, true);
    requester.requestCustomPlanQuote(9, true);
    // Immediate requests skip the wait, so both calls are already out, and the second did not need
    // the first to end.
    ASSERT_EQ(answers.size(), 2);
    const auto quote = [](int seats, int expireIn) {
        return ShopCallResult{0, QStringLiteral("ok"), Json{{"seats", seats}, {"quote_expire_in", expireIn}}};
    };
    (void)answers[1].complete(quote(9, 600));
    (void)answers[0].complete(quote(5, 600));
    // The answer for 9 came first and the older one for 5 after it. The late one must not
    // overwrite the quote.
    EXPECT_EQ(requester.state().quote->seats, 9);
    // A failure is held to the same rule: one that carries an earlier generation is refused and
    // reports false.
    EXPECT_FALSE(requester.failQuote(requester.state().generation - 1, QStringLiteral("old")));
    // 30 s are taken off the stated validity, so 600 s leave 570 s in which the quote counts as
    // good.
    EXPECT_EQ(requester.state().expiresAt, fakeClock.nowMs() + 570 * 1000);

    // A quote valid for 20 s has expired at once.
    requester.requestCustomPlanQuote(3, true);
    (void)answers[2].complete(quote(3, 20));
    // 20 s less the 30 s margin would be 10 s in the past. The time is held at now instead, and a
    // quote counts as expired from that very moment.
    EXPECT_EQ(requester.state().expiresAt, fakeClock.nowMs());
    EXPECT_TRUE(requester.isExpired());

    // A failure without a message says so in the page's words.
    requester.requestCustomPlanQuote(4, true);
    (void)answers[3].complete(ShopCallResult{1014, QString(), std::nullopt});
    EXPECT_EQ(requester.state().status, SeatQuotePhase::error);
    EXPECT_EQ(requester.state().error, QStringLiteral("报价失败，请重试"));
    // The quote for 3 seats must not stay on show beside the error for 4.
    EXPECT_FALSE(requester.state().quote);
}

TEST_F(ShopDataTest, ThePaymentAddressIsBuiltOnTheWorkingDomain)
{
    // An empty address stands for a refusal: a path that is blank, absent or not a string, or a
    // domain that is unset, empty or still the placeholder. A path without its leading slash is
    // accepted and gets one.
    const struct
    {
        std::optional<QString> domain;
        Json data;
        QString url;
    } rows[] = {
        {QStringLiteral("api.brindlewave.test"), {{"checkout_path", "/pay/BW1"}}, QStringLiteral("https://api.brindlewave.test/pay/BW1")},
        {QStringLiteral("api.brindlewave.test"), {{"checkout_path", "pay/BW1"}}, QStringLiteral("https://api.brindlewave.test/pay/BW1")},
        {QStringLiteral("api.brindlewave.test"), {{"checkout_path", ""}}, QString()},
        {QStringLiteral("api.brindlewave.test"), Json::object(), QString()},
        {QStringLiteral("api.brindlewave.test"), {{"checkout_path", 5}}, QString()},
        {std::nullopt, {{"checkout_path", "/pay/BW1"}}, QString()},
        {QString(), {{"checkout_path", "/pay/BW1"}}, QString()},
        {QStringLiteral("PLACEHOLDER.domain"), {{"checkout_path", "/pay/BW1"}}, QString()},
    };
    for (const auto &row : rows) {
        apiClient().setWorkingDomain(row.domain);
        EXPECT_EQ(buildCheckoutUrl(row.data), row.url) << row.data.dump();
    }
    // The client outlives the loop, so its domain is put back after the last row has replaced it.
    apiClient().setWorkingDomain(test::kStandInApiHost);
}

TEST_F(ShopDataTest, CallsSendTheirBodiesInOrderAndFenBecomesYuanWhereAsked)
{
    const PreparedOrder order = runTask(ShopService::instance().prepareOrder(1, QStringLiteral("alipay"), QString()));
    ASSERT_TRUE(order.ok) << order.message.toStdString();
    EXPECT_EQ(order.amount, 1500);
    EXPECT_EQ(order.checkoutUrl, QStringLiteral("https://api.brindlewave.test/pay/") + order.tradeno);
    // Compared as raw text and not as parsed JSON, so the order of the keys counts as well. An
    // empty coupon is sent as an empty string, not left out.
    EXPECT_EQ(sent(test::kPrepareOrderPath).at(0)["body"].get<std::string>(),
              R"({"shop_id":1,"pay_type":"alipay","coupon":""})");

    const PreparedOrder changed = runTask(
        ShopService::instance().prepareUpgradeOrder(QStringLiteral("up_4"), QStringLiteral("wxpay"), QString(), 12345));
    EXPECT_FALSE(changed.ok);
    EXPECT_EQ(changed.errorCode, QStringLiteral("QUOTE_CHANGED"));
    // Must stop the test here, since the retry below dereferences the amount.
    ASSERT_TRUE(changed.actualAmount);
    const std::string upgradeBody =
        sent(QStringLiteral("/client-api/v1/shop/prepare-upgrade")).at(0)["body"].get<std::string>();
    EXPECT_EQ(upgradeBody, R"({"target_key":"up_4","pay_type":"wxpay","coupon":"","quoted_amount":123.45})");
    // The returned amount is already in fen and goes back in unchanged. Had it been left in yuan,
    // the retry would quote a hundredth of the price.
    const PreparedOrder retried = runTask(ShopService::instance().prepareUpgradeOrder(
        QStringLiteral("up_4"), QStringLiteral("wxpay"), QString(), *changed.actualAmount));
    EXPECT_TRUE(retried.ok) << retried.message.toStdString();
    EXPECT_EQ(retried.amount, *changed.actualAmount);
}

} // namespace
} // namespace bw
