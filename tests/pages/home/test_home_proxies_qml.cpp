// The proxies page as the home page builds it, in an offscreen window over
// the models and the card feed the running app names, and an in-process
// core: a tap on a card reaches the core's selection, and the page's delay
// test shows what the core measured, without a script error on the way.

#include "controls/donut_chart.h"
#include "controls/page_images.h"
#include "controls/page_text.h"
#include "pages/proxies/proxies_page_qml.h"
#include "pages/proxies/proxy_card_feed.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "failover/delay_auto_manager.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "pages/connections/history_pages_qml.h"
#include "pages/home/app_root_model.h"
#include "pages/home/home_view_model.h"
#include "pages/proxies/proxies_page_model.h"
#include "pages/proxies/proxy_groups_model.h"
#include "stats/traffic_source_qml.h"
#include "storage/db/profile_store.h"
#include "support/core_test_peer.h"
#include "support/fake_app_controller.h"
#include "support/fake_page_neighbours.h"
#include "support/memory_profile_store.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

namespace bw {
namespace {

using test::CoreTestPeer;
using test::findNamed;
using test::waitUntil;

// The delay handler below sends this address back unread and answers with a fixed value, so
// nothing has to listen there.
const QString kUrl = QStringLiteral("http://127.0.0.1/generate_204");

// rootModel and homeModel are looked up in the engine's root context, so SetUp has to set them
// before it loads this text.
const char *const kHome = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 900; height: 640; visible: true
        AppRootBuilder {
            anchors.fill: parent
            root: rootModel
            HomePage { anchors.fill: parent; home: homeModel }
        }
    }
)";

// The request's data is a JSON string whose text is itself a JSON object, so it is unwrapped first
// and parsed second. A key that is absent gives an empty string, which would show up as a wrong
// group or proxy name instead of a crash.
QString param(const CoreTestPeer::Request &r, const char *key)
{
    const Json params = Json::parse(r.data.get<std::string>());
    return QString::fromStdString(params.value(key, std::string()));
}

