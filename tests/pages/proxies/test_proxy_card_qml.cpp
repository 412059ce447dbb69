// The proxy card, its delay indicator and the group test button in a real
// (offscreen) window over an in-process core. With BW_SCREENSHOT_DIR set,
// pictures of the cards are saved there.

#include "controls/page_text.h"
#include "pages/proxies/proxy_card_feed.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "failover/delay_auto_manager.h"
#include "failover/failover_routes.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/debouncer.h"
#include "models/state/derived_providers.h"
#include "pages/proxies/proxies_page_qml.h"
#include "pages/proxies/proxy_groups_model.h"
#include "models/state/settings_providers.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/memory_profile_store.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

namespace bw {
namespace {

using test::CoreTestPeer;
using test::findNamed;
using test::waitUntil;

// Drives real QML cards with mouse presses and checks both what they display and what reaches the
// core. A press goes through the feed and the delay manager to the client, over a socket to a peer
// that plays the core, and the answer comes back the same way to the card's text. The fixture
// builds that chain anew for each test. Tests steer the peer through a few shared fields: they
// hold or release answers, pick the delay value and count the requests. Groups, profiles and
// routes are set directly in the provider container.
const QString kCardUrl = QStringLiteral("http://127.0.0.1/generate_204");

// The scene loaded by SetUp; every %1 becomes the test URL. Width matters to the Flow: at 720
// there are 704 units between the margins, so the four cards of 160 with three gaps of 8 (664) fit
// one row. At 360 only 344 remain, enough for two cards (328), so the rest wrap.
const char *const kCards = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        id: window
        width: wide ? 720 : 360; height: 300; visible: true
        property bool wide: true
        Flow {
            anchors.fill: parent; anchors.margins: 8; spacing: 8
            ProxyCard { width: 160; height: 84; feed: cardFeed; groupName: "G"; proxyName: "a"; testUrl: "%1"; cardType: "expand" }
            ProxyCard { width: 160; height: 84; feed: cardFeed; groupName: "G"; proxyName: "b"; testUrl: "%1"; cardType: "shrink" }
            ProxyCard { width: 160; height: 64; feed: cardFeed; groupName: "U"; groupType: "URLTest"; proxyName: "c"; testUrl: "%1"; cardType: "min" }
            ProxyCard { width: 160; height: 84; feed: cardFeed; groupName: "U"; groupType: "URLTest"; proxyName: "🇸🇬 Singapore <b>07</b>"; testUrl: "%1" }
            GroupDelayTestButton { feed: cardFeed; groupName: "G"; testUrl: "%1" }
        }
    }
)";

