// The shop tab's model without a window: against the stand-in with the demo
// account (its catalogue, the entry's intent probe, the seat offer of an
// enterprise account, a late traffic check), and over published shop states
// for the rules of its header, tabs and cards.

#include "shop_stand_in_fixture.h"

#include "account/user_info.h"
#include "models/state/app_state_providers.h"
#include "platform/state/provider_container.h"
#include "service_client.h"
#include "shop/purchase_advice.h"
#include "shop/purchase_intent_service.h"
#include "shop/shop_page_model.h"
#include "shop/shop_purchase_entry.h"

namespace bw {
namespace {

using test::runTask;
using test::waitUntil;

const QString kPendingPath = QStringLiteral("/client-api/v1/shop/pending-intent");
const QString kPagePreviewPath = QStringLiteral("/client-api/v1/shop/custom-plan/upgrade-preview");

struct PageRecordingEntry final : ShopPurchaseEntry
{
    void startPlanPurchase(ShopPageModel &, const Plan &plan) override { bought.append(plan.id); }
    void openUpgradeSheet(ShopPageModel &, const Plan &plan, const UpgradePlan &option) override
    {
        upgraded.append({plan.id, option.shopId});
    }
    QList<qint64> bought;
    QList<std::pair<qint64, qint64>> upgraded;
};

class ShopPageTest : public test::ShopStandInTest
{
protected:
    void SetUp() override
    {
        test::ShopStandInTest::SetUp();
        PurchaseIntentService::instance().resetPurchaseIntentState();
    }
    void TearDown() override
    {
        page.reset();
        PurchaseIntentService::instance().resetPurchaseIntentState();
        test::ShopStandInTest::TearDown();
    }
    ShopPageModel &open()
    {
        page = std::make_unique<ShopPageModel>(container);
        return *page;
    }
    void control(const QString &method, const QString &path, const Json &body)
    {
        const auto reply = test::ServiceClient::plain(service->controlPort(), method, path,
                                                QByteArray::fromStdString(body.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    QStringList idsOfTab(int tab) const
    {
        QStringList ids;
        for (const QVariant &card : page->tabPlans().at(tab).toList())
            ids.append(card.toMap().value("id").toString());
        return ids;
    }

    ProviderContainer container;
    test::PageNeighbours pageNeighbours;
    ScopedOverride<ShopNeighbours *> usePageNeighbours{installedShopNeighbours(), &pageNeighbours};
    PageRecordingEntry entry;
    ScopedOverride<ShopPurchaseEntry *> useEntry{installedShopPurchaseEntry(), &entry};
    std::unique_ptr<ShopPageModel> page;
};

TEST_F(ShopPageTest, TheDemoAccountSeesItsSummaryTheServicesTabsAndEachPlanByItsCategory)
{
    container.set(currentPageLabelProvider, PageLabel::shop);
    ShopPageModel &m = open();
    EXPECT_TRUE(m.loading());
    EXPECT_EQ(m.shopVisibleRuns(), 1);
    EXPECT_TRUE(waitUntil([&] { return requests(kPendingPath) == 1; })) << "the entry asks for the pending intent";
    EXPECT_EQ(pageNeighbours.refreshes, 1);

    m.reloadShop();
    ASSERT_TRUE(waitUntil([&] { return !m.loading() && m.catalog(); }));
    EXPECT_FALSE(m.hasError());
    EXPECT_FALSE(m.summaryHeadline().isEmpty());
    EXPECT_FALSE(m.summaryChips().isEmpty());
    EXPECT_EQ(m.tabLabels(), (QStringList{"个人套餐", "企业流量", "企业定制"}));
    EXPECT_EQ(idsOfTab(0), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(idsOfTab(1), (QStringList{"11"}));
    EXPECT_EQ(idsOfTab(2), (QStringList{"21"}));

    // The cards' buttons reach the purchase flow with their plan.
    m.buy(3);
    EXPECT_EQ(entry.bought, (QList<qint64>{3}));

    // The label turning back to the shop is a new entry; none runs while
    // another route covers the page.
    container.set(currentPageLabelProvider, PageLabel::dashboard);
    container.set(currentPageLabelProvider, PageLabel::shop);
    EXPECT_EQ(m.shopVisibleRuns(), 2);
    m.setRouteCurrent(false);
    EXPECT_FALSE(m.isShopVisible());
    container.set(currentPageLabelProvider, PageLabel::dashboard);
    container.set(currentPageLabelProvider, PageLabel::shop);
    m.onShopVisible();
    EXPECT_EQ(m.shopVisibleRuns(), 2);
}

TEST_F(ShopPageTest, APageMadeOutOfSightAsksNothingUntilTheShopShows)
{
    ShopPageModel &m = open();
    m.onShopVisible();
    EXPECT_EQ(m.shopVisibleRuns(), 0);
    EXPECT_EQ(pageNeighbours.refreshes, 0);
    container.set(currentPageLabelProvider, PageLabel::shop);
    EXPECT_EQ(m.shopVisibleRuns(), 1);
    EXPECT_TRUE(waitUntil([&] { return requests(kPendingPath) == 1; }));
    EXPECT_EQ(pageNeighbours.refreshes, 1);
}

TEST_F(ShopPageTest, AnEnterpriseAccountWithSeatsIsOfferedMoreAndASignOutDropsTheOffer)
{
    control(QStringLiteral("POST"), QStringLiteral("/accounts"),
            {{"email", toStd(test::kDemoEmail)}, {"plan_type", "ES"}, {"seats", 5}});
    ShopPageModel &m = open();
    m.reloadShop();
    ASSERT_TRUE(waitUntil([&] { return m.showSeatCard(); }));
    EXPECT_TRUE(m.seatLine().startsWith(QStringLiteral("当前 5 人 · 加到 6 人补 ¥"))) << m.seatLine().toStdString();
    EXPECT_EQ(m.currentTab(), 2) << "an enterprise plan opens on the enterprise tab";
    EXPECT_EQ(requests(kPagePreviewPath), 1);
    m.reloadShop();
    ASSERT_TRUE(waitUntil([&] { return ShopData::instance().legsInFlight() == 0 && !ShopData::instance().state().value().loading; }));
    EXPECT_EQ(requests(kPagePreviewPath), 1) << "one probe per page";

    page.reset();
    script({{"path", toStd(kPagePreviewPath)}, {"action", "pass"}, {"delay_ms", 1000}});
    ShopPageModel &again = open();
    ASSERT_TRUE(waitUntil([&] { return seenByRule() == 1; }));
    (void)fence().bumpAuthGeneration(QStringLiteral("test sign-out"));
    advance(1000);
    ASSERT_TRUE(waitUntil([&] { return requests(kPagePreviewPath) == 2; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(again.showSeatCard());
}

TEST_F(ShopPageTest, ATrafficCheckPastItsLimitShowsNoDialog)
{
    struct Dialogs final : PurchaseAdviceDialogs
    {
        bool attached() const override { return true; }
        QCoro::Task<std::optional<PlanAdviceDecision>> showDowngradeWarning(Plan, UpsellRules) override
        {
            co_return std::nullopt;
        }
        QCoro::Task<std::optional<PlanAdviceDecision>> showUpgradeRecommendation(Plan, UpsellRules,
                                                                                  QList<Plan>) override
        {
            co_return std::nullopt;
        }
        QCoro::Task<std::optional<PlanAdviceDecision>> showTrafficWarning(TrafficWarning, Plan) override
        {
            ++shown;
            co_return PlanAdviceDecision{PlanAdviceAction::cancel, std::nullopt};
        }
        int shown = 0;
    } dialogs;
    Plan plan;
    plan.id = 1;
    const Json warn = {{"show_warn", true}, {"display_usage_gb", 80.5}, {"target_bandwidth_gb", 50},
                       {"estimated_days", 9}};
    const std::string path = "/client-api/v1/shop/check-traffic-warn";
    script({{"path", path}, {"action", "code"}, {"code", 0}, {"data", warn}, {"times", 1}});
    const auto inTime = runTask(checkTrafficBeforePurchase(plan, dialogs));
    ASSERT_TRUE(inTime);
    EXPECT_EQ(dialogs.shown, 1);

    script({{"path", path}, {"action", "code"}, {"code", 0}, {"data", warn}, {"delay_ms", 6000}, {"times", 1}});
    std::optional<std::optional<PlanAdviceDecision>> late;
    const auto check = [&]() -> QCoro::Task<> { late = co_await checkTrafficBeforePurchase(plan, dialogs); };
    auto checking = check();
    ASSERT_TRUE(waitUntil([&] { return seenByRule(1) == 1; }));
    advance(5000);
    ASSERT_TRUE(waitUntil([&] { return late.has_value(); }));
    EXPECT_FALSE(*late);
    advance(1000);
    ASSERT_TRUE(waitUntil([&] { return requests(QString::fromStdString(path)) == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown, 1) << "the late answer is dropped";
}

// The rules of the header and tabs, over states published as the shop data would.
class ShopPageRulesTest : public ShopPageTest
{
protected:
    static ShopCatalog catalogOf(const QString &planType, qint64 expireSeconds = 0)
    {
        ShopCatalog c;
        c.userSummary.planType = planType;
        c.userSummary.planName = QStringLiteral("月付标准");
        c.userSummary.expireSeconds = expireSeconds;
        c.userSummary.classExpireDays = 3;
        c.userSummary.hasBought = true;
        c.userSummary.userClass = 2;
        c.userSummary.planExpire = 4102444800;
        Plan moved;
        moved.id = 7;
        moved.name = QStringLiteral("企业流量包【限时】");
        moved.category = QStringLiteral("enterprise_traffic");
        Plan stays;
        stays.id = 8;
        stays.name = QStringLiteral("【新】月付");
        c.categories = {{QStringLiteral("personal"), QString(), {moved, stays}},
                        {QStringLiteral("enterprise_traffic"), QStringLiteral(""), {}}};
        return c;
    }
    void publish(std::optional<ShopCatalog> catalog, std::optional<UpgradeInfo> info = std::nullopt,
                 std::optional<QString> error = std::nullopt, qint64 stamp = 1)
    {
        ShopState s;
        s.catalog = std::move(catalog);
        s.upgradeInfo = std::move(info);
        s.error = std::move(error);
        s.fetchedAt = s.catalog ? std::optional<qint64>(stamp) : std::nullopt;
        ShopData::instance().state().set(s);
    }
};

TEST_F(ShopPageRulesTest, TheFirstTabFollowsThePlanOnce)
{
    const QList<std::pair<const char *, int>> rows = {{"EF", 1}, {"CO", 2}, {"ES", 2}, {"P", 0}, {"A", 0}};
    for (const auto &[type, tab] : rows) {
        SCOPED_TRACE(type);
        page.reset();
        publish(std::nullopt);
        ShopPageModel &m = open();
        publish(catalogOf(QString::fromLatin1(type)), std::nullopt, std::nullopt, 2);
        EXPECT_EQ(m.currentTab(), tab);
        publish(catalogOf(QStringLiteral("EF")), std::nullopt, std::nullopt, 3);
        EXPECT_EQ(m.currentTab(), tab) << "chosen once per page";
    }
}

TEST_F(ShopPageRulesTest, TabsLabelsAndCards)
{
    publish(catalogOf(QStringLiteral("P")));
    ShopPageModel &m = open();
    EXPECT_EQ(m.tabLabels(), (QStringList{"个人套餐", "流量套餐", "企业套餐"})) << "empty labels fall back";
    EXPECT_EQ(idsOfTab(0), QStringList{"8"});
    EXPECT_EQ(idsOfTab(1), QStringList{"7"}) << "a plan is shown by its own category";
    EXPECT_TRUE(idsOfTab(2).isEmpty());
    EXPECT_FALSE(m.showSeatCard() || m.showCustomEntry()) << "the enterprise tab shows 暂无套餐";

    ShopState withConfig = ShopData::instance().state().value();
    CustomPlanConfig config;
    config.enabled = config.customEnabled = true;
    config.seatMin = 2;
    config.seatMax = 50;
    config.priceTable = {SeatPriceTier{2, 3000, {}, {}}};
    withConfig.customPlanConfig = config;
    ShopData::instance().state().set(withConfig);
    EXPECT_TRUE(m.showCustomEntry()) << "the teaser takes the empty view's place";

    struct CardRow
    {
        const char *name;
        Plan plan;
        std::optional<UpgradePlan> option;
        bool offered;
        QString title, ribbon, upgrade, accent;
        QStringList chips;
    };
    Plan hot;
    hot.name = QStringLiteral("热销年付【送一月】");
    hot.isRecommended = true;
    hot.description = QStringLiteral(" 不限设备 || 高速 |  ");
    hot.category = QStringLiteral("enterprise_custom");
    Plan plain;
    plain.name = QStringLiteral("【新】月付");
    plain.category = QStringLiteral("enterprise_traffic");
    UpgradePlan up;
    up.upgradeAmount = 9950;
    up.durationLabel = QStringLiteral("12个月");
    const QList<CardRow> cards = {
        {"cut at the bracket, hot ribbon, chips", hot, std::nullopt, false, "热销年付", "热销", "", "purple",
         {"不限设备", "高速"}},
        {"a leading bracket stays, an offer without a callback has no button", plain, up, false, "【新】月付", "", "",
         "orange", {}},
        {"both give the upgrade in whole yuan", plain, up, true, "【新】月付", "", "升级 ¥100 · 12个月", "orange", {}},
    };
    for (const CardRow &row : cards) {
        SCOPED_TRACE(row.name);
        const QVariantMap card = planCardOf(row.plan, row.option, row.offered);
        EXPECT_EQ(card.value("title").toString(), row.title);
        EXPECT_EQ(card.value("ribbon").toString(), row.ribbon);
        EXPECT_EQ(card.value("upgradeLabel").toString(), row.upgrade);
        EXPECT_EQ(card.value("accent").toString(), row.accent);
        EXPECT_EQ(card.value("chips").toStringList(), row.chips);
    }
}

TEST_F(ShopPageRulesTest, SummaryNoticesAndAHeldCatalogue)
{
    struct Row
    {
        qint64 expireSeconds;
        bool urgent;
    };
    for (const Row &row : {Row{604800, true}, Row{604801, false}, Row{1, true}, Row{0, false}}) {
        SCOPED_TRACE(row.expireSeconds);
        page.reset();
        publish(catalogOf(QStringLiteral("P"), row.expireSeconds));
        EXPECT_EQ(open().summaryUrgent(), row.urgent);
    }
    EXPECT_EQ(planSummaryRemainingSeconds(catalogOf(QStringLiteral("P"), 0).userSummary), 3 * 86400)
        << "without expire_seconds the class days count";
    ShopUserSummary unlimited;
    unlimited.isUnlimited = true;
    EXPECT_EQ(planSummaryInputOf(unlimited).serviceClass, 3);
    EXPECT_TRUE(planSummaryInputOf(unlimited).hasBought);
    unlimited.trafficTotalGb = 1.5;
    EXPECT_EQ(planSummaryInputOf(unlimited).transferTotal, 1610612736);

    UpgradeInfo info;
    info.expireWarning = {true, QStringLiteral("danger"), QStringLiteral("3 天后到期")};
    info.trafficWarning = {true, QStringLiteral("warn"), QString()};
    info.hasUpgrade = info.canUpgrade = true;
    info.remainingValue = 1234;
    ShopCatalog c = catalogOf(QStringLiteral("P"));
    c.marketing.compareUrl = QStringLiteral("https://brindlewave.test/compare");
    page.reset();
    publish(c, info, std::nullopt, 10);
    ShopPageModel &m = open();
    const auto keysAndColours = [&] {
        QStringList out;
        for (const QVariant &n : m.notices())
            out.append(n.toMap().value("key").toString() + ":" + n.toMap().value("colour").toString() +
                       (n.toMap().value("compare").toBool() ? "+link" : ""));
        return out;
    };
    EXPECT_EQ(keysAndColours(), (QStringList{"expire:red+link", "traffic:red", "upgrade:purple+link"}));
    EXPECT_EQ(m.notices().at(2).toMap().value("message").toString(),
              QStringLiteral("剩余时长可折算约 ¥12.34，升级仅需补差价"));
    info.expireWarning.level = QStringLiteral("warning");
    m.dismissNotice(QStringLiteral("traffic"));
    publish(c, info, std::nullopt, 10);
    EXPECT_EQ(keysAndColours(), (QStringList{"expire:orange+link", "upgrade:purple+link"}))
        << "the same catalogue keeps the dismissal";
    publish(c, info, std::nullopt, 11);
    EXPECT_EQ(keysAndColours().size(), 3) << "a new catalogue shows it again";

    publish(c, info, QStringLiteral("网络错误，请检查连接"), 11);
    EXPECT_FALSE(m.hasError()) << "a held catalogue hides a later error";
    page.reset();
    publish(std::nullopt, std::nullopt, QStringLiteral("网络错误，请检查连接"));
    EXPECT_TRUE(open().hasError());
    EXPECT_FALSE(page->loading());

    EXPECT_TRUE(isOpenableCompareUrl(QStringLiteral("https://brindlewave.test/compare")));
    for (const char *bad : {"http://brindlewave.test/", "javascript:alert(1)", "file:///etc/passwd", "https://", ""})
        EXPECT_FALSE(isOpenableCompareUrl(QString::fromLatin1(bad))) << bad;
}

} // namespace
} // namespace bw
