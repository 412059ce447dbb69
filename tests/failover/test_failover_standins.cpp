// The region failover manager installed as the app installs it, fed by the
// stand-in service (in process: its policy, its heartbeat's line maps, its
// subscription) and probing through the stand-in core program, whose knobs
// turn one proxy dead.

#include "failover/failover_wiring.h"
#include "failover/line_switch.h"
#include "failover/region_failover_manager.h"

#include "service.h"
#include "service_client.h"

#include "api/api_meta.h"
#include "config/subscription_transform.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_launch.h"
#include "core/core_socket_path.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "platform/yaml.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::HttpReply;
using bw::test::runTask;
using bw::test::ServiceClient;
using bw::test::waitUntil;

const QString kStandinsApi = QStringLiteral("/client-api/v1");
// Serves as the key into the group states, the monitor snapshots, the selected map and the core's
// own proxies, so it has to match the subscription's spelling exactly, emoji included.
const QString kMainGroup = QStringLiteral("🚀 节点选择");

// Counts the confirmed dead lines; nothing switches them.
class CountingHooks final : public RegionFailoverHooks
{
public:
    // Grows by one per call of failoverLine; the first test expects 1 after the dead tick and
    // still 1 after the recovery.
    int failovers = 0;
    QCoro::Task<void> failoverLine(RegionFailoverManager &, QString, FailoverGroupStatePtr state, QString,
                                   FailoverPolicy) override
    {
        ++failovers;
        // Hands the group back as healthy although no line was switched, so the test can tick the
        // same group again and expect an ordinary snapshot instead of a failed-over one.
        state->phase = FailoverPhase::healthy;
        co_return;
    }
    // The co_return turns the empty body into a coroutine that gives back a finished task; without
    // it the function would end with no task to return.
    QCoro::Task<void> revertCheck(RegionFailoverManager &) override { co_return; }
    QCoro::Task<void> entryRevertCheck(RegionFailoverManager &) override { co_return; }
    void entryDegradationCheck(RegionFailoverManager &, const QString &, const FailoverGroupStatePtr &,
                               const ProbeOutcome &, const FailoverPolicy &) override
    {
    }
    void startRecommendation(RegionFailoverManager &) override {}
    void resetRecommendation(RegionFailoverManager &) override {}
    void subscribeNetworkChanges(RegionFailoverManager &) override {}
    void cancelNetworkSubscription(RegionFailoverManager &) override {}
};

// The line switch as the app runs it; only the prompts and the parts around
// the manager are silent.
class SwitchingHooks final : public RegionFailoverHooks
{
public:
    // failoverLine and revertCheck are not overridden here, so the base class's own versions run
    // and really move the core's selection.
    void raiseLinePrompt(RegionFailoverManager &, const QString &, const QString &, const FailoverGroupStatePtr &,
                         const QString &) override
    {
    }
    void cacheDeadCandidate(RegionFailoverManager &, qint64, const QString &) override {}
    void startRecommendation(RegionFailoverManager &) override {}
    void resetRecommendation(RegionFailoverManager &) override {}
    void subscribeNetworkChanges(RegionFailoverManager &) override {}
    void cancelNetworkSubscription(RegionFailoverManager &) override {}
};

