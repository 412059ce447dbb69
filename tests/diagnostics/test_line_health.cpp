// The line check: its early answers, its verdicts over the stand-in core's
// scripted delays, stops and account changes in flight, the thresholds and
// the cool-down, and the candidate order.

#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_ipc_client.h"
#include "core/core_socket_path.h"
#include "core_session.h"
#include "diagnostics/line_health.h"
#include "platform/paths.h"
#include "platform/with_timeout.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace bw;
using namespace bw::test;

namespace {

const QString kUrl = QStringLiteral("http://127.0.0.1:9/generate_204");

Group selector(const QString &name, QStringList members, std::optional<QString> now = std::nullopt)
{
    Group g;
    g.name = name;
    g.type = GroupType::Selector;
    for (const QString &m : members) {
        Proxy p;
        p.name = m;
        g.all.append(p);
    }
    g.now = now ? now : (members.isEmpty() ? std::nullopt : std::optional<QString>(members.first()));
    return g;
}

// Everything but the delay test, from the test's fields.
struct World
{
    QList<Group> groups;
    QMap<QString, qint64> lineIds;
    QMap<QString, qint64> lastDelays;
    LineRecommendationView recommendation;
    bool running = true;
    LineAccountGate gate;
    int delayTests = 0;
    std::function<void(int call)> onDelayTest;
    std::function<QCoro::Task<std::optional<qint64>>(QString, QString, qint64)> delay;

    LineHealthInputs inputs()
    {
        LineHealthInputs in;
        in.accountGate = [this] { return gate; };
        in.proxyRunning = [this] { return running; };
        in.groups = [this] { return groups; };
        in.currentGroupName = [] { return std::optional<QString>(); };
        in.selectedMap = [] { return OrderedMap<QString, QString>(); };
        in.resolveSelection = [](const Group &g, const QList<Group> &, const OrderedMap<QString, QString> &) {
            return g.now.value_or(QString());
        };
        in.lineIdOf = [this](const QString &node) -> std::optional<qint64> {
            return lineIds.contains(node) ? std::optional<qint64>(lineIds.value(node)) : std::nullopt;
        };
        in.recommendation = [this] { return recommendation; };
        in.lastDelay = [this](const QString &node, const QString &) -> std::optional<qint64> {
            return lastDelays.contains(node) ? std::optional<qint64>(lastDelays.value(node)) : std::nullopt;
        };
        in.testUrl = [](const std::optional<QString> &) { return kUrl; };
        in.connectivityUrl = [] { return QStringLiteral("http://127.0.0.1:9/connecttest.txt"); };
        in.delayTest = [this](QString node, QString url, qint64 limit) -> QCoro::Task<std::optional<qint64>> {
            const int call = ++delayTests;
            if (onDelayTest)
                onDelayTest(call);
            co_return co_await delay(node, url, limit);
        };
        return in;
    }
};

QCoro::Task<> runInto(LineHealthChecker *checker, std::optional<LineHealthResult> *out)
{
    *out = co_await checker->run({});
}

class LineHealthOverCore : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(Paths::appSupportDir())); }
    void TearDown() override
    {
        session.reset();
        client.reset();
        ipc.reset();
    }
    void startCore(const QString &faults)
    {
        auto path = makeCoreSocketPath(root.path(), root.path());
        ASSERT_TRUE(path.hasValue());
        ipc = std::make_unique<CoreIpcClient>(path.value(), &health);
        client = std::make_unique<CoreClient>(*ipc);
        standin::SessionOptions options;
        options.socketPath = ipc->link().socketPath();
        options.homeDir = Paths::appSupportDir();
        options.faults = standin::CoreFaults::parse(faults);
        session = std::make_unique<standin::CoreSession>(options);
        ASSERT_TRUE(session->start());
        ASSERT_TRUE(waitUntil([&] { return ipc->link().isConnected(); }));
        world.delay = [this](QString node, QString url, qint64 limit) -> QCoro::Task<std::optional<qint64>> {
            const std::optional<std::optional<Delay>> answer = co_await withTimeout(client->asyncTestDelay(node, url), limit);
            if (!answer || !*answer)
                co_return std::nullopt;
            co_return (*answer)->value;
        };
    }

    TempAppRoot root;
    CoreInvokeHealth health;
    std::unique_ptr<CoreIpcClient> ipc;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<standin::CoreSession> session;
    World world;
};