// Holds the whole chain from window to core peer. The order of the members is part of the design:
// later ones are built from earlier ones and destroyed before them. SetUp fills in the parts that
// need a socket path or a live connection. After a fatal failure there, the test body does not
// run.
class ProxyCardQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The QML types have to be registered before the scene that names them is loaded at the
        // end of SetUp.
        registerPageTextQmlTypes();
        registerProxyCardQmlTypes();
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        // Puts this client in the installed slot for the fixture's lifetime. It sits in an
        // optional because the override can only be made once the client exists.
        useClient.emplace(CoreClient::installed(), client.get());
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        // The connection is completed through events, so it is waited for; no card may ask for a
        // delay before the client counts as connected.
        ASSERT_TRUE(waitUntil([&] { return client->isCoreConnected(); }));
        // Plays the core's side of a delay test. Each request is counted, held or not. With hold
        // set it is queued and an empty optional leaves it unanswered until the test calls
        // core.reply; otherwise it is answered at once with the current value.
        core.setHandler(ActionMethod::asyncTestDelay, [this](const CoreTestPeer::Request &r, CoreTestPeer &) {
            ++asked;
            if (hold) {
                pending.append(r);
                return std::optional<Json>();
            }
            return std::optional<Json>(answer(r, value));
        });

        Group g;
        g.name = QStringLiteral("G");
        g.testUrl = kCardUrl;
        for (const char *p : {"a", "b"})
            g.all.append(Proxy{QString::fromLatin1(p), QStringLiteral("Shadowsocks"), std::nullopt});
        Group u = g;
        // Copied from G to take over the test URL; the name, type, running proxy and proxy list
        // are then replaced.
        u.name = QStringLiteral("U");
        u.type = GroupType::URLTest;
        u.now = QStringLiteral("c");
        u.all = {Proxy{QStringLiteral("c"), QStringLiteral("Trojan"), std::nullopt},
                 Proxy{QStringLiteral("🇸🇬 Singapore <b>07</b>"), QStringLiteral("Trojan"), std::nullopt}};
        container.set(groupsProvider, QList<Group>{g, u});
        Profile profile;
        profile.id = 1;
        profile.label = QStringLiteral("p");
        profile.url = QStringLiteral("http://127.0.0.1/sub");
        // U runs "c" but the profile names the other proxy, so a test can tell a pinned proxy from
        // the one in use. G gets no entry here, and so starts with no chosen line.
        profile.selectedMap.insert(QStringLiteral("U"), QStringLiteral("🇸🇬 Singapore <b>07</b>"));
        container.set(profilesProvider, QList<Profile>{profile});
        container.set(currentProfileIdProvider, std::optional<qint64>(1));

        // The runner is in place before the feed exists, so a test asked for by a card finds
        // something to carry it out.
        manager.registerRunner(delayRunnerFor(manager));
        feed = std::make_unique<ProxyCardFeed>(container, manager, store, debouncer, *client, [] {});
        // The scene's bindings look up cardFeed while it is being created, so the name must be set
        // before the load.
        qml.engine->rootContext()->setContextProperty(QStringLiteral("cardFeed"), feed.get());
        ASSERT_TRUE(qml.load(QString::fromUtf8(kCards).arg(kCardUrl)));
    }

    // Runs while all the members still exist, so no debounced call is left waiting when they are
    // torn down.
    void TearDown() override { debouncer.cancelAll(); }

    // Builds the core's reply from the request itself, so name and URL match what was asked. Both
    // directions are JSON inside a JSON string: the request data is parsed from text, and the
    // result is dumped to text and wrapped again. For proxy "a" and 120 the inner object holds
    // name "a", the asked URL and value 120.
    static Json answer(const CoreTestPeer::Request &r, int v)
    {
        const Json params = Json::parse(r.data.get<std::string>());
        return Json(Json{{"name", params["proxy-name"]}, {"url", params["test-url"]}, {"value", v}}.dump());
    }
    // Searches inside one card only, since every card has children of the same names. The card
    // name is read as UTF-8 because one proxy has a flag in it. A missing card or child gives
    // null, which shown() counts as not visible, so polling conditions can call this freely.
    QQuickItem *in(const char *card, const char *name) const
    {
        QQuickItem *c = qml.item(QStringLiteral("proxyCard_") + QString::fromUtf8(card));
        return c ? findNamed(c, QString::fromLatin1(name)) : nullptr;
    }
    bool shown(QQuickItem *i) const { return i != nullptr && i->isVisible(); }
    // Presses the item's centre in scene coordinates, so whatever lies on top at that point gets
    // the press, as with a real mouse. An item that is absent or hidden fails the test, but the
    // fatal assertion leaves only this helper, not the test that called it.
    void click(QQuickItem *i)
    {
        ASSERT_TRUE(shown(i));
        const QPointF centre = i->mapToScene(QPointF(i->width() / 2, i->height() / 2));
        QTest::mouseClick(qml.window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // Empty while the text is hidden, for instance during a running test, so a wait for "120 ms"
    // cannot be met by a stale text that is no longer on show.
    QString delayText(const char *card) const
    {
        QQuickItem *t = in(card, "delayText");
        return shown(t) ? t->property("text").toString() : QString();
    }

    test::TempAppRoot root;
    // Time for the retry pauses moves only when a test advances it.
    test::ScopedFakeClock clock;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::optional<ScopedOverride<CoreClient *>> useClient;
    CoreTestPeer core;
    ProviderContainer container;
    test::MemoryProfileStore store;
    Debouncer debouncer;
    DelayTestTracker tracker;
    // Takes references to the container and the tracker, so both must be declared above it.
    DelayAutoManager manager{container, tracker};
    std::unique_ptr<ProxyCardFeed> feed;
    // Declared after the feed so that the window and its engine go first; the scene's cardFeed
    // property points at that object.
    test::QmlWindow qml{bw::test::qmlModuleDir()};

    bool hold = false;
    // The delay in milliseconds that the peer answers with; -1 stands for a failed test.
    int value = 100;
    int asked = 0;
    // Requests held back by hold, in order of arrival. A test answers them itself before it ends.
    QList<CoreTestPeer::Request> pending;
};

TEST_F(ProxyCardQmlTest, OneTapMovesTheIndicatorThroughTheRingToItsResult)
{
    // Without holding the answer the ring could come and go before the test looks at it.
    hold = true;
    click(in("a", "delayTestButton"));
    ASSERT_TRUE(waitUntil([&] { return shown(in("a", "delayRing")); }));
    EXPECT_FALSE(shown(in("a", "delayTestButton")));
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 1; }));
    core.reply(pending.takeFirst(), answer(core.requests().last(), 120));
    ASSERT_TRUE(waitUntil([&] { return delayText("a") == QStringLiteral("120 ms"); }));
    EXPECT_FALSE(shown(in("a", "delayRing")));

    // A failing proxy: three tries half a second apart, then "Timeout".
    hold = false;
    value = -1;
    // Once there is a result, the text takes the button's place as the thing to tap for another
    // test.
    click(in("a", "delayText"));
    ASSERT_TRUE(waitUntil([&] { return asked == 2; }));
    ASSERT_TRUE(waitUntil([&] { return shown(in("a", "delayRing")); }));
    // Each pass moves the fake clock by one pause and gives the next try up to 300 to arrive. The
    // count is 1 from the held test, 2 after the first failing try, then 3 and 4. The limit of ten
    // passes keeps a missing retry from looping forever; the check on asked below then fails.
    for (int i = 0; i < 10 && asked < 4; ++i) {
        const int before = asked;
        clock->advance(500);
        waitUntil([&] { return asked > before; }, 300);
    }
    ASSERT_TRUE(waitUntil([&] { return delayText("a") == QStringLiteral("Timeout"); }));
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(in("a", "delayText")->property("color").value<QColor>(), QColor(QStringLiteral("#F44336")));
}

