// The shop shortcut closes the page's routes and always lands on the shop.

#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "shell/shop_navigation.h"

#include <QObject>
#include <QVariant>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;

// A screen navigator as the shop's buttons find it: something above them
// that answers popToFirst.
class Navigator : public QObject
{
    Q_OBJECT

public:
    // Being invokable makes the method reachable by name through the meta-object. It returns an
    // empty QVariant because only the call itself matters here.
    Q_INVOKABLE QVariant popToFirst()
    {
        ++pops;
        return {};
    }
    int pops = 0;
};

TEST(ShopNavigation, TheShopIsSelectedAfterThePopWhateverThePopDoes)
{
    QStringList logs;
    // The sink writes into a local list by reference, so it is removed again at the end of the
    // test.
    setAppLogListSink([&logs](const Log &l) { logs.append(l.payload); });
    struct Case
    {
        const char *name;
        bool hasNavigator;
        bool popThrows;
    };
    for (const Case c : {Case{"pops", true, false}, Case{"pop throws", true, true}, Case{"no navigator", false, false}}) {
        logs.clear();
        ProviderContainer container;
        // Starting on another page makes the final shop label proof that openShop() set it.
        container.set(currentPageLabelProvider, PageLabel::proxies);
        QStringList order;
        // Left empty when there is no navigator, so openShop() has to cope with a function that
        // cannot be called.
        std::function<void()> pop;
        if (c.hasNavigator)
            pop = [&order, &container, c] {
                // Read from inside the pop: the label must still be the old page, which fixes the
                // order as pop first, then select.
                EXPECT_EQ(container.read(currentPageLabelProvider), PageLabel::proxies) << "pop first";
                order.append(QStringLiteral("pop"));
                if (c.popThrows)
                    throw std::runtime_error("stack gone");
            };
        openShop(container, pop);
        EXPECT_EQ(container.read(currentPageLabelProvider), PageLabel::shop) << c.name;
        EXPECT_EQ(order.size(), c.hasNavigator ? 1 : 0) << c.name;
        // The exception's text ends the log line. The line appears once when the pop throws and
        // not at all otherwise, also not for the missing navigator.
        EXPECT_EQ(logs.filter(QStringLiteral("[nav] openShop popUntil failed (continuing to shop tab): stack gone\n"))
                      .size(),
                  c.popThrows ? 1 : 0)
            << c.name;
    }
    setAppLogListSink({});
}

TEST(ShopNavigation, AButtonClosesTheStackItSitsInThenShowsTheShop)
{
    Navigator outer;
    Navigator inner;
    // Parents are declared before their children, so the children are destroyed first and detach
    // themselves; no parent tries to delete an object on the stack.
    inner.setParent(&outer);
    QObject page(&inner);
    QObject button(&page);
    EXPECT_EQ(navigatorAround(&button), &inner) << "the nearest one";
    // The search starts with the object itself, not with its parent.
    EXPECT_EQ(navigatorAround(&inner), &inner);
    QObject loose;
    EXPECT_EQ(navigatorAround(&loose), nullptr);
    EXPECT_EQ(navigatorAround(nullptr), nullptr);

    ProviderContainer container;
    openShopFrom(container, &button);
    EXPECT_EQ(inner.pops, 1);
    EXPECT_EQ(outer.pops, 0);
    EXPECT_EQ(container.read(currentPageLabelProvider), PageLabel::shop);

    // Moved off the shop again, since the call above already selected it and the next check would
    // otherwise prove nothing.
    container.set(currentPageLabelProvider, PageLabel::tools);
    openShopFrom(container, &loose);
    EXPECT_EQ(container.read(currentPageLabelProvider), PageLabel::shop) << "without a stack the shop still shows";
}

} // namespace

#include "test_shop_navigation.moc"