TEST_F(LineHealthOverCore, EarlyAnswersNeedNoProbe)
{
    startCore(QString());
    world.groups = {selector(QStringLiteral("节点选择"), {QStringLiteral("🏠 自定义出口"), QStringLiteral("HK")})};
    LineHealthChecker checker(world.inputs());

    DiagnosticFinding conflict;
    conflict.id = QStringLiteral("port_conflict");
    conflict.status = DiagnosticStatus::failed;
    conflict.suggestion = QStringLiteral("关闭占用端口的程序");
    const LineHealthResult local = runTask(checker.run({conflict}));
    EXPECT_EQ(local.verdict, LineHealthVerdict::localConflict);
    EXPECT_EQ(local.advice, QStringLiteral("关闭占用端口的程序"));

    const LineHealthResult chain = runTask(checker.run({}));
    EXPECT_EQ(chain.verdict, LineHealthVerdict::unavailable);
    EXPECT_EQ(chain.title, QStringLiteral("链式代理模式不参与线路体检"));

    world.gate = accountGateForStatus(QStringLiteral("expired"));
    const LineHealthResult gated = runTask(checker.run({}));
    EXPECT_EQ(gated.title, QStringLiteral("套餐状态暂不可用"));
    EXPECT_EQ(gated.advice, QStringLiteral("这类情况通常不是线路问题，处理账户状态后可以重新检测。"));
    EXPECT_EQ(world.delayTests, 0);
    EXPECT_FALSE(checker.remainingCooldownMs());
}

TEST_F(LineHealthOverCore, ADeadLineWithoutCandidatesIsAnUnstableNetwork)
{
    startCore(QStringLiteral("dead-proxy=HK"));
    world.groups = {selector(QStringLiteral("节点选择"), {QStringLiteral("HK")})};
    LineHealthChecker checker(world.inputs());
    const LineHealthResult r = runTask(checker.run({}), 20000);
    EXPECT_EQ(r.verdict, LineHealthVerdict::networkUnstable);
    EXPECT_EQ(r.detail, QStringLiteral("当前线路和少量候选线路表现都不理想。"));
    EXPECT_EQ(world.delayTests, 3);
    EXPECT_FALSE(checker.remainingCooldownMs());
}

TEST_F(LineHealthOverCore, ASlowLineWithAFastCandidateSuggestsTheSwitch)
{
    startCore(QStringLiteral("proxy-delay=HK:6000,proxy-delay=JP:1500,proxy-delay=SG:900"));
    world.groups = {selector(QStringLiteral("节点选择"), {QStringLiteral("HK"), QStringLiteral("JP"), QStringLiteral("SG")})};
    world.lineIds = {{QStringLiteral("HK"), 1}, {QStringLiteral("JP"), 2}, {QStringLiteral("SG"), 3}};
    LineHealthChecker checker(world.inputs());
    const LineHealthResult r = runTask(checker.run({}), 20000);
    EXPECT_EQ(r.verdict, LineHealthVerdict::suggestSwitch);
    EXPECT_EQ(r.bestNode, QStringLiteral("SG"));
    EXPECT_EQ(r.bestLineId, 3);
    EXPECT_EQ(r.currentAvgMs, 6000);
    EXPECT_EQ(r.bestAvgMs, 900);
    EXPECT_EQ(world.delayTests, 7);
    ASSERT_TRUE(checker.remainingCooldownMs());
    EXPECT_EQ(runTask(checker.run({})).title, QStringLiteral("刚刚检测过"));
}

TEST_F(LineHealthOverCore, StopsAndSecondRequestsDuringACheck)
{
    startCore(QStringLiteral("proxy-delay=HK:6000,proxy-delay=JP:1500"));
    world.groups = {selector(QStringLiteral("节点选择"), {QStringLiteral("HK"), QStringLiteral("JP")})};
    LineHealthChecker checker(world.inputs());

    // The user stops during the candidate's probes: no cool-down.
    bool cancelled = false;
    world.onDelayTest = [&](int call) { cancelled = call >= 4; };
    const LineHealthResult stopped = runTask(checker.run({}, [&] { return cancelled; }), 20000);
    EXPECT_EQ(stopped.title, QStringLiteral("检测已停止"));
    EXPECT_FALSE(checker.remainingCooldownMs());
    EXPECT_FALSE(checker.running());

    // An account change in flight stops the check and lets the next
    // account check at once.
    world.onDelayTest = [&](int) { checker.reset(); };
    const int before = world.delayTests;
    const LineHealthResult reset = runTask(checker.run({}), 20000);
    EXPECT_EQ(reset.title, QStringLiteral("检测已停止"));
    EXPECT_EQ(world.delayTests, before + 1);
    EXPECT_FALSE(checker.running());

    // A second request while one runs is told so at once.
    world.onDelayTest = {};
    std::optional<LineHealthResult> first;
    QCoro::Task<> outer = runInto(&checker, &first);
    ASSERT_TRUE(checker.running());
    EXPECT_EQ(runTask(checker.run({})).title, QStringLiteral("正在检测中"));
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }, 20000));
    EXPECT_EQ(first->verdict, LineHealthVerdict::suggestSwitch);
}