// The ring of a running test, left in a full card and right in a shrunk one,
// takes the press: the line stays as it was and no second test starts.
TEST_F(ProxyCardQmlTest, APressOnARunningRingGoesNoFurther)
{
    QStringList chosen;
    // Records G's choice at every change of the map, so a switch that is later overwritten still
    // leaves a trace.
    const Subscription watch = container.listen(
        selectedMapProvider, [&](const OrderedMap<QString, QString> &, const OrderedMap<QString, QString> &now) {
            chosen.append(now.value(QStringLiteral("G")));
        });
    hold = true;
    for (const char *card : {"a", "b"}) {
        SCOPED_TRACE(card);
        click(in(card, "delayTestButton"));
        ASSERT_TRUE(waitUntil([&] { return shown(in(card, "delayRing")); }));
    }
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 2; }));
    for (const char *card : {"a", "b"})
        click(in(card, "delayRing"));
    // A press beside the ring still chooses the line: the card's name.
    click(in("b", "proxyCardName"));
    ASSERT_TRUE(waitUntil([&] { return qml.item(QStringLiteral("proxyCard_b"))->property("selected").toBool(); }));
    // The order tells the cause: had the press on a's ring passed through, "a" would stand before
    // "b".
    EXPECT_EQ(chosen, QStringList{QStringLiteral("b")}) << "a press on a ring switched the line";
    EXPECT_FALSE(qml.item(QStringLiteral("proxyCard_a"))->property("selected").toBool());
    EXPECT_EQ(asked, 2) << "a press on a ring started a test";
    while (!pending.isEmpty()) {
        // Each held request is answered with its own name, so both tests finish with 90.
        const CoreTestPeer::Request r = pending.takeFirst();
        core.reply(r, answer(r, 90));
    }
    ASSERT_TRUE(waitUntil(
        [&] { return delayText("a") == QStringLiteral("90 ms") && delayText("b") == QStringLiteral("90 ms"); }));
}

TEST_F(ProxyCardQmlTest, AGroupTestDisablesItsButtonWhileItsBatchRuns)
{
    hold = true;
    ASSERT_TRUE(qml.click(QStringLiteral("groupDelayTestButton")));
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 2; }));
    QQuickItem *button = qml.item(QStringLiteral("groupDelayTestButton"));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(qml.shown(QStringLiteral("groupDelayRing")));
    // The rings' shared clock runs while they turn and stops with the last,
    // or the window goes on redrawing for nothing.
    QQmlComponent reach(qml.engine.get());
    reach.setData("import QtQml\nimport Brindlewave\nQtObject { readonly property QtObject clock: RingClock }", {});
    // The ring clock is reached through a small object whose only property hands it out, since the
    // module's QML is what names it.
    std::unique_ptr<QObject> reacher(reach.create());
    ASSERT_NE(reacher, nullptr) << reach.errorString().toStdString();
    QObject *ringClock = reacher->property("clock").value<QObject *>();
    ASSERT_NE(ringClock, nullptr);
    EXPECT_GT(ringClock->property("users").toInt(), 0);
    // The outcome of this press is not checked here. That nothing happens cannot be waited for, so
    // the loop below turns the event loop twenty times to let a stray request arrive before the
    // count is compared with 2.
    qml.click(QStringLiteral("groupDelayTestButton"));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(asked, 2);
    while (!pending.isEmpty()) {
        const CoreTestPeer::Request r = pending.takeFirst();
        core.reply(r, answer(r, 80));
    }
    ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }));
    EXPECT_FALSE(qml.shown(QStringLiteral("groupDelayRing")));
    EXPECT_EQ(delayText("b"), QStringLiteral("80 ms"));
    // Waited for on its own, as the clock's users may drop off a little later than the button
    // comes back.
    EXPECT_TRUE(waitUntil([&] { return ringClock->property("users").toInt() == 0; }));
}

