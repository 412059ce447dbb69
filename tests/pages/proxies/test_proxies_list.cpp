// The one-list view's arithmetic over the item heights, the items near its
// viewport as a model, and the folds kept in the profile's row.

#include "core/app_state_ops.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "pages/proxies/proxies_list.h"
#include "pages/proxies/proxies_list_window.h"
#include "storage/db/app_database.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using namespace bw;
using bw::test::runTask;
using bw::test::waitUntil;

constexpr double kHeader = 60;
constexpr double kCard = 80;

Group group(const QString &name, int proxies)
{
    Group g;
    g.name = name;
    for (int i = 0; i < proxies; ++i)
        g.all.append(Proxy{QStringLiteral("%1-%2").arg(name).arg(i), QStringLiteral("Trojan"), std::nullopt});
    return g;
}

// The model's rows as "kind group offset first-name", and its changes as
// "+first-last", "-first-last" or "reset".
struct WindowWatch
{
    explicit WindowWatch(ProxiesListWindowModel &m) : model(m)
    {
        QObject::connect(&m, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex &, int a, int b) { events.append(QStringLiteral("+%1-%2").arg(a).arg(b)); });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex &, int a, int b) { events.append(QStringLiteral("-%1-%2").arg(a).arg(b)); });
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { events.append(QStringLiteral("reset")); });
    }
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i) {
            const QModelIndex at = model.index(i);
            const QStringList names = at.data(ProxiesListWindowModel::NamesRole).toStringList();
            out.append(QStringLiteral("%1 %2 %3 %4")
                           .arg(at.data(ProxiesListWindowModel::KindRole).toString(),
                                at.data(ProxiesListWindowModel::GroupNameRole).toString())
                           .arg(at.data(ProxiesListWindowModel::OffsetRole).toDouble())
                           .arg(names.value(0)));
        }
        return out;
    }
    QStringList take() { return std::exchange(events, {}); }
    ProxiesListWindowModel &model;
    QStringList events;
};

// Rows stand at 68 + 88k (a 60 header, spacers of 8, cards of 80); A's 100
// lines in two columns make 50 rows, and B's header follows at 4468.
TEST(ProxiesListTest, TheWindowHoldsTheItemsInItsSpanAndScrollingMovesOnlyItsEdges)
{
    const QList<Group> groups{group(QStringLiteral("A"), 100), group(QStringLiteral("B"), 3)};
    const QStringList names{QStringLiteral("A"), QStringLiteral("B")};
    ProxiesListWindowModel window;
    WindowWatch watch(window);
    window.setLayout(buildListItems(groups, {QStringLiteral("A")}, 2, kHeader, kCard), names);
    EXPECT_EQ(window.rowCount(), 0); // no span asked for yet

    // An item counts from its bottom reaching the span's top to its top
    // passing the span's bottom: A's header (0-60) is out, row 3 (332) in.
    window.setWindow(100, 400);
    EXPECT_EQ(watch.rows(), (QStringList{"row A 68 A-0", "row A 156 A-2", "row A 244 A-4", "row A 332 A-6"}));
    EXPECT_EQ(window.index(0).data(ProxiesListWindowModel::NamesRole).toStringList(), (QStringList{"A-0", "A-1"}));
    EXPECT_EQ(window.index(0).data(ProxiesListWindowModel::ItemHeightRole).toDouble(), kCard);
    watch.take();

    window.setWindow(200, 500);
    EXPECT_EQ(watch.take(), (QStringList{"-0-0", "+3-3"}));
    EXPECT_EQ(watch.rows().first(), QStringLiteral("row A 156 A-2"));
    EXPECT_EQ(watch.rows().last(), QStringLiteral("row A 420 A-8"));
    window.setWindow(210, 505);
    EXPECT_TRUE(watch.take().isEmpty());
    window.setWindow(60, 300);
    EXPECT_EQ(watch.take(), (QStringList{"-2-3", "+0-1"}));
    EXPECT_EQ(watch.rows(), (QStringList{"header A 0 ", "row A 68 A-0", "row A 156 A-2", "row A 244 A-4"}));

    // A jump past every item: they go and the new ones come; the spacers
    // between are never rows.
    window.setWindow(4400, 4600);
    EXPECT_EQ(watch.take(), (QStringList{"-0-3", "+0-1"}));
    EXPECT_EQ(watch.rows(), (QStringList{"row A 4380 A-98", "header B 4468 "}));
    EXPECT_EQ(window.index(1).data(ProxiesListWindowModel::GroupIndexRole).toInt(), 1);
    window.setWindow(1, 0);
    EXPECT_EQ(window.rowCount(), 0);

    // Folding A brings B's header up into the span kept; unfolding and a
    // change of A's lines make the rows again for that span.
    window.setWindow(0, 150);
    watch.take();
    window.setLayout(buildListItems(groups, {}, 2, kHeader, kCard), names);
    EXPECT_EQ(watch.take(), QStringList{"reset"});
    EXPECT_EQ(watch.rows(), (QStringList{"header A 0 ", "header B 68 "}));
    QList<Group> renamed = groups;
    renamed[0].all.removeFirst();
    window.setLayout(buildListItems(renamed, {QStringLiteral("A")}, 2, kHeader, kCard), names);
    EXPECT_EQ(watch.rows(), (QStringList{"header A 0 ", "row A 68 A-1"}));
    EXPECT_EQ(window.index(1).data(ProxiesListWindowModel::NamesRole).toStringList(), (QStringList{"A-1", "A-2"}));
}

