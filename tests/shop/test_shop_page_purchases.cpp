// A plan card's buy on a shop page as the app wires it: the page's one flow,
// its confirmation sheet resolving the flow with the choice or with nothing,
// and the intent feed that follows the intent service.

#include "shop_stand_in_fixture.h"

#include "platform/state/provider_container.h"
#include "shop/purchase_intent_feed.h"
#include "shop/purchase_intent_service.h"
#include "shop/shop_page_model.h"
#include "shop/shop_page_purchases.h"

#include <QSignalSpy>

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

const QString kPurchasesBalancePath = QStringLiteral("/client-api/v1/shop/purchase");

struct PurchasesRecordingContext final : ShopFlowContext
{
    QStringList notices;
    QStringList titles;
    bool mounted() const override { return true; }
    void showNotice(const QString &text, qint64) override { notices.append(text); }
    void hideNotice() override {}
    QCoro::Task<QString> showDialog(ShopDialogContent content) override
    {
        titles.append(content.title);
        co_return QStringLiteral("ok");
    }
    void showPlanSyncDialog(qint64, qint64) override {}
    void closePlanSyncDialog() override {}
};

class ShopPagePurchasesTest : public test::ShopStandInTest
{
protected:
    void SetUp() override
    {
        test::ShopStandInTest::SetUp();
        if (HasFatalFailure())
            return;
        page = std::make_unique<ShopPageModel>(container);
        QObject::connect(page.get(), &ShopPageModel::purchaseConfirmRequested,
                         [this](PurchaseConfirmModel *sheet) { sheets.append(sheet); });
        page->reloadShop();
        ASSERT_TRUE(waitUntil([&] { return page->catalog().has_value(); }));
    }
    void TearDown() override
    {
        page.reset();
        test::ShopStandInTest::TearDown();
    }

    std::shared_ptr<PurchasesRecordingContext> context = std::make_shared<PurchasesRecordingContext>();
    FlowShopPurchaseEntry entry{[this](QObject *) { return context; }};
    ScopedOverride<ShopPurchaseEntry *> useEntry{installedShopPurchaseEntry(), &entry};
    ProviderContainer container;
    std::unique_ptr<ShopPageModel> page;
    QList<QPointer<PurchaseConfirmModel>> sheets;
};

// 月付标准 is the demo account's own level: no advice stands in the way.
constexpr qint64 kStandardMonthly = 2;

TEST_F(ShopPagePurchasesTest, ABalanceBuyRunsOnceAndEndsInTheResult)
{
    page->buy(kStandardMonthly);
    ASSERT_TRUE(waitUntil([&] { return sheets.size() == 1; }));
    PurchaseConfirmModel *sheet = sheets.first();
    EXPECT_EQ(sheet->way(), kWayBalance);

    // Taps while the sheet is open belong to the flow that opened it.
    page->buy(kStandardMonthly);
    page->buy(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheets.size(), 1);

    sheet->confirm();
    ASSERT_TRUE(waitUntil([&] { return !context->titles.isEmpty(); }));
    EXPECT_EQ(context->titles, QStringList{QStringLiteral("购买成功")});
    EXPECT_EQ(requests(kPurchasesBalancePath), 1);

    // The flow ended: the next tap starts a new one.
    page->buy(kStandardMonthly);
    EXPECT_TRUE(waitUntil([&] { return sheets.size() == 2; }));
}

TEST_F(ShopPagePurchasesTest, ASheetClosedWithoutAChoiceEndsTheFlow)
{
    // Dismissed by the user, or gone under a page that left.
    page->buy(kStandardMonthly);
    ASSERT_TRUE(waitUntil([&] { return sheets.size() == 1; }));
    const std::shared_ptr<ShopPagePurchases> purchases = entry.purchasesOf(*page);
    ASSERT_TRUE(purchases->flow().running());
    sheets.first()->dismiss();
    ASSERT_TRUE(waitUntil([&] { return !purchases->flow().running(); })) << "a dismissed sheet left the flow running";

    page->buy(kStandardMonthly);
    ASSERT_TRUE(waitUntil([&] { return sheets.size() == 2; }));
    page.reset();
    EXPECT_TRUE(waitUntil([&] { return !purchases->flow().running(); }));
    EXPECT_TRUE(sheets.at(1).isNull());
    EXPECT_EQ(requests(kPurchasesBalancePath), 0);
    EXPECT_TRUE(context->titles.isEmpty());
}

TEST(PaymentIntentFeedTest, FollowsThePendingAndTheBlockedIntent)
{
    PurchaseIntentService &service = PurchaseIntentService::instance();
    service.resetPurchaseIntentState();
    ServicePaymentIntentFeed feed(service);
    QSignalSpy changes(&feed, &PaymentIntentFeed::changed);

    const Json pending = {{"has_pending", true},
                          {"intent", {{"intent_id", 7}, {"shop_name", "年付尊享"}, {"target_amount", 1288},
                                      {"paid_amount", 999}, {"chunk_count", 2}, {"status", "pending"}}}};
    (void)service.takeProbeReply(service.authEpoch(), service.blockedGeneration(), 0, pending);
    ASSERT_TRUE(feed.pendingIntent());
    EXPECT_EQ(feed.pendingIntent()->intentId, 7);
    EXPECT_EQ(feed.pendingIntent()->paidAmount, 99900);
    EXPECT_EQ(feed.pendingIntent()->chunkCount, 2);
    EXPECT_EQ(changes.size(), 1);

    // A block of the same intent replaces it as pending: both values change.
    (void)service.takeStatusReply(service.authEpoch(), 0,
                                  Json{{"intent_id", 7}, {"paid_amount", 999}, {"status", "blocked"}});
    EXPECT_FALSE(feed.pendingIntent());
    ASSERT_TRUE(feed.blockedIntent());
    EXPECT_TRUE(feed.blockedIntent()->isBlocked);
    EXPECT_EQ(changes.size(), 3);

    service.resetPurchaseIntentState();
    EXPECT_FALSE(feed.blockedIntent());
}

} // namespace
} // namespace bw
