// The connections, requests and logs pages in a real (offscreen) window over
// their view models: rows, the empty views, keywords from chips, the close
// and export buttons, the follow button and the detail with its bar.
//
// With BW_SCREENSHOT_DIR set, pictures of each page are saved there.

#include "controls/donut_chart.h"
#include "controls/package_icon_loader.h"
#include "controls/page_text.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "core/core_stats_sampler.h"
#include "models/state/app_state_providers.h"
#include "pages/connections/connections_view_model.h"
#include "pages/connections/history_pages_qml.h"
#include "pages/logs/logs_view_model.h"
#include "pages/requests/requests_view_model.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

namespace bw {
namespace {

// Walks the visual children depth first and gathers each match. The log rows share one object
// name, so a search that stops at the first match could not reach the others.
void collectNamed(QQuickItem *from, const QString &name, QList<QQuickItem *> &out)
{
    if (from->objectName() == name)
        out.append(from);
    for (QQuickItem *child : from->childItems())
        collectNamed(child, name, out);
}

// A record with an upload speed but no download speed, which the detail shows as "1.5KB · 512B/s"
// against a plain "3MB". The id also goes into the host name, so rows can be told apart in the
// saved pictures.
TrackerInfo connection(const char *id, const char *process, QList<QString> chains)
{
    TrackerInfo t;
    t.id = QString::fromUtf8(id);
    t.start = QDateTime::fromString(QStringLiteral("2026-01-01T08:00:00Z"), Qt::ISODate);
    t.metadata.network = QStringLiteral("tcp");
    t.metadata.host = QStringLiteral("%1.example.test").arg(QString::fromUtf8(id));
    t.metadata.destinationIP = QStringLiteral("10.0.0.1");
    t.metadata.destinationPort = QStringLiteral("443");
    t.metadata.sourceIP = QStringLiteral("127.0.0.1");
    t.metadata.process = QString::fromUtf8(process);
    t.upload = 1536;
    t.download = 3 * 1024 * 1024;
    t.uploadSpeed = 512;
    t.chains = std::move(chains);
    t.rule = QStringLiteral("MATCH");
    return t;
}

// Loads the real pages in a window, with the sampler fed from a member instead of a core. No peer
// connects here; the client is built because the connections view model takes one.
class HistoryPagesQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The types have to be registered before any QML that names them is loaded, and each test
        // loads its own.
        registerPageTextQmlTypes();
        registerControlItemTypes();
        registerHistoryPagesQmlTypes();
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
    }
    void TearDown() override
    {
        // The window goes first, since the page in it is bound to the view model that is released
        // next.
        qml.window.reset();
        connections.reset();
    }