// A disabled button lets a press through to what lies beneath: here the
// floating test button over a card of its group, and a header's test button
// on the header, each busy with the group's batch.
TEST_F(ProxyCardQmlTest, APressOnABusyTestButtonGoesNoFurther)
{
    registerProxiesPageQmlTypes();
    QList<Profile> profiles = container.read(profilesProvider);
    profiles[0].currentGroupName = QStringLiteral("G");
    // The list read from the container is a copy; the change takes effect only when it is set
    // again.
    container.set(profilesProvider, profiles);
    // Shown on the page, so the floating button is G's.
    QList<Group> shown = container.read(groupsProvider);
    // G is the first group set by SetUp. From here on the local list hides the fixture's shown(),
    // so visibility in this test is asked through qml.shown().
    shown[0].hidden = false;
    container.set(groupsProvider, shown);
    ProxyGroupsModel groups(container, store);
    qml.engine->rootContext()->setContextProperty(QStringLiteral("groupsObj"), &groups);
    // The floating button at 16,22 lies within b's card, which covers 8 to 248 across and 8 to 92
    // down. Card a starts at 260, clear of it, and the header below counts its folds in the
    // window's property.
    ASSERT_TRUE(qml.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 440; height: 220; visible: true
            property int folds: 0
            ProxyCard { x: 8; y: 8; width: 240; height: 84; feed: cardFeed; groupName: "G"; proxyName: "b"; testUrl: "%1" }
            ProxyCard { x: 260; y: 8; width: 160; height: 84; feed: cardFeed; groupName: "G"; proxyName: "a"; testUrl: "%1" }
            DelayTestButton { x: 16; y: 22; feed: cardFeed; groupsModel: groupsObj }
            GroupHeaderCard {
                x: 8; y: 120; width: 420; height: 64
                feed: cardFeed
                unfolded: true
                group: ({ name: "G", type: "Selector", testUrl: "%1", icon: "", proxies: [] })
                onFold: folds++
            }
        }
    )")
                                 .arg(kCardUrl)));
    ASSERT_EQ(groups.currentGroupName(), QStringLiteral("G"));
    QStringList chosen;
    const Subscription watch = container.listen(
        selectedMapProvider, [&](const OrderedMap<QString, QString> &, const OrderedMap<QString, QString> &now) {
            chosen.append(now.value(QStringLiteral("G")));
        });

    hold = true;
    // Started through the feed, not by a press, so both buttons turn busy from the group's state
    // alone.
    feed->testGroup(QStringLiteral("G"), kCardUrl);
    ASSERT_TRUE(waitUntil([&] { return pending.size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("delayTestBusy")); }));
    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("groupDelayRing")); }));
    ASSERT_TRUE(qml.click(QStringLiteral("delayTestBusy")));
    ASSERT_TRUE(qml.click(QStringLiteral("groupDelayTestButton_G")));
    EXPECT_EQ(qml.get("folds").toInt(), 0) << "the header folded";

    // A press beside the buttons goes through: the card and the header take it.
    click(qml.item(QStringLiteral("proxyCard_a")));
    ASSERT_TRUE(waitUntil([&] { return qml.item(QStringLiteral("proxyCard_a"))->property("selected").toBool(); }));
    // A press that fell through the floating button would have chosen b, leaving "b" ahead of "a".
    EXPECT_EQ(chosen, QStringList{QStringLiteral("a")}) << "the busy button's press switched the line first";
    EXPECT_FALSE(qml.item(QStringLiteral("proxyCard_b"))->property("selected").toBool());
    ASSERT_TRUE(qml.click(QStringLiteral("groupHeaderName")));
    // Shows that the header does take presses, so the zero above came from the button holding the
    // press back.
    EXPECT_EQ(qml.get("folds").toInt(), 1);
    EXPECT_EQ(asked, 2) << "a press on a busy button starts no test";
    while (!pending.isEmpty()) {
        const CoreTestPeer::Request r = pending.takeFirst();
        core.reply(r, answer(r, 80));
    }
    ASSERT_TRUE(waitUntil([&] { return !qml.shown(QStringLiteral("delayTestBusy")); }));
}