// Builds the page over real models and a real core client whose other end is a scripted peer. An
// ASSERT that fails in SetUp keeps the test body from running, so the body can rely on the
// connection and the loaded window. Members are declared so that each comes after what it refers
// to, and they are destroyed in the reverse order.
class HomeProxiesQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerPageTextQmlTypes();
        registerProxiesPageQmlTypes();
        registerProxyCardQmlTypes();
        registerHomeQmlTypes();
        // What the home page's other pages are made of.
        registerHistoryPagesQmlTypes();
        registerControlItemTypes();
        registerTrafficSourceQmlTypes();
        installPageImages(qml.engine.get());
        // Connected before the load, so that warnings raised while the page is being created are
        // collected as well as later ones.
        QObject::connect(qml.engine.get(), &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                scriptErrors.append(e.toString());
        });

        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        // Held in an optional because the override can only begin once the client exists, which is
        // after the fixture's construction.
        useClient.emplace(CoreClient::installed(), client.get());
        // The peer connects to the path the IPC link names, and the client reports the connection
        // only some time later, hence the wait on the next line.
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        ASSERT_TRUE(waitUntil([&] { return client->isCoreConnected(); }));
        // The core keeps what it was told to select and measures every proxy at 42 ms.
        core.setHandler(ActionMethod::changeProxy, [this](const CoreTestPeer::Request &r, CoreTestPeer &) {
            // Inserting overwrites the group's earlier choice, so the hash holds the latest one:
            // after the tap on b it maps G to b.
            coreSelection.insert(param(r, "group-name"), param(r, "proxy-name"));
            return std::optional<Json>(Json(""));
        });
        core.setHandler(ActionMethod::asyncTestDelay, [](const CoreTestPeer::Request &r, CoreTestPeer &) {
            // The answer is JSON dumped to text and wrapped as a JSON string, the same double
            // packing that param() undoes on a request. For proxy a the inner text holds the name
            // a, the URL and the value 42.
            return std::optional<Json>(Json(Json{{"name", param(r, "proxy-name").toStdString()},
                                                 {"url", param(r, "test-url").toStdString()},
                                                 {"value", 42}}
                                                .dump()));
        });

        Group g;
        g.name = QStringLiteral("G");
        g.hidden = false;
        g.testUrl = kUrl;
        // The group starts on a, so the later tap on b is a real change and not a repeat of the
        // current choice.
        g.now = QStringLiteral("a");
        for (const char *p : {"a", "b"})
            g.all.append(Proxy{QString::fromLatin1(p), QStringLiteral("Trojan"), std::nullopt});
        container.set(groupsProvider, QList<Group>{g});
        Profile profile;
        profile.id = 1;
        profile.label = QStringLiteral("p");
        profile.url = QStringLiteral("http://127.0.0.1/sub");
        // Has to equal the group's name above, since it is what ties the profile to the group the
        // page shows.
        profile.currentGroupName = QStringLiteral("G");
        // The profile goes into the store and into the container alike, because the feed and both
        // page models are given the two of them. The id 1 is what currentProfileIdProvider names
        // below.
        ASSERT_TRUE(test::runTask(storeProfile(store, profile)).hasValue());
        container.set(profilesProvider, QList<Profile>{profile});
        container.set(currentProfileIdProvider, std::optional<qint64>(1));
        // Home opens on the proxies page, so no other page is made.
        container.set(currentPageLabelProvider, PageLabel::proxies);

        manager.registerRunner(delayRunnerFor(manager));
        // The last argument stands where the app would read the groups back. Here it only counts,
        // so groupsProvider keeps the list set above, and b can become selected only through the
        // profile's own map.
        feed = std::make_unique<ProxyCardFeed>(container, manager, store, debouncer, *client, [this] { ++refreshes; });
        pageModel = std::make_unique<ProxiesPageModel>(container, store, pageHooks);
        groupsModel = std::make_unique<ProxyGroupsModel>(container, store);
        QQmlContext *context = qml.engine->rootContext();
        // A context property keeps a plain pointer and takes no ownership. The names must be set
        // before the load, or the bindings that use them would first be evaluated against
        // undefined names.
        context->setContextProperty(QStringLiteral("rootModel"), &rootModel);
        context->setContextProperty(QStringLiteral("homeModel"), &home);
        context->setContextProperty(QStringLiteral("proxiesPageModel"), pageModel.get());
        context->setContextProperty(QStringLiteral("proxyGroupsModel"), groupsModel.get());
        context->setContextProperty(QStringLiteral("proxyCardFeed"), feed.get());
        ASSERT_TRUE(qml.load(QString::fromUtf8(kHome)));
    }

    // Drops delayed calls that are still waiting, so that none is left pending while the members
    // are being destroyed.
    void TearDown() override { debouncer.cancelAll(); }

    // Items are found by object name, so b is looked up as proxyCard_b. The result is null until
    // the page has made that card.
    QQuickItem *card(const char *name) const { return qml.item(QStringLiteral("proxyCard_") + QLatin1String(name)); }
    // A missing card, a missing label and a hidden label all read as an empty string, so a polling
    // condition can call this at any moment and simply stays false.
    QString delayText(const char *name) const
    {
        QQuickItem *c = card(name);
        QQuickItem *t = c ? findNamed(c, QStringLiteral("delayText")) : nullptr;
        return t && t->isVisible() ? t->property("text").toString() : QString();
    }

    test::TempAppRoot root;
    test::FakeAppController controller;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    // Declared after the client, so the override ends before the client it points to is destroyed.
    std::optional<ScopedOverride<CoreClient *>> useClient;
    CoreTestPeer core;
    QHash<QString, QString> coreSelection;
    test::FakeAccountSession session;
    test::FakeCoreRecovery recovery;
    ProviderContainer container;
    test::MemoryProfileStore store;
    Debouncer debouncer;
    DelayTestTracker tracker;
    // Initialised from the container and the tracker, so it must stay declared below both.
    DelayAutoManager manager{container, tracker};
    ProxiesPageHooks pageHooks;
    int refreshes = 0;
    AppRootModel rootModel{container};
    HomeViewModel home{container};
    std::unique_ptr<ProxyCardFeed> feed;
    std::unique_ptr<ProxiesPageModel> pageModel;
    std::unique_ptr<ProxyGroupsModel> groupsModel;
    QStringList scriptErrors;
    // Declared last and therefore destroyed first: the window and its engine go while the models
    // behind the context properties still exist.
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(HomeProxiesQmlTest, ATapSelectsInTheCoreAndTheDelayTestShowsItsDelays)
{
    // The cards appear only after the event loop has run, so the condition checks for null before
    // it asks for visibility.
    ASSERT_TRUE(waitUntil([&] { return card("b") != nullptr && card("b")->isVisible(); }));
    EXPECT_TRUE(card("a")->property("selected").toBool());

    ASSERT_TRUE(qml.click(QStringLiteral("proxyCard_b")));
    // The card changes before the core is told. The checks follow that order: the card, the
    // profile's map, the core's selection, and then the read-back.
    ASSERT_TRUE(waitUntil([&] { return card("b")->property("selected").toBool(); }));
    EXPECT_EQ(container.read(currentProfileProvider)->selectedMap.value(QStringLiteral("G")), QStringLiteral("b"));
    // The send waits for the taps to go quiet, then the groups are read back.
    ASSERT_TRUE(waitUntil([&] { return coreSelection.value(QStringLiteral("G")) == QStringLiteral("b"); }));
    // The condition asks for exactly one read-back, so it would time out if the count had already
    // gone past 1.
    EXPECT_TRUE(waitUntil([&] { return refreshes == 1; }));

    ASSERT_TRUE(waitUntil([&] { return qml.shown(QStringLiteral("delayTestIdle")); }));
    ASSERT_TRUE(qml.click(QStringLiteral("delayTestIdle")));
    // One click has to fill both cards, although only b was tapped. On a timeout the two texts are
    // printed, where an empty one means no visible label.
    EXPECT_TRUE(waitUntil([&] { return delayText("a") == QStringLiteral("42 ms") && delayText("b") == QStringLiteral("42 ms"); }))
        << delayText("a").toStdString() << " / " << delayText("b").toStdString();

    // Only messages that contain TypeError fail the test, but the failure text prints every
    // collected warning, for context.
    EXPECT_TRUE(scriptErrors.filter(QStringLiteral("TypeError")).isEmpty()) << scriptErrors.join('\n').toStdString();
}

} // namespace
} // namespace bw