    // Puts one page in a window of the given size and binds it to the model. The page name is
    // inserted as a type name into the QML text, so it must be a registered type with a model
    // property.
    void open(const char *page, QObject *model, int width = 900, int height = 640)
    {
        // Set before the load, because the model binding is worked out while the window is being
        // created.
        qml.engine->rootContext()->setContextProperty(QStringLiteral("pageModel"), model);
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: %1; height: %2; visible: true
                %3 { anchors.fill: parent; model: pageModel }
            }
        )")
                                 .arg(width)
                                 .arg(height)
                                 .arg(QString::fromLatin1(page))));
        qml.frame();
    }
    QQuickItem *item(const QString &name) const { return qml.item(name); }
    // Reads the text without a null check, so the item has to exist; tests wait for an item that
    // appears late before they ask for its text.
    QString text(const QString &name) const { return item(name)->property("text").toString(); }

    test::TempAppRoot root;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    // The next answer of the sampler. It stands before the sampler, whose fetch reads it through
    // this on each call, so a test changes it and then runs a tick.
    ConnectionsSnapshot answer;
    CoreStatsSampler sampler{[this]() -> QCoro::Task<ConnectionsSnapshot> {
        ConnectionsSnapshot copy = answer;
        co_return copy;
    }};
    std::unique_ptr<ConnectionsViewModel> connections;
    ProviderContainer c;
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(HistoryPagesQmlTest, ConnectionsRowsKeywordsCloseAndTheLiveDetail)
{
    // The snapshot is marked as a success, so the list is taken as the real state. The failure
    // path is not used in this test.
    answer.ok = true;
    answer.connections = {connection("a", "chrome", {"Proxy", "HK 01"}), connection("b", "curl", {"DIRECT"})};
    connections = std::make_unique<ConnectionsViewModel>(sampler, *client);
    open("ConnectionsPage", connections.get());
    // The rows come only after the first fetch has passed through the event loop, hence the wait
    // instead of a direct check.
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("trackerTile_b")) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("scaffoldTitle")), "Connections");
    EXPECT_FALSE(qml.shown(QStringLiteral("connectionsEmpty")));
    ASSERT_NE(item(QStringLiteral("closeAllConnectionsButton")), nullptr);
    ASSERT_NE(item(QStringLiteral("closeConnectionButton")), nullptr);
    qml.saveShot(QStringLiteral("connections.png"));

    // A chip adds its entry as a keyword; a second tap changes nothing.
    QQuickItem *tile = item(QStringLiteral("trackerTile_a"));
    // Searched for inside the tile, because the chips are named by their index and the other row
    // has a chainChip_0 of its own. Index 0 is "Proxy", the first chain of this record.
    QQuickItem *chip = test::findNamed(tile, QStringLiteral("chainChip_0"));
    ASSERT_NE(chip, nullptr);
    // Emits the signal directly, without a mouse press, so the check depends on neither the chip's
    // position nor the tile around it.
    QMetaObject::invokeMethod(chip, "clicked");
    qml.frame();
    qml.frame();
    EXPECT_EQ(connections->keywords(), QStringList{"Proxy"});
    // Row b has only DIRECT in its chains and is filtered out, which leaves row a.
    EXPECT_EQ(connections->rows().rowCount(), 1);
    // The same chip is used again, so the tile of row a has to survive the filtering. The second
    // tap must neither add "Proxy" twice nor remove it.
    QMetaObject::invokeMethod(chip, "clicked");
    qml.frame();
    qml.frame();
    EXPECT_EQ(connections->keywords(), QStringList{"Proxy"});

    // The row opens its live detail; the connection goes and the bar shows.
    ASSERT_TRUE(qml.click(QStringLiteral("trackerTile_a")));
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("connectionDetail")) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("connectionDetailTitle")), "Connection details");
    // One hold belongs to the page and one to the detail that has just opened. The count is the
    // same after the connection has gone, so going disconnected does not release the hold; closing
    // the detail does.
    EXPECT_EQ(sampler.holdCount(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("detailValue_upload")) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("detailValue_upload")), "1.5KB · 512B/s");
    EXPECT_EQ(text(QStringLiteral("detailValue_download")), "3MB");
    EXPECT_FALSE(qml.shown(QStringLiteral("disconnectedBar")));
    // Connection a is missing from the next good answer. With the keyword "Proxy" still set, b is
    // hidden too, so the list behind the detail is now empty.
    answer.connections = {connection("b", "curl", {"DIRECT"})};
    (void)test::runTask(sampler.samplerTick());
    // Reached through the page item's property, as the detail's model was made from QML and the
    // test holds no pointer to it.
    auto *live = item(QStringLiteral("connectionDetail"))->property("live").value<QObject *>();
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->property("disconnected").toBool()) << "the detail outlives its row, which has gone";
    EXPECT_EQ(sampler.holdCount(), 2);
    qml.frame();
    EXPECT_TRUE(qml.shown(QStringLiteral("disconnectedBar")));
    EXPECT_EQ(text(QStringLiteral("detailValue_networkType")), "tcp") << "the last values stay";
    qml.saveShot(QStringLiteral("connection-detail.png"));
}

