// Orders paid on an outside payment page: the stored pending order and whose
// it is, the one-time resume, the polling schedule and its end, and trade
// numbers that must never become part of a request path.

#include "shop_stand_in_fixture.h"

#include "platform/preferences.h"

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

const QString kOrderStatusPrefix = QStringLiteral("/client-api/v1/shop/order-status/");

class OrdersTest : public test::ShopStandInTest
{
protected:
    ShopService &shop() { return ShopService::instance(); }

    QString placeOrder()
    {
        const PreparedOrder order = runTask(shop().prepareOrder(1, QStringLiteral("alipay"), QString()));
        EXPECT_TRUE(order.ok) << order.message.toStdString();
        return order.tradeno;
    }
    void setOrderStatus(const QString &tradeno, const char *status)
    {
        const auto reply = test::ServiceClient::plain(service->controlPort(), QStringLiteral("POST"),
                                                      QStringLiteral("/orders/") + tradeno + QStringLiteral("/status"),
                                                      QByteArray::fromStdString(Json{{"status", status}}.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    bool stored() const { return prefs.getString(QString::fromLatin1(kPendingOrderTradenoKey)).has_value(); }
    int statusRequests() const
    {
        int n = 0;
        for (const QString &line : QStringList{service->requestLogPath()}) {
            QFile file(line);
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray &l : file.readAll().split('\n'))
                    n += l.contains(kOrderStatusPrefix.toUtf8()) ? 1 : 0;
        }
        return n;
    }
};

TEST_F(OrdersTest, ThePollAsksEveryTwoSecondsThenEveryFiveAndGivesUpAfterTwoMinutes)
{
    QList<qint64> asked;
    const qint64 start = fakeClock.monotonicMs();
    shop().setPollFetchForTesting([&](QString) -> QCoro::Task<OrderStatus> {
        asked.append(fakeClock.monotonicMs() - start);
        co_return OrderStatus{};
    });
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kPendingOrderTradenoKey), QStringLiteral("BW1")));
    QStringList seen;
    bool ended = false;
    auto poll = shop().pollOrderStatus(
        QStringLiteral("BW1"), [&](const OrderStatus &s) { seen.append(s.status); }, [&] { ended = true; });
    fakeClock.advance(1999);
    EXPECT_TRUE(asked.isEmpty());
    fakeClock.advance(130 * 1000);
    ASSERT_TRUE(ended);
    QList<qint64> expected;
    for (qint64 t = 2000; t <= 30000; t += 2000)
        expected.append(t);
    for (qint64 t = 35000; t < 120000 + 5000; t += 5000)
        expected.append(t);
    EXPECT_EQ(asked, expected) << "the fifteenth ask turns the interval to five seconds; the last may pass 120 s";
    ASSERT_EQ(seen.size(), asked.size() + 1);
    EXPECT_EQ(seen.back(), QStringLiteral("timeout"));
    EXPECT_TRUE(stored()) << "a timeout keeps the pending order";
}

TEST_F(OrdersTest, AFinalStatusEndsThePollAndClearsThePendingOrder)
{
    for (const char *final : {"fulfill_failed", "fulfilled"}) {
        SCOPED_TRACE(final);
        const QString tradeno = placeOrder();
        ASSERT_TRUE(stored());
        setOrderStatus(tradeno, "payment_received");
        QStringList seen;
        bool ended = false;
        auto poll = shop().pollOrderStatus(
            tradeno, [&](const OrderStatus &s) { seen.append(s.status); }, [&] { ended = true; });
        fakeClock.advance(2000);
        ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
        EXPECT_EQ(seen.back(), QStringLiteral("payment_received"));
        EXPECT_TRUE(stored());
        setOrderStatus(tradeno, final);
        fakeClock.advance(2000);
        ASSERT_TRUE(waitUntil([&] { return ended; }));
        EXPECT_EQ(seen.back(), QString::fromLatin1(final));
        EXPECT_FALSE(stored());
        fakeClock.advance(10000);
        EXPECT_EQ(seen.size(), 2) << "nothing after the end";
    }
}

TEST_F(OrdersTest, DroppingThePollStopsItAtOnce)
{
    int asks = 0;
    shop().setPollFetchForTesting([&](QString) -> QCoro::Task<OrderStatus> {
        ++asks;
        co_return OrderStatus{};
    });
    bool ended = false;
    auto poll = shop().pollOrderStatus(QStringLiteral("BW1"), [](const OrderStatus &) {}, [&] { ended = true; });
    fakeClock.advance(4000);
    EXPECT_EQ(asks, 2);
    poll.reset();
    fakeClock.advance(200 * 1000);
    EXPECT_EQ(asks, 2);
    EXPECT_FALSE(ended);
}

