// The shop tab as the running app wires it: after the demo account signs in,
// the rail's "商店" shows the account's summary, the service's level notes,
// its tab labels and each plan in the tab of its category, and entering the
// tab asks for the pending payment intent. No shop seam but the purchase
// flow and the enterprise pages is left to a placeholder.
#include "road_harness.h"
#include "road_steps.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

class WiredShop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(road.prepare(&error)) << error.toStdString();
    }

    Road road;
};

QString textOf(const Road &r, const QString &name)
{
    QQuickItem *i = r.item(name);
    return i ? i->property("text").toString() : QString();
}

TEST_F(WiredShop, TheRailsShopShowsTheSummaryTheTabsAndThePlans)
{
    QStringList failures;
    qsizetype probesBefore = -1;
    qsizetype probesAfter = -1;
    QStringList labels;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await bw::e2e::signInAsDemo(r, failures)) {
            probesBefore = r.serviceRequests(QStringLiteral("/client-api/v1/shop/pending-intent")).size();
            if (!r.click(QStringLiteral("railItem_shop")) ||
                !co_await Road::until([&] { return r.settled(QStringLiteral("shopSummaryCard")); }, 30s)) {
                failures.append(QStringLiteral("the shop tab never showed its summary; shown: ") +
                                r.visibleNames().join(u' '));
            } else {
                if (!r.settled(QStringLiteral("shopLevelNotes")))
                    failures.append(QStringLiteral("no level notes"));
                for (const char *name : {"shopTabButton0", "shopTabButton1", "shopTabButton2"})
                    labels.append(textOf(r, QString::fromLatin1(name)));
                if (!co_await Road::until([&] { return r.items(QStringLiteral("planCard")).size() >= 6; }, 20s))
                    failures.append(QStringLiteral("the tabs do not hold the six plans"));
                if (!r.click(QStringLiteral("shopTabButton1")) ||
                    !co_await Road::until([&] { return r.settled(QStringLiteral("shopTab1")); }, 10s))
                    failures.append(QStringLiteral("the second tab never showed"));
                (void)co_await Road::until(
                    [&] { return r.serviceRequests(QStringLiteral("/client-api/v1/shop/pending-intent")).size() > probesBefore; },
                    20s);
                probesAfter = r.serviceRequests(QStringLiteral("/client-api/v1/shop/pending-intent")).size();
                r.snapshot(QStringLiteral("shop-tab"));
            }
        }
        Road::requestQuit();
    });

    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString() << "\n"
                                    << road.runtimeLog().right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(labels, (QStringList{"个人套餐", "企业流量", "企业定制"}));
    EXPECT_GT(probesAfter, probesBefore) << "entering the shop asks for the pending intent";
    const QStringList unexpected = bw::e2e::unexpectedPlaceholders(road.placeholdersReached());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(u' ').toStdString();
    EXPECT_FALSE(road.runtimeLog().contains(QStringLiteral("[placeholder] shop.openPage")));
}

} // namespace