TEST_F(HistoryPagesQmlTest, AProcessIconIsAnEmptyBoxOfFortyTwoBeforeAndAfterItsEmptyAnswer)
{
    // The text follows the icon in a Row without spacing, so its x equals the icon's width. That
    // makes a change of the box visible as a shift of its neighbour.
    ASSERT_TRUE(qml.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 300; height: 100; visible: true
            Row {
                PackageIconView { objectName: "icon"; packageName: "org.example.nothing" }
                Text { objectName: "afterIcon"; text: "chrome" }
            }
        }
    )")));
    QQuickItem *icon = item(QStringLiteral("icon"));
    QQuickItem *after = item(QStringLiteral("afterIcon"));
    ASSERT_NE(icon, nullptr);
    // Checks the icon's size, the neighbour's place and that no picture is set. It is called once
    // before the answer and once after it, so both states are held to the same measures.
    const auto box = [&] {
        return icon->width() == 42 && icon->height() == 42 && after->x() == 42 && !icon->property("hasImage").toBool();
    };
    EXPECT_TRUE(box());
    // An empty answer is cached like any other, and so the cache entry is the sign that the loader
    // has finished for this package. Without the wait the second check could run before the answer
    // and prove nothing.
    ASSERT_TRUE(test::waitUntil(
        [&] { return packageIconLoader().hasCachedPackageIcon(QStringLiteral("org.example.nothing")); }));
    qml.frame();
    EXPECT_TRUE(box()) << "the empty answer moves nothing";
}

TEST_F(HistoryPagesQmlTest, ConnectionsEmptyViewKeepsCloseAll)
{
    // A success with no connections, as opposed to a failed fetch.
    answer.ok = true;
    connections = std::make_unique<ConnectionsViewModel>(sampler, *client);
    open("ConnectionsPage", connections.get());
    EXPECT_TRUE(qml.shown(QStringLiteral("connectionsEmpty")));
    EXPECT_EQ(text(QStringLiteral("emptyStateLabel")), "No Connections yet");
    // The button stays although the page has no rows, so the empty view replaces the list and not
    // the page's actions.
    EXPECT_TRUE(qml.shown(QStringLiteral("closeAllConnectionsButton")));
    qml.saveShot(QStringLiteral("connections-empty.png"));
}

TEST_F(HistoryPagesQmlTest, RequestsNewestAtTopAndTheFollowButton)
{
    // The entries go in from 0 to 29, oldest first, so tile 29 is the newest and is expected at
    // the top of the page.
    BoundedList<TrackerInfo> history(1000);
    // The number's text is a temporary that lives until the end of the statement, which is long
    // enough because connection() copies the id out of it.
    for (int i = 0; i < 30; ++i)
        history.append(connection(QByteArray::number(i).constData(), "curl", {"DIRECT"}));
    c.set(requestsProvider, history);
    RequestsViewModel model(c);
    open("RequestsPage", &model);
    EXPECT_EQ(text(QStringLiteral("scaffoldTitle")), "Requests");
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("trackerTile_29")) != nullptr; }))
        << "opens at the newest end";
    QQuickItem *list = item(QStringLiteral("requestsList"));
    QQuickItem *newest = item(QStringLiteral("trackerTile_29"));
    QQuickItem *older = item(QStringLiteral("trackerTile_28"));
    ASSERT_NE(older, nullptr);
    // Both positions are mapped into the list's own coordinates before they are compared; the
    // smaller y is the higher one on screen.
    EXPECT_LT(newest->mapToItem(list, {0, 0}).y(), older->mapToItem(list, {0, 0}).y()) << "the newest on top";
    EXPECT_TRUE(qml.shown(QStringLiteral("followButton")));
    qml.saveShot(QStringLiteral("requests.png"));

    // A user scroll turns following off; the button turns it on again.
    QTest::mouseMove(qml.window.get(), QPoint(300, 300));
    // An angle of -360 is three wheel steps of 120 each, turned downwards. With the newest entry
    // on top this moves the view away from it, which counts as the user's own scrolling.
    QWheelEvent wheel(QPointF(300, 300), QPointF(300, 300), QPoint(0, 0), QPoint(0, -360), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent straight to the window, so it is delivered before the call returns; the model's change
    // is still awaited, as the list may act on it later.
    QCoreApplication::sendEvent(qml.window.get(), &wheel);
    ASSERT_TRUE(test::waitUntil([&] { return !model.autoScrollToEnd(); }));
    ASSERT_TRUE(test::waitUntil([&] { return qml.shown(QStringLiteral("followOffButton")); }));
    // The click waits until the list has come to rest, so that movement left over from the wheel
    // does not mix with what the button does.
    ASSERT_TRUE(test::waitUntil([&] { return !item(QStringLiteral("requestsList"))->property("moving").toBool(); }));
    ASSERT_TRUE(qml.click(QStringLiteral("followOffButton")));
    EXPECT_TRUE(test::waitUntil([&] { return model.autoScrollToEnd(); }, 1000));

    // Replacing the history while the page is open checks that the empty view follows the provider
    // and does not depend on the state at loading. The follow button stays, as it belongs to the
    // page and not to the list.
    c.set(requestsProvider, BoundedList<TrackerInfo>(500));
    ASSERT_TRUE(test::waitUntil([&] { return qml.shown(QStringLiteral("requestsEmpty")); }, 3000));
    EXPECT_EQ(text(QStringLiteral("emptyStateLabel")), "No Requests yet");
    EXPECT_TRUE(qml.shown(QStringLiteral("followButton")));
    qml.saveShot(QStringLiteral("requests-empty.png"));
}

