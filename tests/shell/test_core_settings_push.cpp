// The running core's live settings and launch at login follow their settings
// through the observer hosts, against an in-process core on the fake clock.

#include "controller/controller_neighbours.h"
#include "controller/message_host.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "shell/auto_launch_service.h"
#include "shell/observer_hosts.h"
#include "support/core_test_peer.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace bw;
using bw::test::CoreTestPeer;
using bw::test::waitUntil;

// Each test starts an observer host over a provider container, edits settings there, and moves a
// fake clock to let the quiet time run out. What comes of it is read from the far ends: the
// requests an in-process core peer received, the notices shown, and the calls noted by the two
// recording services. The fixture connects the client to the peer before the test body runs, so a
// push has somewhere to go. Clock moves alone do not finish a push, because it also crosses a
// socket; the tests therefore wait for its effect.
class AdminAnswer final : public ControllerNeighbours
{
public:
    bool granted = true;
    QList<bool> asked;
    QCoro::Task<bool> requestAdminAtStartup(bool tunEnable) override
    {
        // Noted before the answer is given, so a refused request counts too; the refusal test
        // waits for the second entry.
        asked.append(tunEnable);
        co_return granted;
    }
};

// setEnabled records the call but leaves registered alone, so the state a case starts from holds
// until the next case sets it.
class RecordingAutoLaunch final : public AutoLaunchService
{
public:
    std::optional<bool> registered;
    QList<bool> changes;
    QCoro::Task<std::optional<bool>> isEnabled() override { co_return registered; }
    QCoro::Task<bool> setEnabled(bool enabled) override
    {
        changes.append(enabled);
        co_return true;
    }
};

class CoreSettingsPushTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink captures the fixture, so TearDown has to replace it before the fixture is
        // destroyed.
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        globalState().setNavigator(&navigator);
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        // The peer connects to the path the link itself reports, so the link must exist first. The
        // wait that follows keeps a test from editing settings before the client sees a core.
        ASSERT_TRUE(core.connectTo(ipc->link().socketPath()));
        ASSERT_TRUE(waitUntil([&] { return client->isCoreConnected(); }));
    }
    void TearDown() override
    {
        // The debouncer is shared beyond this fixture; a timer left pending here could fire during
        // a later test.
        debouncer().cancelAll();
        globalState().setNavigator(nullptr);
        setAppLogListSink({});
    }
    QList<Json> pushes() const
    {
        QList<Json> out;
        for (const auto &r : core.requests())
            if (r.method == QStringLiteral("updateConfig"))
                out.append(r.data.is_string() ? Json::parse(r.data.get<std::string>()) : r.data);
        return out;
    }
    void advance(qint64 ms)
    {
        clock->advance(ms);
        QCoreApplication::processEvents();
    }
    // Edits a copy of the current config and writes it back whole, so earlier edits in the same
    // test stay in force.
    void editCoreSettings(std::function<void(ClashConfig &)> edit)
    {
        ClashConfig next = container.read(patchClashConfigProvider);
        edit(next);
        container.set(patchClashConfigProvider, next);
    }
    QStringList notices() const
    {
        QStringList out;
        for (const CommonMessage &m : host.shown())
            out.append(m.text);
        return out;
    }

    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    // Declared before ipc, which keeps a pointer to it, as ipc is before client; destruction then
    // runs from the user to the used.
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    CoreTestPeer core;
    ProviderContainer container;
    AdminAnswer admin;
    const ScopedOverride<ControllerNeighbours *> useAdmin{installedControllerNeighbours(), &admin};
    QObject navigator;
    MessageHost host;
    QStringList logs;
};

