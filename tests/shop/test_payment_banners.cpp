// The dashboard's intent banners over the account's intents as the stand-in
// reports them: a split payment in progress, its look once a chunk is paid,
// an intent blocked with money paid, and no intent at all.

#include "shop_stand_in_fixture.h"

#include "shop/payment_intent_banners.h"

#include "service_client.h"

namespace bw {
namespace {

using test::runTask;

// Follows payment intents from the service through the feed to the dashboard banners. A test
// creates a split intent over the client API, changes it through the service's control port and
// then refreshes the feed; the banners model picks up the new state from the installed feed and
// signals the change. The banners are therefore read after a refresh, not straight after a control
// call.
class PaymentBannersTest : public test::ShopStandInTest
{
protected:
    ApiPaymentIntentFeed feed;
    ScopedOverride<PaymentIntentFeed *> useFeed{installedPaymentIntentFeed(), &feed};

    // Returns 0 when the reply has no data. The check on the code is not fatal, so the test goes
    // on with that id.
    qint64 startIntent()
    {
        const ApiEnvelope<Json> reply = runTask(apiClient().postJson(
            QStringLiteral("/client-api/v1/shop/prepare-split"), Json{{"shop_id", 4}, {"pay_type", "alipay"}, {"coupon", ""}}));
        EXPECT_EQ(reply.code, 0) << reply.message.toStdString();
        return reply.data ? reply.data->value("intent_id", qint64(0)) : 0;
    }
    void control(const QString &path, const Json &body = Json::object())
    {
        const auto reply = test::ServiceClient::plain(service->controlPort(), QStringLiteral("POST"), path,
                                                      QByteArray::fromStdString(body.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    // Pays one open order of the intent and stops there, so the others stay unpaid. Finding none
    // is recorded as a failure instead of passing unnoticed.
    void payFirstChunk(qint64 id)
    {
        const auto orders = test::ServiceClient::plain(service->controlPort(), QStringLiteral("GET"),
                                                       QStringLiteral("/orders"), {});
        for (const Json &order : Json::parse(orders.body.toStdString()))
            if (order.value("intent_id", qint64(0)) == id && order.value("status", "") == "pending_payment") {
                control(QStringLiteral("/orders/") + fromStd(order.at("tradeno").get<std::string>()) +
                        QStringLiteral("/pay"));
                return;
            }
        ADD_FAILURE() << "no open chunk of intent " << id;
    }
};

TEST_F(PaymentBannersTest, TheBannersFollowTheAccountsIntents)
{
    PaymentIntentBannersModel banners;
    int changes = 0;
    QObject::connect(&banners, &PaymentIntentBannersModel::changed, [&] { ++changes; });
    runTask(feed.refresh());
    EXPECT_FALSE(banners.progressShown());
    EXPECT_FALSE(banners.manualShown());

    const qint64 id = startIntent();
    runTask(feed.refresh());
    EXPECT_GE(changes, 2);
    ASSERT_TRUE(banners.progressShown());
    EXPECT_FALSE(banners.progressLocked());
    EXPECT_EQ(banners.progressTitle(), QStringLiteral("有进行中的分笔订单"));
    // ¥1288.00 is more than the ¥999.00 one payment takes here, so it is split in two: 99900 and
    // 28900 fen.
    EXPECT_EQ(banners.progressText(), QStringLiteral("年付尊享 · ¥1288.00 (2 笔)"));
    EXPECT_EQ(banners.progressButton(), QStringLiteral("查看"));

    payFirstChunk(id);
    runTask(feed.refresh());
    EXPECT_TRUE(banners.progressLocked());
    EXPECT_EQ(banners.progressTitle(), QStringLiteral("订单未付清，余额已锁定"));
    EXPECT_EQ(banners.progressText(), QStringLiteral("已支付 ¥999.00 / ¥1288.00，剩余 ¥289.00 未付"));
    EXPECT_EQ(banners.progressButton(), QStringLiteral("继续支付"));
    // 999 of 1288 is about 0.776. The value is a rounded double, so it is compared with a small
    // tolerance.
    EXPECT_NEAR(banners.progressValue(), 999.0 / 1288.0, 1e-9);

    control(QStringLiteral("/intents/%1/status").arg(id), {{"status", "blocked"}});
    runTask(feed.refresh());
    EXPECT_FALSE(banners.progressShown());
    ASSERT_TRUE(banners.manualShown());
    EXPECT_EQ(banners.manualText(), QStringLiteral("已支付 ¥999.00 已记入账户余额，套餐未自动开通，点此查看处理方式"));
}

TEST_F(PaymentBannersTest, ABlockedIntentWithNothingPaidShowsNoBanner)
{
    PaymentIntentBannersModel banners;
    // The intent is blocked as in the test above but with no chunk paid first, so there is no
    // money to report and neither banner appears.
    const qint64 id = startIntent();
    control(QStringLiteral("/intents/%1/status").arg(id), {{"status", "blocked"}});
    runTask(feed.refresh());
    EXPECT_FALSE(banners.manualShown());
    EXPECT_FALSE(banners.progressShown());
}

} // namespace
} // namespace bw