TEST_F(HistoryPagesQmlTest, LogsLevelChipAndExportButton)
{
    BoundedList<Log> kept(1000);
    // One entry for each of three levels, so a level used as a keyword leaves exactly one row.
    kept.append(Log{LogLevel::info, QStringLiteral("[APP] started"), QStringLiteral("2026-01-01 08:00:00")});
    kept.append(Log{LogLevel::warning, QStringLiteral("slow reply"), QStringLiteral("2026-01-01 08:00:01")});
    kept.append(Log{LogLevel::error, QStringLiteral("lost link"), QStringLiteral("2026-01-01 08:00:02")});
    c.set(logsProvider, kept);
    LogsViewModel model(c);
    open("LogsPage", &model);
    EXPECT_EQ(text(QStringLiteral("scaffoldTitle")), "Logs");
    ASSERT_NE(item(QStringLiteral("exportLogsButton")), nullptr);
    qml.saveShot(QStringLiteral("logs.png"));

    QQuickItem *chip = nullptr;
    QList<QQuickItem *> rows;
    // The rows share an object name, so the wanted one is chosen by its level property. This keeps
    // the test free of assumptions about the order of the rows.
    collectNamed(item(QStringLiteral("logsList")), QStringLiteral("logRow"), rows);
    for (QQuickItem *row : rows)
        if (row->property("level").toString() == QLatin1String("warning"))
            chip = test::findNamed(row, QStringLiteral("logLevelChip"));
    // Fails here if no row with the level warning was created or if its chip is missing, before
    // the pointer is used.
    ASSERT_NE(chip, nullptr);
    QMetaObject::invokeMethod(chip, "clicked");
    qml.frame();
    qml.frame();
    // The chip adds the level's name as the keyword, and only "slow reply" has that level, so one
    // row of three is left.
    EXPECT_EQ(model.keywords(), QStringList{"warning"});
    EXPECT_EQ(model.rows().rowCount(), 1);

    // The keyword is still set when the list is emptied, and the page shows the same empty view as
    // it would without a filter.
    c.set(logsProvider, BoundedList<Log>(2000));
    ASSERT_TRUE(test::waitUntil([&] { return qml.shown(QStringLiteral("logsEmpty")); }, 3000));
    EXPECT_EQ(text(QStringLiteral("emptyStateLabel")), "No Logs yet");
    qml.saveShot(QStringLiteral("logs-empty.png"));
}

} // namespace
} // namespace bw