TEST_F(OrdersTest, ThePendingOrderBelongsToItsSiteAndUser)
{
    const qint64 me = userIdOfRecord(SecureStorage::getUserInfo());
    ASSERT_GT(me, 0);
    const struct
    {
        const char *name;
        std::optional<QString> site;
        std::optional<qint64> uid;
        bool accepted;
    } rows[] = {
        {"ours", QStringLiteral("brindlewave"), me, true},
        {"another user", QStringLiteral("brindlewave"), me + 1, false},
        {"another site", QStringLiteral("quenmoor"), me, false},
        {"site only", QStringLiteral("brindlewave"), std::nullopt, false},
        {"neither site nor user", std::nullopt, std::nullopt, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        shop().clearPendingOrder();
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kPendingOrderTradenoKey), QStringLiteral("BW7")));
        ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kPendingOrderCreatedAtKey), fakeClock.nowMs()));
        if (row.site)
            ASSERT_TRUE(prefs.setString(QString::fromLatin1(kPendingOrderSiteKey), *row.site));
        if (row.uid)
            ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kPendingOrderUidKey), *row.uid));
        const auto loaded = shop().loadPendingOrder();
        EXPECT_EQ(loaded.has_value(), row.accepted);
        EXPECT_TRUE(stored()) << "a foreign order is kept";
    }
    EXPECT_TRUE(logged(QStringLiteral("[ShopService] pending-order identity mismatch — ignoring (kept)")));

    // A save writes all four keys for the signed-in user.
    shop().clearPendingOrder();
    shop().savePendingOrder(QStringLiteral("BW8"));
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kPendingOrderSiteKey)), QStringLiteral("brindlewave"));
    EXPECT_EQ(prefs.getInt(QString::fromLatin1(kPendingOrderUidKey)), me);
    EXPECT_EQ(prefs.getInt(QString::fromLatin1(kPendingOrderCreatedAtKey)), fakeClock.nowMs());
}

TEST_F(OrdersTest, ResumeChecksAYoungOrderOnceAndClearsAnOldOneWithoutAsking)
{
    const QString tradeno = placeOrder();
    setOrderStatus(tradeno, "payment_received");
    EXPECT_EQ(runTask(shop().resumePendingOrder())->status, QStringLiteral("payment_received"));
    EXPECT_TRUE(stored());
    setOrderStatus(tradeno, "fulfilled");
    EXPECT_EQ(runTask(shop().resumePendingOrder())->status, QStringLiteral("fulfilled"));
    EXPECT_FALSE(stored());
    EXPECT_FALSE(runTask(shop().resumePendingOrder()));

    placeOrder();
    const int asked = statusRequests();
    fakeClock.advance(31 * 60 * 1000);
    EXPECT_FALSE(runTask(shop().resumePendingOrder()));
    EXPECT_FALSE(stored());
    EXPECT_EQ(statusRequests(), asked);
}

TEST_F(OrdersTest, ATradeNumberThatIsNoPlainSegmentReachesNoRequestPath)
{
    for (const char *bad : {"a/b", "..", "x/../../auth/me", ".", "BW 1", "BW1?x=1", "订单"}) {
        const OrderStatus status = runTask(shop().fetchOrderStatus(QString::fromUtf8(bad)));
        EXPECT_EQ(status, OrderStatus{}) << bad;
    }
    EXPECT_FALSE(isPathSafeTradeNo(QString(129, u'a')));
    EXPECT_TRUE(isPathSafeTradeNo(QString(128, u'a')));
    EXPECT_TRUE(isPathSafeTradeNo(QStringLiteral("BW20260101-ab_C.1")));

    // A preparation whose reply carries one fails and stores nothing.
    script({{"path", toStd(test::kPrepareOrderPath)},
            {"action", "code"},
            {"code", 0},
            {"message", "ok"},
            {"data", {{"tradeno", "../../auth/me"}, {"checkout_path", "/pay/x"}, {"amount", 15}}}});
    const PreparedOrder order = runTask(shop().prepareOrder(1, QStringLiteral("alipay"), QString()));
    EXPECT_FALSE(order.ok);
    EXPECT_EQ(order.tradeno, QString());
    EXPECT_FALSE(stored());
    script({{"path", "/client-api/v1/shop/custom-plan/prepare-order"},
            {"action", "code"},
            {"code", 0},
            {"message", "ok"},
            {"data", {{"tradeno", "a/b"}, {"checkout_path", "/pay/x"}, {"amount_fen", 1500}}}});
    const ShopCallResult custom =
        runTask(shop().prepareCustomOrder(1005, QStringLiteral("alipay"), QString(), QStringLiteral("t"), 13500));
    EXPECT_EQ(custom.code, -1);
    EXPECT_FALSE(stored());
    // Without a trade number there is nothing to follow either.
    script({{"path", "/client-api/v1/shop/custom-plan/upgrade-prepare-order"},
            {"action", "code"},
            {"code", 0},
            {"message", "ok"},
            {"data", {{"checkout_path", "/pay/x"}, {"amount_fen", 1500}}}});
    const ShopCallResult seats = runTask(shop().prepareEsUpgradeOrder(11, 1500, QStringLiteral("alipay")));
    EXPECT_EQ(seats.code, -1);
    EXPECT_EQ(seats.message, QString()) << "the page names the failed order itself";
    EXPECT_FALSE(stored());
    EXPECT_EQ(statusRequests(), 0);
}

} // namespace
} // namespace bw