// Builds the whole chain for each test: service, logged-in client, launched core, IPC client,
// provider container and, last, the manager that is installed for the forward functions. A fatal
// assertion in SetUp skips the test body but still runs TearDown, which therefore has to cope with
// members that were not created yet; resetting an empty pointer or optional does nothing.
class FailoverStandInsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service::ServiceOptions options;
        options.stateDir = root.file(QStringLiteral("service"));
        svc = std::make_unique<service::Service>(options);
        QString error;
        ASSERT_TRUE(svc->start(&error)) << error.toStdString();
        // The port and the certificate path are asked of the running service, so this has to
        // follow start().
        api = std::make_unique<ServiceClient>(svc->port(), svc->caPath());
        const HttpReply login = api->post(kStandinsApi + "/auth/login", {{"email", service::kDefaultDemoEmail},
                                                                 {"password", service::kDefaultDemoPassword}});
        ASSERT_EQ(login.code(), 0) << login.body.toStdString();
        // The requests after this one need the token: the user id, policy, heartbeat and
        // subscription are all fetched through the same client.
        api->accessToken = fromStd(login.data()["access_token"].get<std::string>());
        userId = api->get(kStandinsApi + "/user/info").data()["id"].get<qint64>();

        // The environment has to be in place before connectCore launches the core program, because
        // a child process gets its copy at launch. Later changes reach the running core through
        // the control file instead.
        qputenv(kCorePathEnvironmentVariable, bw::test::coreProgram().toUtf8());
        qputenv("BRINDLEWAVE_CORE_CONTROL", QFile::encodeName(controlFile()));
        // Clears a value left in the environment by the shell or an earlier test, which the
        // launched core would otherwise inherit.
        qunsetenv("BRINDLEWAVE_CORE_FAULTS");
        // Starts with an empty control file, so no proxy is dead at first.
        writeControl(QByteArray());
        home = root.file(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        // The core connects back to this socket, so the launch below waits until it is listening.
        ASSERT_TRUE(waitUntil([&] { return ipc->link().isListening(); }));
        launcher = std::make_unique<CoreLauncher>(*ipc);
        ASSERT_EQ(runTask(connectCore(*launcher, container, true)), priv::ConnectCoreResult::connected);
        client = std::make_unique<CoreClient>(*ipc);
        // The home directory given here is the one applyToCore later writes config.yaml into.
        ASSERT_TRUE(runTask(client->initClash(InitParams{.homeDir = home, .version = 1})));

        container.set(runTimeProvider, std::optional<qint64>(1));
        manager.emplace(container, *client, &hooks);
        // forwardSidecarMap, forwardProtocolMap and forwardProxyRenameMap take no manager
        // argument; they reach this one through the installed pointer, so the override has to be
        // in place before a test calls them.
        useManager.emplace(installedRegionFailoverManager(), &*manager);
    }
    void TearDown() override
    {
        // Undone in reverse order of use: first the installed pointer, so that it does not outlive
        // the manager, then the manager before the client it refers to, and the client and
        // launcher before the IPC client both were built on.
        useManager.reset();
        manager.reset();
        client.reset();
        launcher.reset();
        ipc.reset();
        qunsetenv(kCorePathEnvironmentVariable);
        qunsetenv("BRINDLEWAVE_CORE_CONTROL");
    }

    QString controlFile() const { return root.file(QStringLiteral("core-control")); }
    // Truncates, so each call replaces all the knobs: an empty text revives a proxy that an
    // earlier call turned dead. The file is closed on return, so the text is written out before
    // the next tick probes.
    void writeControl(const QByteArray &text)
    {
        QFile f(controlFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // Each call fetches again, so a test that needs the groups and the raw text to agree should
    // keep one result.
    QByteArray subscriptionYaml()
    {
        const HttpReply sub = api->get(kStandinsApi + "/subscription/clash-config");
        EXPECT_EQ(sub.code(), 0);
        return QByteArray::fromStdString(sub.data()["config"].get<std::string>());
    }
    // The groups as the running core reports them: a selector's current
    // choice is its first member unless the selection names another.
    QList<Group> groupsOf(const QByteArray &yamlText)
    {
        const auto doc = yaml::parse(yamlText);
        EXPECT_TRUE(doc.hasValue());
        QList<Group> groups;
        for (const Json &g : (*doc)["proxy-groups"]) {
            Group group;
            group.name = fromStd(g["name"].get<std::string>());
            // Two kinds are told apart: url-test, and everything else, which counts as a Selector.
            group.type = g["type"] == "url-test" ? GroupType::URLTest : GroupType::Selector;
            // Members carry a fixed type whatever they are, nested groups included; what the tests
            // go by is the name.
            for (const Json &m : g["proxies"])
                group.all.append(Proxy{fromStd(m.get<std::string>()), QStringLiteral("Shadowsocks"), std::nullopt});
            // A group without members keeps its current choice unset, since first() must not be
            // called on an empty list.
            if (!group.all.isEmpty())
                group.now = group.all.first().name;
            groups.append(group);
        }
        return groups;
    }
    std::optional<FailoverEvent> last(const QString &name) const
    {
        // Searches from the front and returns the first match, so the result is the latest event
        // of that name as long as recentEvents holds the newest first. The result is a copy and
        // stays valid when more events arrive.
        for (const FailoverEvent &e : manager->recentEvents.value())
            if (e.name == name)
                return e;
        return std::nullopt;
    }

    // What the core runs on: the subscription with selected as its choices.
    void applyToCore(const QByteArray &yamlText, const SelectedMap &selected)
    {
        QFile f(QDir(home).filePath(QStringLiteral("config.yaml")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(yamlText);
        // Closed before setupConfig, so that the core reads the complete text and not a part still
        // in the buffer.
        f.close();
        Json map = Json::object();
        for (const auto &[group, proxy] : selected)
            map[toStd(group)] = toStd(proxy);
        const auto applied = runTask(client->setupConfig(
            QString::fromStdString(Json{{"selected-map", map}, {"test-url", "http://127.0.0.1/"}}.dump())));
        // Success is an empty string; a missing reply (nullopt) and an error text both fail the
        // comparison.
        ASSERT_EQ(applied, std::optional<QString>(QString()));
    }
    // The group's current choice as the core reports it.
    QString coreChoice(const QString &group)
    {
        const auto proxies = runTask(client->getProxies());
        // Three things can be missing: the reply, its content, or the group in it. Each gives an
        // empty string, so the caller's comparison fails instead of the test crashing.
        if (!proxies || !*proxies || !(*proxies)->proxies.contains(group))
            return QString();
        return fromStd((*proxies)->proxies.value(group).value("now", std::string()));
    }

    // Declaration order matters, as members are destroyed from the last to the first: the
    // temporary directory outlives the service and the core's files, health outlives the IPC
    // client that holds its address, and the container and hooks outlive the manager.
    bw::test::TempAppRoot root;
    QString home;
    test::MemoryPreferences prefs;
    // Takes effect while the fixture is constructed, before SetUp, so the manager's stored maps go
    // to memory and not to the real preferences.
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    std::unique_ptr<service::Service> svc;
    std::unique_ptr<ServiceClient> api;
    qint64 userId = 0;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreLauncher> launcher;
    std::unique_ptr<CoreClient> client;
    ProviderContainer container;
    CountingHooks hooks;
    std::optional<RegionFailoverManager> manager;
    std::optional<ScopedOverride<RegionFailoverManager *>> useManager;
};

// Follows one line through three ticks of the same manager and core: alive, dead, alive again. The
// counting hooks leave the line where it is, so the third tick probes the same proxy as the first
// two.
TEST_F(FailoverStandInsTest, TheMainGroupsLineIsProbedConfirmedDeadAndHealthyAgain)
{
    const auto doc = parseFailoverPolicyDocument(
        api->get(kStandinsApi + "/subscription/failover-policy").json.value("data", Json()), 1, userId);
    ASSERT_TRUE(doc.hasValue());
    manager->start();
    manager->applyPolicyDocument(*doc);

    // The heartbeat's maps, through the seam the app's meta receivers use.
    const ApiMeta meta = parseMeta(api->get(kStandinsApi + "/system/heartbeat").json.value("meta", Json()));
    // Both maps are optional in the parsed meta; they have to be checked before the dereferences
    // below.
    ASSERT_TRUE(meta.proxyToLineIdMap && meta.proxyToProtocolMap);
    forwardSidecarMap(*meta.proxyToLineIdMap);
    forwardProtocolMap(*meta.proxyToProtocolMap);
    const auto sidecar = last(QStringLiteral("sidecar_updated"));
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->fields["proxy_count"], meta.proxyToLineIdMap->size());
    EXPECT_EQ(sidecar->fields["manager_active"], true);

    // The main group runs on the second line of a region, which no region
    // group selects on its own.
    const QList<Group> groups = groupsOf(subscriptionYaml());
    QString line;
    // The size check makes index 1 valid, and the map check passes over groups whose second member
    // has no line id, such as a nested group's name.
    for (const Group &g : groups)
        if (g.name != kMainGroup && g.all.size() > 1 && meta.proxyToLineIdMap->contains(g.all[1].name)) {
            line = g.all[1].name;
            break;
        }
    ASSERT_FALSE(line.isEmpty());
    container.set(groupsProvider, groups);
    Profile profile;
    // Has to equal the id put into currentProfileIdProvider below, or the selected map would not
    // belong to the current profile.
    profile.id = 3;
    profile.selectedMap.insert(kMainGroup, line);
    container.set(profilesProvider, QList<Profile>{profile});
    container.set(currentProfileIdProvider, std::optional<qint64>(3));

    // Runs one tick to its end and then reads what it published. A group missing from the
    // snapshots gives a default one with no delay, which is why the group state is asserted
    // separately.
    const auto probeMain = [&] {
        runTask(manager->tickOnce(true, std::nullopt), 60000);
        return manager->monitorSnapshots.value().value(kMainGroup);
    };
    GroupMonitorSnapshot healthy = probeMain();
    ASSERT_TRUE(manager->groupStates().contains(kMainGroup));
    EXPECT_EQ(manager->groupStates().value(kMainGroup)->originalProxy, line);
    ASSERT_TRUE(healthy.lastDelayMs);
    EXPECT_GE(*healthy.lastDelayMs, 1);

    // The core is not restarted between ticks; it picks the change up from the control file while
    // running.
    writeControl("dead-proxy=" + line.toUtf8() + "\n");
    const GroupMonitorSnapshot dead = probeMain();
    EXPECT_FALSE(dead.lastDelayMs);
    // The first failed probe counts together with every probe of the verifying burst: with a burst
    // of 2 the expected value would be 1 + 2 = 3.
    EXPECT_EQ(dead.consecutiveFailures, 1 + doc->global.verifyBurstCount);
    const auto probe = last(QStringLiteral("probe_result"));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->fields["target"], toStd(line));
    EXPECT_EQ(probe->fields["ok"], false);
    const qint64 lineId = meta.proxyToLineIdMap->value(line);
    EXPECT_EQ(last(QStringLiteral("verify_confirmed_dead"))->fields["line_id"], lineId);
    EXPECT_EQ(hooks.failovers, 1);

    // Emptying the file revives the line; one good probe is then enough to bring the failure count
    // to 0, and no second failover is counted.
    writeControl(QByteArray());
    healthy = probeMain();
    ASSERT_TRUE(healthy.lastDelayMs);
    EXPECT_EQ(healthy.consecutiveFailures, 0);
    EXPECT_EQ(hooks.failovers, 1);
}

// The heartbeat uses the service's proxy names while the transformed configuration uses new ones;
// the rename map has to carry the line ids from the first to the second.
TEST_F(FailoverStandInsTest, AFetchThatRenamesProxiesReachesTheLineMaps)
{
    const ApiMeta meta = parseMeta(api->get(kStandinsApi + "/system/heartbeat").json.value("meta", Json()));
    ASSERT_TRUE(meta.proxyToLineIdMap);
    // Installed before the renames, so that there are line ids to move.
    forwardSidecarMap(*meta.proxyToLineIdMap);

    const TransformResult transform = transformSubscription(subscriptionYaml(), std::nullopt);
    ASSERT_FALSE(transform.proxyRenames.isEmpty());
    forwardProxyRenameMap(transform.proxyRenames);
    const auto renamed = last(QStringLiteral("rename_applied"));
    ASSERT_TRUE(renamed);
    // The count is that of the whole forwarded map, whereas the loop below looks just at the names
    // that have a line id.
    EXPECT_EQ(renamed->fields["renamed_count"], transform.proxyRenames.size());
    int checked = 0;
    for (auto it = transform.proxyRenames.cbegin(); it != transform.proxyRenames.cend(); ++it) {
        if (!meta.proxyToLineIdMap->contains(it.key()))
            continue;
        EXPECT_FALSE(manager->lineMaps().lineIdMap().contains(it.key()));
        EXPECT_EQ(manager->lineMaps().lineIdMap().value(it.value()), meta.proxyToLineIdMap->value(it.key()));
        ++checked;
    }
    // Guards against a loop that skipped every entry and so proved nothing.
    EXPECT_GT(checked, 0);

    // A large subscription's map is sorted on a worker and reaches the
    // manager a moment later: here it renames the lines once more.
    QHash<QString, QString> large;
    // Chains onto the first rename: a proxy X that became Y is now renamed from Y to "Y b", so the
    // keys have to be the new names.
    for (auto it = transform.proxyRenames.cbegin(); it != transform.proxyRenames.cend(); ++it)
        large.insert(it.value(), it.value() + QStringLiteral(" b"));
    // Padding that matches no line id; it makes the map large enough to be sorted on the worker.
    for (int i = 0; i < 2500; ++i)
        large.insert(QStringLiteral("unlisted %1").arg(i), QStringLiteral("unlisted %1 b").arg(i));
    // Picks one line that went through both renames; its final name is what the wait below looks
    // for.
    QString moved;
    for (const auto &[proxy, id] : *meta.proxyToLineIdMap)
        if (moved.isEmpty() && transform.proxyRenames.contains(proxy))
            moved = transform.proxyRenames.value(proxy) + QStringLiteral(" b");
    forwardProxyRenameMap(large);
    ASSERT_TRUE(waitUntil([&] { return manager->lineMaps().lineIdMap().contains(moved); })) << moved.toStdString();
    EXPECT_EQ(last(QStringLiteral("rename_applied"))->fields["renamed_count"], large.size());
}

// Runs the real switch against the core and back again. The container and the core are given the
// same groups and the same selection, since the manager reads the first and the switch moves the
// second.
TEST_F(FailoverStandInsTest, ADeadLineMovesTheMainGroupToALiveLineOfItsRegionAndBack)
{
    SwitchingHooks switching;
    manager->setHooks(&switching);
    const auto doc = parseFailoverPolicyDocument(
        api->get(kStandinsApi + "/subscription/failover-policy").json.value("data", Json()), 1, userId);
    ASSERT_TRUE(doc.hasValue());
    manager->start();
    manager->applyPolicyDocument(*doc);
    const ApiMeta meta = parseMeta(api->get(kStandinsApi + "/system/heartbeat").json.value("meta", Json()));
    ASSERT_TRUE(meta.proxyToLineIdMap && meta.proxyToProtocolMap);
    forwardSidecarMap(*meta.proxyToLineIdMap);
    forwardProtocolMap(*meta.proxyToProtocolMap);

    // The main group runs on the second line of a region.
    const QByteArray yamlText = subscriptionYaml();
    // Both the groups and the core's config.yaml come from this one fetched text, so their names
    // agree.
    const QList<Group> groups = groupsOf(yamlText);
    QString line;
    QStringList region;
    for (const Group &g : groups)
        if (g.name != kMainGroup && g.all.size() > 1 && meta.proxyToLineIdMap->contains(g.all[1].name)) {
            line = g.all[1].name;
            // Collects the whole region, so the fallback can be checked for belonging to it.
            for (const Proxy &p : g.all)
                region.append(p.name);
            break;
        }
    ASSERT_FALSE(line.isEmpty());
    const SelectedMap selected{{kMainGroup, line}};
    applyToCore(yamlText, selected);
    // Proves that the selection took effect in the core; otherwise a later difference from line
    // would not show that the failover moved anything.
    ASSERT_EQ(coreChoice(kMainGroup), line);
    container.set(groupsProvider, groups);
    Profile profile;
    profile.id = 3;
    profile.selectedMap = selected;
    container.set(profilesProvider, QList<Profile>{profile});
    container.set(currentProfileIdProvider, std::optional<qint64>(3));
    const qint64 lineId = meta.proxyToLineIdMap->value(line);

    writeControl("dead-proxy=" + line.toUtf8() + "\n");
    // One tick is enough for the whole path: the failed probe, the confirming burst and the switch
    // to another member.
    runTask(manager->tickOnce(true, std::nullopt), 60000);
    // Points at the manager's own record, so the loop below can set its next probe time and later
    // see the phase that revertCheck leaves.
    const FailoverGroupStatePtr state = manager->groupStates().value(kMainGroup);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->phase, FailoverPhase::failedOver);
    const QString fallback = coreChoice(kMainGroup);
    EXPECT_EQ(fallback, state->currentTarget);
    EXPECT_NE(fallback, line);
    EXPECT_TRUE(region.contains(fallback)) << fallback.toStdString();
    EXPECT_EQ(last(QStringLiteral("failover"))->fields, (Json{{"line_id", lineId}, {"target", toStd(fallback)}}));
    // The failover changes the core's choice and the group state, not the profile: the user's
    // selection still names the original line.
    EXPECT_EQ(container.read(currentProfileProvider)->selectedMap, selected);

    // The original answers again; the revert's probes are brought forward
    // (their back-off is the fake clock's business) and the second one in a
    // row moves the group back.
    writeControl(QByteArray());
    for (int probe = 1; probe <= 2; ++probe) {
        // Repeated in each round, because the first successful probe sets a later time for the
        // next one and the second call would otherwise find nothing due.
        state->nextRevertProbeAtMs = QDateTime::currentMSecsSinceEpoch();
        runTask(revertCheck(*manager), 60000);
    }
    EXPECT_EQ(state->phase, FailoverPhase::healthy);
    EXPECT_EQ(coreChoice(kMainGroup), line);
    // The from field holds the original line the group returns to, not the fallback it leaves.
    EXPECT_EQ(last(QStringLiteral("failover_revert"))->fields, (Json{{"line_id", lineId}, {"from", toStd(line)}}));
    EXPECT_EQ(container.read(currentProfileProvider)->selectedMap, selected);
    // The local hooks end with this scope while the manager lives until TearDown, so its pointer
    // goes back to the fixture's member.
    manager->setHooks(&hooks);
}

} // namespace
