// The shop tab's plan chips against the stand-in: a plan that never runs out
// has no expiry chip.

#include "shop_stand_in_fixture.h"

#include "platform/state/provider_container.h"
#include "shop/shop_page_model.h"

namespace bw {
namespace {

using test::waitUntil;

// The summary comes from a field the test sets, and the refresh completes at once, so the chips
// vary only with `remaining`.
struct FixedSummary final : ShopNeighbours
{
    QString remaining;
    PlanSummary planSummaryOf(const UserInfo &, qint64) override
    {
        PlanSummary s;
        s.planLabel = QStringLiteral("标准套餐");
        s.remainingText = remaining;
        return s;
    }
    QCoro::Task<> refreshForShopVisible() override { co_return; }
};

// The kinds keep the order of the chips. A chip without a "kind" adds an empty string, which
// cannot match "expiry".
QStringList chipKinds(const ShopPageModel &m)
{
    QStringList kinds;
    for (const QVariant &chip : m.summaryChips())
        kinds.append(chip.toMap().value(QStringLiteral("kind")).toString());
    return kinds;
}

using ShopSummaryChipsTest = test::ShopStandInTest;

TEST_F(ShopSummaryChipsTest, APermanentPlanHasNoExpiryChip)
{
    FixedSummary summary;
    ScopedOverride<ShopNeighbours *> use{installedShopNeighbours(), &summary};
    for (const auto &[remaining, expiry] : {std::pair{QStringLiteral("长期可用"), false},
                                            std::pair{QStringLiteral("剩余 30 天"), true}}) {
        SCOPED_TRACE(remaining.toStdString());
        // Set before the page is built, so that no reload can see the previous case's text.
        summary.remaining = remaining;
        ProviderContainer container;
        ShopPageModel page(container);
        page.reloadShop();
        ASSERT_TRUE(waitUntil([&] { return page.catalog().has_value(); }));
        EXPECT_EQ(chipKinds(page).contains(QStringLiteral("expiry")), expiry);
        page.detach();
        // `ShopData` is one instance for both cases. Waiting for its requests to end keeps the
        // first case's replies out of the second, whose page and container are new.
        ASSERT_TRUE(waitUntil([] { return ShopData::instance().legsInFlight() == 0; }));
    }
}

} // namespace
} // namespace bw