TEST(ProxiesListTest, RowsOfColumnsWithTheLastOneShort)
{
    const QList<Group> groups{group(QStringLiteral("A"), 5), group(QStringLiteral("B"), 2)};
    const ProxiesListLayout folded = buildListItems(groups, {}, 3, kHeader, kCard);
    EXPECT_EQ(folded.headerOffsets, (QList<double>{0, kHeader + 8}));
    EXPECT_EQ(folded.items.size(), 4);

    const ProxiesListLayout open = buildListItems(groups, {QStringLiteral("A")}, 3, kHeader, kCard);
    using K = ProxiesListItem::Kind;
    QList<K> kinds;
    for (const ProxiesListItem &item : open.items)
        kinds.append(item.kind);
    EXPECT_EQ(kinds, (QList<K>{K::header, K::spacer, K::row, K::spacer, K::row, K::spacer, K::header, K::spacer}));
    EXPECT_EQ(open.items.at(2).proxies.size(), 3);
    EXPECT_EQ(open.items.at(4).proxies.size(), 2);
    EXPECT_EQ(open.items.at(4).proxies.last().name, QStringLiteral("A-4"));
    const double b = kHeader + 8 + 2 * (kCard + 8);
    EXPECT_EQ(open.headerOffsets, (QList<double>{0, b}));
    EXPECT_EQ(open.totalHeight, b + kHeader + 8);

    // A search narrows the groups first; the positions are the shown ones.
    const QList<Group> shown = filterGroups(groups, QStringLiteral("b-"));
    const ProxiesListLayout searched = buildListItems(shown, {QStringLiteral("A"), QStringLiteral("B")}, 3, kHeader,
                                                      kCard);
    EXPECT_EQ(searched.headerOffsets, (QList<double>{0}));
    EXPECT_EQ(headerTopOf(shown, searched.headerOffsets, QStringLiteral("B"), 100), 0);
}

TEST(ProxiesListTest, HeaderIndexAt)
{
    const QList<double> offsets{100, 300, 700};
    struct Row
    {
        QList<double> offsets;
        double x;
        int index;
    };
    const Row rows[] = {
        {{}, 50, -1},       {offsets, 0, -1},    {offsets, 99.5, -1}, {offsets, 100, 0}, {offsets, 299, 0},
        {offsets, 300, 1},  {offsets, 500, 1},   {offsets, 700, 2},   {offsets, 5000, 2},
    };
    for (const Row &row : rows)
        EXPECT_EQ(headerIndexAt(row.offsets, row.x), row.index) << row.x;
}