TEST_F(ProxyCardQmlTest, SelectionAndPinnedBadge)
{
    // The badge follows the profile's entry for U, not the proxy the group is running, which is
    // "c".
    EXPECT_TRUE(shown(in("🇸🇬 Singapore <b>07</b>", "pinnedProxyBadge")));
    EXPECT_FALSE(shown(in("c", "pinnedProxyBadge")));
    EXPECT_FALSE(shown(in("a", "pinnedProxyBadge")));
    // Shown as plain text, not as markup.
    QQuickItem *name = in("🇸🇬 Singapore <b>07</b>", "proxyCardName");
    ASSERT_NE(name, nullptr);
    // The name reaches the text item with its angle brackets escaped, so they are drawn as
    // characters.
    EXPECT_TRUE(name->property("text").toString().contains(QStringLiteral("&lt;b&gt;")));

    click(qml.item(QStringLiteral("proxyCard_b")));
    ASSERT_TRUE(waitUntil([&] { return qml.item(QStringLiteral("proxyCard_b"))->property("selected").toBool(); }));
    EXPECT_FALSE(qml.item(QStringLiteral("proxyCard_a"))->property("selected").toBool());

    // Nothing is held here, so the peer answers the whole group with 720 straight away.
    value = 720;
    feed->testGroup(QStringLiteral("G"), kCardUrl);
    ASSERT_TRUE(waitUntil([&] { return delayText("a") == QStringLiteral("720 ms"); }));
    qml.saveShot(QStringLiteral("proxy-cards-wide.png"));
    qml.window->setProperty("wide", false);
    // Draws a frame at the new width before the second picture is taken.
    qml.frame();
    qml.saveShot(QStringLiteral("proxy-cards-narrow.png"));
}

// While the failover runs a group on a fallback, its card shows as the one in
// use, not the dead line the profile still names; the chosen line shows again
// once the route ends.
TEST_F(ProxyCardQmlTest, AGroupTheFailoverMovedShowsTheLineThatCarriesIt)
{
    Profile profile = container.read(profilesProvider).first();
    profile.selectedMap.insert(QStringLiteral("G"), QStringLiteral("a"));
    container.set(profilesProvider, QList<Profile>{profile});
    // Reads the card's own property, so the checks cover what the window shows and not just the
    // providers.
    const auto selected = [&](const char *card) {
        return qml.item(QStringLiteral("proxyCard_") + QString::fromLatin1(card))->property("selected").toBool();
    };
    ASSERT_TRUE(waitUntil([&] { return selected("a"); }));

    // The route for G names the chosen line "a" first and the fallback "b" second.
    container.set(failoverRoutesProvider, FailoverRoutes{{QStringLiteral("G"), FailoverRoute{QStringLiteral("a"), QStringLiteral("b")}}});
    ASSERT_TRUE(waitUntil([&] { return selected("b"); }));
    EXPECT_FALSE(selected("a"));
    EXPECT_EQ(container.read(currentProfileProvider)->selectedMap.value(QStringLiteral("G")), QStringLiteral("a"))
        << "the user's choice stays stored";

    container.set(failoverRoutesProvider, FailoverRoutes());
    ASSERT_TRUE(waitUntil([&] { return selected("a"); }));
}

TEST_F(ProxyCardQmlTest, AShownTestAsksOnlyForTheShownProxiesAndSaysWhenItEnds)
{
    QStringList finished;
    // Connected before the first call, because the signal can come before that call returns, as
    // the empty list below shows.
    QObject::connect(feed.get(), &ProxyCardFeed::shownTestFinished, [&](const QString &g) { finished.append(g); });
    // A search left only "b" of G shown.
    feed->testShown(QStringLiteral("G"), {QStringLiteral("b")}, kCardUrl);
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished, QStringList{QStringLiteral("G")});
    // One request although G has two proxies: "a" was left out of the list.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(delayText("b"), QStringLiteral("100 ms"));

    // Nothing shown: it ends at once and asks nothing.
    feed->testShown(QStringLiteral("G"), {}, kCardUrl);
    // Checked with no wait, so the signal for an empty list must be sent within the call itself.
    EXPECT_EQ(finished.size(), 2);
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace bw
