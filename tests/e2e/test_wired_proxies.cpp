// The proxies page and the tools page of the running app, used as a user
// does: after the sign-in the page's delay test measures the lines through
// the stand-in core, a tap on a line of a self-choosing group turns that
// group in the core (the page shows the core's own answer once the groups are
// read back), and "检查更新" on the tools page runs the shared manual check.
// No script error may reach the app's log on the way.
#include "road_steps.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using bw::e2e::Road;

const QString kProxiesMainGroup = QStringLiteral("🚀 节点选择");
const QString kAutoGroup = QStringLiteral("♻️ 自动选择");

// Every item under from, in drawing order.
void collectTree(QQuickItem *from, QList<QQuickItem *> &out)
{
    out.append(from);
    for (QQuickItem *child : from->childItems())
        collectTree(child, out);
}

// The cards the tab page of a group holds, by proxy name.
QList<QQuickItem *> cardsOf(const Road &r, const QString &group)
{
    QList<QQuickItem *> all, cards;
    if (QQuickItem *page = r.item(QStringLiteral("groupTabPage_") + group))
        collectTree(page, all);
    for (QQuickItem *i : all)
        if (i->objectName().startsWith(QLatin1String("proxyCard_")))
            cards.append(i);
    return cards;
}

QQuickItem *cardOf(const Road &r, const QString &group, const QString &proxy)
{
    for (QQuickItem *card : cardsOf(r, group))
        if (card->property("proxyName").toString() == proxy)
            return card;
    return nullptr;
}

QQuickItem *named(QQuickItem *from, const QString &name)
{
    QList<QQuickItem *> all;
    if (from)
        collectTree(from, all);
    for (QQuickItem *i : all)
        if (i->objectName() == name)
            return i;
    return nullptr;
}

// The delay a card shows, or empty while it shows none.
QString delayShown(QQuickItem *card)
{
    QQuickItem *text = named(card, QStringLiteral("delayText"));
    return text && text->isVisible() ? text->property("text").toString() : QString();
}

// Wholly inside the window, so a tap lands on it: the tab page has slid in.
bool inWindow(const Road &r, QQuickItem *item)
{
    if (!item || !item->isVisible())
        return false;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(QPointF(0, 0), QSizeF(r.window()->size())).contains(box);
}

void tap(const Road &r, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(r.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Opens a group's tab and waits until its page has slid wholly into place
// with its cards in the window: a tap made while the pages still move lands
// where a card was a frame ago.
QCoro::Task<bool> openTab(Road &r, const QString &group)
{
    if (!co_await bw::e2e::openGroupTab(r, group))
        co_return false;
    co_return co_await Road::until([&] {
        QQuickItem *pages = r.item(QStringLiteral("groupTabPages"));
        QQuickItem *page = r.item(QStringLiteral("groupTabPage_") + group);
        const QList<QQuickItem *> cards = cardsOf(r, group);
        return pages && page && qFuzzyIsNull(page->mapToItem(pages, QPointF(0, 0)).x()) && !cards.isEmpty() &&
               inWindow(r, cards.first());
    }, 20s);
}

// What the drive saw.
struct ProxiesDrive
{
    QStringList failures;
    QString autoDelay;     // the self-choosing group's card on the main tab
    QString lineDelay;     // a line of the main tab
    bool sawBatchRunning = false;
    QString picked;        // the line tapped in the self-choosing group
    bool coreTurned = false;
    bool pickedShownBeforeCore = false;
};

QCoro::Task<void> testDelays(Road &r, ProxiesDrive &d)
{
    if (!co_await openTab(r, kProxiesMainGroup)) {
        d.failures.append(QStringLiteral("the main group's tab never showed; shown: ") + r.visibleNames().join(' '));
        co_return;
    }
    // A test the page starts by itself when a group is shown ends first.
    const auto busy = [&r] { return r.settled(QStringLiteral("delayTestBusy")); };
    co_await Road::until([&] { return !delayShown(cardOf(r, kProxiesMainGroup, kAutoGroup)).isEmpty(); }, 3s);
    co_await Road::until([&] { return !busy(); }, 20s);
    if (!r.click(QStringLiteral("delayTestIdle"))) {
        d.failures.append(QStringLiteral("\"延迟测试\" could not be pressed"));
        co_return;
    }
    d.sawBatchRunning = co_await Road::until(busy, 5s);
    co_await Road::until([&] { return !busy(); }, 30s);
    const auto measured = [&] {
        QQuickItem *autoCard = cardOf(r, kProxiesMainGroup, kAutoGroup);
        d.autoDelay = delayShown(autoCard);
        d.lineDelay.clear();
        for (QQuickItem *card : cardsOf(r, kProxiesMainGroup))
            if (card != autoCard && inWindow(r, card) && !delayShown(card).isEmpty())
                d.lineDelay = delayShown(card);
        // The self-choosing group's line is measured at its own (local) test
        // address; the others at the default one, which the core cannot reach.
        return d.autoDelay.endsWith(QLatin1String(" ms")) && !d.lineDelay.isEmpty();
    };
    if (!co_await Road::until(measured, 20s))
        d.failures.append(QStringLiteral("the delay test showed no delays: \"%1\" / \"%2\"").arg(d.autoDelay, d.lineDelay));
}

QCoro::Task<void> pickALine(Road &r, ProxiesDrive &d)
{
    if (!co_await openTab(r, kAutoGroup)) {
        d.failures.append(QStringLiteral("the self-choosing group's tab never showed"));
        co_return;
    }
    // The core chose the group's first line by itself; once the page shows
    // that choice, a user picks another: the topmost card wholly inside the
    // grid (clear of the floating buttons at the bottom), where a drawn frame
    // showed it. The groups are read back now and then and the grid laid out
    // anew, so a card's place counts only once a frame has shown it there.
    QQuickItem *target = nullptr;
    const auto boxOf = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const auto topmostUnselected = [&]() -> QQuickItem * {
        QQuickItem *grid = r.item(QStringLiteral("groupTabGrid_") + kAutoGroup);
        if (!grid || !grid->isVisible())
            return nullptr;
        // The cards the grid has placed: a delegate it is still making
        // already stands in the window, at the grid's corner, over the
        // first card, until it is done.
        QList<QQuickItem *> cards;
        const int count = grid->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem *cell = nullptr;
            QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, cell), Q_ARG(int, i));
            QList<QQuickItem *> inCell;
            if (cell)
                collectTree(cell, inCell);
            for (QQuickItem *i : inCell)
                if (i->objectName().startsWith(QLatin1String("proxyCard_")))
                    cards.append(i);
        }
        if (std::none_of(cards.begin(), cards.end(), [](QQuickItem *c) { return c->property("selected").toBool(); }))
            return nullptr;
        const QRectF view = boxOf(grid);
        QQuickItem *topmost = nullptr;
        for (QQuickItem *card : cards) {
            const QRectF box = boxOf(card);
            if (!card->isVisible() || card->property("selected").toBool() || !view.contains(box))
                continue;
            if (!topmost || box.y() < boxOf(topmost).y() || (box.y() == boxOf(topmost).y() && box.x() < boxOf(topmost).x()))
                topmost = card;
        }
        return topmost;
    };
    QElapsedTimer looking;
    looking.start();
    while (!target && looking.elapsed() < 10000) {
        QQuickItem *candidate = nullptr;
        if (!co_await Road::until([&] { return (candidate = topmostUnselected()) != nullptr; }, 10s))
            break;
        const QRectF before = boxOf(candidate);
        QPointer<QQuickItem> seen(candidate);
        if (co_await r.nextFrame(5s) && seen && topmostUnselected() == seen.data() && boxOf(seen) == before)
            target = seen.data();
    }
    if (!target) {
        d.failures.append(QStringLiteral("no unselected line in the self-choosing group stood still"));
        co_return;
    }
    d.picked = target->property("proxyName").toString();
    tap(r, target);
    // The card shows the group's choice as the core reports it: it turns
    // once the core took the change and the groups were read back.
    d.pickedShownBeforeCore = target->property("selected").toBool();
    d.coreTurned = co_await Road::until(
        [&] {
            QQuickItem *card = cardOf(r, kAutoGroup, d.picked);
            return card && card->property("selected").toBool();
        },
        20s);
    if (!d.coreTurned)
        d.failures.append(QStringLiteral("the core never reported the tapped line ") + d.picked);
}