TEST_F(CoreSettingsPushTest, ABurstOfChangesSendsOnePushWithTheTunStateInEffect)
{
    core.setReply(ActionMethod::updateConfig, Json(""));
    AppStateObserverHost observer(container, *client, nullptr);
    observer.start();
    // The TUN state in effect is set opposite to the wanted one, so the two cannot be confused in
    // the push.
    container.set(realTunEnableProvider, false);

    editCoreSettings([](ClashConfig &c) { c.tun.enable = true; });
    advance(300);
    editCoreSettings([](ClashConfig &c) { c.mode = Mode::global; });
    // The second change came at 300 ms, so this reaches 899 ms. A timer still counting from the
    // first change would have pushed at 600 ms; the next millisecond completes 600 ms since the
    // second.
    advance(599);
    EXPECT_TRUE(pushes().isEmpty()) << "still inside the quiet time of the second change";
    advance(1);
    ASSERT_TRUE(waitUntil([&] { return pushes().size() == 1; }));
    EXPECT_EQ(admin.asked, QList<bool>{true}) << "the rights are asked for the TUN state the user wants";
    EXPECT_EQ(pushes().first()["tun"]["enable"], false) << "but the core gets the one in effect";
    EXPECT_EQ(pushes().first()["mode"], "global");
    EXPECT_TRUE(notices().isEmpty());

    // Long enough for another 600 ms timer to show itself if the first edit had left one behind.
    advance(5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(pushes().size(), 1);
}

TEST_F(CoreSettingsPushTest, ACoreErrorIsToldOnceAndARefusedAuthorisationSendsNothing)
{
    core.setReply(ActionMethod::updateConfig, Json("bad mixed-port"));
    AppStateObserverHost observer(container, *client, nullptr);
    observer.start();

    editCoreSettings([](ClashConfig &c) { c.mixedPort = 7999; });
    advance(600);
    ASSERT_TRUE(waitUntil([&] { return !notices().isEmpty(); }));
    EXPECT_EQ(notices(), QStringList{QStringLiteral("bad mixed-port")});
    EXPECT_EQ(pushes().size(), 1);

    admin.granted = false;
    editCoreSettings([](ClashConfig &c) { c.tun.enable = true; });
    advance(600);
    // Two requests in all: the port change asked as well, although it did not touch TUN.
    ASSERT_TRUE(waitUntil([&] { return admin.asked.size() == 2; }));
    // Gives a wrongly sent push a turn of the event loop to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(pushes().size(), 1) << "a refused authorisation stops the push silently";
}

TEST_F(CoreSettingsPushTest, LaunchAtLoginFollowsTheSettingOnlyWhereItDiffers)
{
    RecordingAutoLaunch service;
    const ScopedOverride<AutoLaunchService *> useService(installedAutoLaunchService(), &service);
    CoreObserverHost observer(container);
    observer.start();
    auto setAutoLaunch = [&](bool on) {
        AppSettingProps s = container.read(appSettingProvider);
        s.autoLaunch = on;
        container.set(appSettingProvider, s);
    };

    struct Case
    {
        std::optional<bool> registered;
        bool wanted;
        // A std::vector: QList's own == hands memcmp a null pointer for an
        // empty list, which the sanitizer rightly flags.
        std::vector<bool> changes;
    };
    // An unknown registration counts as differing from either wish, so both nullopt rows expect
    // one call.
    const Case cases[] = {
        {false, true, {true}},   {true, true, {}},      {std::nullopt, true, {true}},
        {false, false, {}},      {true, false, {false}}, {std::nullopt, false, {false}},
    };
    for (const Case &c : cases) {
        service.registered = c.registered;
        service.changes.clear();
        // Writing the opposite first makes the second write a real change whatever the previous
        // case left. Both fall in one quiet time, so only the last value may act: with true
        // registered and false wanted, the changes are {false}.
        setAutoLaunch(!c.wanted);
        setAutoLaunch(c.wanted);
        advance(600);
        QCoreApplication::processEvents();
        EXPECT_EQ(std::vector<bool>(service.changes.begin(), service.changes.end()), c.changes)
            << "registered=" << (c.registered ? int(*c.registered) : -1) << " wanted=" << c.wanted;
    }
}

} // namespace