// Scripted delays per node, without a core.
QCoro::Task<std::optional<qint64>> scripted(QMap<QString, qint64> delays, QString node)
{
    if (!delays.contains(node) || delays.value(node) < 0)
        co_return std::nullopt;
    co_return delays.value(node);
}

TEST(LineHealthVerdicts, ThresholdsAndCooldown)
{
    ScopedFakeClock clock;
    struct Case
    {
        qint64 current;
        qint64 best;
        LineHealthVerdict verdict;
    };
    const Case cases[] = {
        {6000, 1500, LineHealthVerdict::suggestSwitch}, {6000, 3500, LineHealthVerdict::suggestSwitch},
        {6000, 4000, LineHealthVerdict::normal},        {3000, 900, LineHealthVerdict::normal},
        {1500, 1000, LineHealthVerdict::normal},        {-1, 2500, LineHealthVerdict::networkUnstable},
    };
    for (const Case &c : cases) {
        World world;
        world.groups = {selector(QStringLiteral("G"), {QStringLiteral("A"), QStringLiteral("B")})};
        const QMap<QString, qint64> delays{{QStringLiteral("A"), c.current}, {QStringLiteral("B"), c.best}};
        world.delay = [delays](QString node, QString, qint64) { return scripted(delays, node); };
        LineHealthChecker checker(world.inputs());
        const LineHealthResult r = runTask(checker.run({}));
        EXPECT_EQ(r.verdict, c.verdict) << c.current << " vs " << c.best;
    }

    World world;
    world.groups = {selector(QStringLiteral("G"), {QStringLiteral("A")})};
    world.delay = [](QString, QString, qint64) { return scripted({{QStringLiteral("A"), 120}}, QStringLiteral("A")); };
    LineHealthChecker checker(world.inputs());
    const LineHealthResult normal = runTask(checker.run({}));
    EXPECT_EQ(normal.detail, QStringLiteral("当前线路检测延迟约 120ms。"));
    clock->advance(150000);
    EXPECT_EQ(runTask(checker.run({})).advice, QStringLiteral("约 7 分钟后可以再次检测。"));
    clock->advance(420000);
    EXPECT_EQ(runTask(checker.run({})).advice, QStringLiteral("约 1 分钟后可以再次检测。"));
    clock->advance(30001);
    EXPECT_EQ(runTask(checker.run({})).verdict, LineHealthVerdict::normal);
}

TEST(LineHealthVerdicts, CandidatesSkipRecentFailuresAndSwitchAways)
{
    ScopedFakeClock clock;
    World world;
    world.lineIds = {{QStringLiteral("far"), 9}};
    world.lastDelays = {{QStringLiteral("near"), 120}, {QStringLiteral("far"), 80}, {QStringLiteral("failed"), 10},
                        {QStringLiteral("old"), 500}};
    world.recommendation.failedAtMs = {{QStringLiteral("failed"), clock->nowMs() - 1000},
                                       {QStringLiteral("old"), clock->nowMs() - kFailedCandidateMemoryMs}};
    world.recommendation.switchedAwayUntilMs = {{9, clock->nowMs() + 60000}};
    const Group group = selector(QStringLiteral("G"), {QStringLiteral("cur"), QStringLiteral("far"), QStringLiteral("unknown"),
                                                       QStringLiteral("failed"), QStringLiteral("near"), QStringLiteral("old")});
    LineHealthChecker checker(world.inputs());
    QStringList order;
    for (const LineCandidate &c : checker.pickLineCandidates(group, QStringLiteral("cur")))
        order.append(c.node);
    EXPECT_EQ(order, (QStringList{"near", "old"}));
    EXPECT_EQ(averageLatency(LineProbeResult{{100, 101}, false}), 101);
    EXPECT_TRUE(isCustomExitProxy(QStringLiteral("🏠 家宽出口")));
}

} // namespace