QCoro::Task<void> checkForUpdates(Road &r, ProxiesDrive &d)
{
    if (!r.click(QStringLiteral("railItem_tools")) ||
        !co_await Road::until([&r] { return r.settled(QStringLiteral("toolsRow_update")); }, 20s) ||
        !r.click(QStringLiteral("toolsRow_update"))) {
        d.failures.append(QStringLiteral("\"检查更新\" could not be pressed; shown: ") + r.visibleNames().join(' '));
        co_return;
    }
    // The shared manual check asks the stand-in, which has no release here.
    if (!co_await Road::until(
            [&r] { return r.runtimeLog().contains(QStringLiteral("/client-api/v1/system/update-check")); }, 20s))
        d.failures.append(QStringLiteral("\"检查更新\" did not run the shared manual check"));
}

class WiredProxies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(road.prepare(&error)) << error.toStdString();
    }
    Road road;
};

TEST_F(WiredProxies, ALineIsPickedAndMeasuredThroughTheCoreAndTheToolsRowChecksForUpdates)
{
    ProxiesDrive d;
    const int code = road.runApp([&](Road &r) -> QCoro::Task<void> {
        if (co_await bw::e2e::signInAsDemo(r, d.failures)) {
            const auto showsLines = [&r] {
                const QStringList names = r.visibleNames();
                return std::any_of(names.begin(), names.end(),
                                   [](const QString &n) { return n.startsWith(QLatin1String("proxyCard_")); });
            };
            if (!r.click(QStringLiteral("railItem_proxies")) || !co_await Road::until(showsLines, 30s)) {
                d.failures.append(QStringLiteral("the proxies page shows no line; shown: ") +
                                  r.visibleNames().join(' '));
            } else {
                co_await testDelays(r, d);
                co_await pickALine(r, d);
                r.snapshot(QStringLiteral("wired-proxies"));
            }
            co_await checkForUpdates(r, d);
        }
        Road::requestQuit();
    });

    const QString log = road.runtimeLog();
    EXPECT_TRUE(d.failures.isEmpty()) << d.failures.join('\n').toStdString() << "\n" << log.right(4000).toStdString();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(d.sawBatchRunning) << "the press ran no batch the page showed";
    EXPECT_FALSE(d.pickedShownBeforeCore) << "the card turned before the core answered";
    EXPECT_TRUE(log.contains(QStringLiteral("[user-action] 切换线路 group=") + kAutoGroup + QStringLiteral(" proxy=") +
                             d.picked))
        << log.right(3000).toStdString();
    // Script errors of the screens and seams left unconnected reach the log.
    for (const QString &bad : {QStringLiteral("TypeError"), QStringLiteral("[placeholder] proxies."),
                               QStringLiteral("[placeholder] tools.")}) {
        const qsizetype at = log.indexOf(bad);
        EXPECT_LT(at, 0) << log.mid(std::max<qsizetype>(0, at - 200), 600).toStdString();
    }
    const QStringList unexpected = bw::e2e::unexpectedPlaceholders(road.placeholdersReached());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(' ').toStdString();
}

} // namespace