TEST(ProxiesListTest, TheNextHeaderPushesTheFloatingOneUp)
{
    const QList<double> offsets{0, 400, 900};
    // The second header 10 below the top: the first is pushed up by
    // header + 8 - 10.
    EXPECT_EQ(floatingHeaderState(offsets, 390, kHeader), (FloatingHeader{0, kHeader + 8 - 10}));
    EXPECT_EQ(floatingHeaderState(offsets, 200, kHeader), (FloatingHeader{0, 0}));
    EXPECT_EQ(floatingHeaderState(offsets, 400, kHeader), (FloatingHeader{1, 0}));
    EXPECT_EQ(floatingHeaderState(offsets, 2000, kHeader), (FloatingHeader{2, 0}));
    EXPECT_EQ(floatingHeaderState({}, 10, kHeader), (FloatingHeader{-1, 0}));
}

TEST(ProxiesListTest, KeepHeaderInView)
{
    // Viewport 500 high at 0, scroll range 2000.
    // Below the viewport: its bottom stands 24 above the bottom edge.
    EXPECT_EQ(keepHeaderInViewTarget(800, kHeader, 0, 500, 2000), 800 + kHeader - 500 + 24);
    // Clamped to the range.
    EXPECT_EQ(keepHeaderInViewTarget(1990, kHeader, 0, 500, 1500), 1500);
    // In view: nothing.
    EXPECT_EQ(keepHeaderInViewTarget(100, kHeader, 0, 500, 2000), std::nullopt);
    // Above the viewport: its top goes to the top.
    EXPECT_EQ(keepHeaderInViewTarget(300, kHeader, 600, 500, 2000), 300);
    // Cut by the top edge, mostly above: the top.
    EXPECT_EQ(keepHeaderInViewTarget(580, kHeader, 600, 500, 2000), 580);
    // Cut by the bottom edge: the bottom comes in.
    EXPECT_EQ(keepHeaderInViewTarget(1080, kHeader, 600, 500, 2000), 1080 + kHeader - 500 + 24);
    // A list that cannot scroll stays at 0.
    EXPECT_EQ(keepHeaderInViewTarget(headerTopOf({group(QStringLiteral("A"), 1)}, {0}, QStringLiteral("A"), 0),
                                     kHeader, 0, 40, 0),
              0);
}

TEST(ProxiesListTest, FoldsLiveInTheProfileRowAcrossARestart)
{
    test::TempAppRoot root;
    AppDatabase db;
    const ScopedOverride useDb(installedAppDatabase(), &db);
    Profile profile;
    profile.id = 7;
    profile.label = QStringLiteral("p7");
    profile.url = QStringLiteral("http://127.0.0.1/sub");
    ASSERT_TRUE(runTask(storeProfile(db, profile)).hasValue());
    {
        ProviderContainer container;
        ASSERT_TRUE(waitUntil([&] { return container.read(profilesProvider).size() == 1; }));
        container.set(currentProfileIdProvider, std::optional<qint64>(7));
        QSet<QString> set = toggledUnfoldSet(container.read(unfoldSetProvider), QStringLiteral("A"));
        set = toggledUnfoldSet(set, QStringLiteral("B"));
        set = toggledUnfoldSet(set, QStringLiteral("A"));
        EXPECT_EQ(set, QSet<QString>{QStringLiteral("B")});
        EXPECT_TRUE(runTask(storeUnfoldSet(container, db, set)));
        EXPECT_EQ(container.read(unfoldSetProvider), set);
    }
    ProviderContainer restarted;
    ASSERT_TRUE(waitUntil([&] { return restarted.read(profilesProvider).size() == 1; }));
    restarted.set(currentProfileIdProvider, std::optional<qint64>(7));
    EXPECT_EQ(restarted.read(unfoldSetProvider), QSet<QString>{QStringLiteral("B")});
    EXPECT_EQ(restarted.read(proxiesListStateProvider).currentUnfoldSet, QSet<QString>{QStringLiteral("B")});
}

} // namespace

namespace {

TEST(ProxiesStyleEffectsTest, ColumnsByContentWidthAndLayout)
{
    struct Row
    {
        double width;
        bw::ProxiesLayout layout;
        qint64 columns;
    };
    using L = bw::ProxiesLayout;
    const Row rows[] = {
        {500, L::standard, 2}, {500, L::loose, 1}, {500, L::tight, 3},
        {501, L::standard, 3}, {100, L::standard, 2}, {100, L::loose, 1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(bw::proxiesColumnsFor(row.width, row.layout), row.columns) << row.width << int(row.layout);
}

} // namespace
