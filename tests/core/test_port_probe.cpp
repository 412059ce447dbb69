// The pre-bind look at the mixed port: real sockets on 127.0.0.1 for what the
// operating system says, scripted steps for foreign error codes and hangs.

#include "core/port_probe.h"
#include "models/records/app_log.h"
#include "support/fake_clock.h"
#include "support/free_port.h"
#include "support/run_task.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace bw;
using bw::test::runTask;

// Steps answering as scripted; a step without an answer never completes.
struct ScriptedSteps final : PortSocketSteps
{
    // Without a scripted answer the coroutine waits on never, which no code here sets, with -1 for
    // no time limit. The caller's own time-out has to end the step.
    QCoro::Task<SocketStepResult> connectLoopback(int) override
    {
        ++connects;
        if (!connectAnswer)
            co_await never.wait(-1);
        co_return connectAnswer.value_or(SocketStepResult{});
    }
    QCoro::Task<SocketStepResult> bindAndClose(QString address, int) override
    {
        binds.append(address);
        // The hook runs before the answer is given, so a test can change the probe while a sample
        // is still under way.
        if (onBind)
            onBind();
        if (!bindAnswer)
            co_await never.wait(-1);
        co_return bindAnswer.value_or(SocketStepResult{});
    }
    std::optional<SocketStepResult> connectAnswer;
    std::optional<SocketStepResult> bindAnswer;
    std::function<void()> onBind;
    OneShot<bool> never;
    // Lets a test show that no connect was tried at all, as for port 0.
    int connects = 0;
    QStringList binds;
};

SocketStepResult refusedElsewhere()
{
    // The code another platform uses; the text is not the local one.
    return SocketStepResult{false, 10061, QStringLiteral("No connection could be made"), false};
}

class PortProbeTest : public ::testing::Test
{
protected:
    // Keeps only the payload of each record, which is what logged() searches. The sink captures
    // this fixture, so TearDown must remove it.
    void SetUp() override { setAppLogListSink([this](const Log &l) { logs.append(l.payload); }); }
    void TearDown() override { setAppLogListSink({}); }
    bool logged(const QString &part) const
    {
        for (const QString &l : logs)
            if (l.contains(part))
                return true;
        return false;
    }

    PortSampler sampler;
    // Built from sampler, so sampler must stay declared above it: members are initialised in the
    // order of declaration.
    PortProbe probe{sampler};
    QStringList logs;
};

TEST_F(PortProbeTest, ForeignListenerIsOccupiedAndNotOurs)
{
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const int port = other.serverPort();
    // The second argument is the allow-LAN choice; false here, true in the IPv6 test.
    runTask(probe.observeBeforeBind(port, false));
    // The verdict has three states: true for occupied, false for free, empty for undecided. It is
    // compared with a full optional because testing it as a condition would only tell whether
    // there is a verdict.
    EXPECT_EQ(probe.verdict(), std::optional<bool>(true));
    EXPECT_EQ(probe.ownership(port), PortOwnership::notOurs);
    // The verdict holds for the observed port alone, so a question about the neighbouring port
    // gets unknown.
    EXPECT_EQ(probe.ownership(port + 1), PortOwnership::unknown);
    ASSERT_TRUE(probe.lastObservation());
    EXPECT_EQ(probe.lastObservation()->initial.connect, ConnectEvidence::reachable);
    // A connect that succeeds already shows a listener, so the bind step is left out. An occupied
    // first sample is checked by a second one, hence the confirm sample below.
    EXPECT_EQ(probe.lastObservation()->initial.bind, BindEvidence::notRun);
    ASSERT_TRUE(probe.lastObservation()->confirm);
    EXPECT_TRUE(logged("(occupied ⇒ notOurs ⇒ G1 skips the system-proxy write)"));
    // A skip reported for another port must not mark this observation; only the call with the
    // observed port sets the flag.
    probe.markG1WriteSkipped(port + 1);
    EXPECT_EQ(portObservationToJson(*probe.lastObservation())["g1_write_skipped"], false);
    probe.markG1WriteSkipped(port);
    EXPECT_EQ(portObservationToJson(*probe.lastObservation())["g1_write_skipped"], true);

    // A stop clears the verdict but keeps the evidence.
    probe.resetObservation();
    EXPECT_EQ(probe.ownership(port), PortOwnership::unknown);
    EXPECT_TRUE(probe.lastObservation());
}

TEST_F(PortProbeTest, FreePortAndPortZero)
{
    const int port = test::unusedLoopbackPort();
    runTask(probe.observeBeforeBind(port, true));
    EXPECT_EQ(probe.verdict(), std::optional<bool>(false));
    EXPECT_EQ(probe.lastObservation()->initial.connect, ConnectEvidence::refused);
    EXPECT_EQ(probe.lastObservation()->initial.bind, BindEvidence::bindable);

    ScriptedSteps steps;
    // Replaces the steps until the end of the scope. It is declared after steps, so it is undone
    // before steps is destroyed.
    const ScopedOverride use(installedPortSocketSteps(), &steps);
    runTask(probe.observeBeforeBind(0, false));
    // Means no verdict, not "free". The "free" left by the first observation is gone too, so port
    // 0 clears the old state without opening a socket.
    EXPECT_FALSE(probe.verdict());
    EXPECT_FALSE(probe.observedPort());
    EXPECT_EQ(steps.connects, 0);
}

// A port whose listener is gone but whose last connection still waits out
// its close (the core of a run that just ended) is free: the core binds it.
TEST_F(PortProbeTest, PortWithOnlyAClosingConnectionIsFree)
{
    // Declared outside the block, because the listener and both sockets must be gone before the
    // port is observed.
    int port = 0;
    {
        QTcpServer listener;
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        port = listener.serverPort();
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(port));
        // No event loop runs in this block, so each step of the connection is driven by a blocking
        // wait. The listener must accept before nextPendingConnection() has a socket to return.
        ASSERT_TRUE(client.waitForConnected(2000));
        ASSERT_TRUE(listener.waitForNewConnection(2000));
        QTcpSocket *accepted = listener.nextPendingConnection();
        // The listening side closes first, so the waiting end is on the port.
        accepted->disconnectFromHost();
        // The client must see the other side's close before it closes too, or it might be the
        // first to close. In TCP the side that closes first keeps the waiting state, and here that
        // has to be the side on the observed port.
        ASSERT_TRUE(client.waitForDisconnected(2000));
        client.close();
    }
    runTask(probe.observeBeforeBind(port, false));
    EXPECT_EQ(probe.verdict(), std::optional<bool>(false));
    ASSERT_TRUE(probe.lastObservation());
    // On Linux a plain bind can fail with address in use while such a connection waits. The bind
    // step must not take that for a live listener.
    EXPECT_EQ(probe.lastObservation()->initial.bind, BindEvidence::bindable);
}

TEST_F(PortProbeTest, PortHeldOnlyOnV6IsOccupiedWithAllowLan)
{
    // The port is free on both stacks for a moment only: another program of
    // the machine may take its IPv4 side in between, so such a port is given
    // up for another one.
    QTcpServer only6;
    // Stops at the first port whose IPv4 side did not accept a connect. If all five attempts meet
    // a listener there, the expectations below fail rather than skip.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTcpServer v6;
        if (!v6.listen(QHostAddress::AnyIPv6, 0))
            GTEST_SKIP() << "no IPv6 on this host";
        // Qt's [::] listener is dual-stack; make a v6-only one on the same port.
        const int port = v6.serverPort();
        v6.close();
        // A listener from the previous attempt must be closed first, since a QTcpServer that is
        // listening cannot listen again.
        only6.close();
        if (!only6.listen(QHostAddress(QStringLiteral("::1")), quint16(port)))
            GTEST_SKIP() << "cannot listen on ::1";
        runTask(probe.observeBeforeBind(port, true));
        if (probe.lastObservation() && probe.lastObservation()->initial.connect != ConnectEvidence::reachable)
            break;
    }
    ASSERT_TRUE(probe.lastObservation());
    // 127.0.0.1 refuses; 0.0.0.0 binds; [::] is taken.
    EXPECT_EQ(probe.lastObservation()->initial.connect, ConnectEvidence::refused);
    // The IPv4 connect cannot see a listener on ::1, so the bind evidence alone makes this port
    // occupied.
    EXPECT_EQ(probe.lastObservation()->initial.bind, BindEvidence::addressInUse);
    EXPECT_EQ(probe.verdict(), std::optional<bool>(true));
}

// The real steps, with a hook after the first connect has answered.
struct AfterFirstConnect final : PortSocketSteps
{
    QCoro::Task<SocketStepResult> connectLoopback(int port) override
    {
        // The qualified call runs the real step instead of this override. The result is taken
        // before the hook, so the first sample still says reachable even if the hook closes the
        // listener.
        const SocketStepResult r = co_await PortSocketSteps::connectLoopback(port);
        if (then)
            std::exchange(then, {})();
        co_return r;
    }
    std::function<void()> then;
};

TEST_F(PortProbeTest, ListenerGoneBeforeConfirmationIsFree)
{
    auto other = std::make_unique<QTcpServer>();
    ASSERT_TRUE(other->listen(QHostAddress::LocalHost, 0));
    const int port = other->serverPort();
    AfterFirstConnect steps;
    steps.then = [&other] { other.reset(); };
    const ScopedOverride use(installedPortSocketSteps(), &steps);
    runTask(probe.observeBeforeBind(port, false));
    EXPECT_EQ(probe.lastObservation()->initial.connect, ConnectEvidence::reachable);
    // The verdict follows the confirming sample: first reachable, then bindable, gives free. The
    // initial sample is kept as it was seen.
    EXPECT_EQ(probe.verdict(), std::optional<bool>(false));
    ASSERT_TRUE(probe.lastObservation()->confirm);
    EXPECT_EQ(probe.lastObservation()->confirm->bind, BindEvidence::bindable);
}

TEST_F(PortProbeTest, ResetWhileSamplingWritesNothing)
{
    ScriptedSteps steps;
    steps.connectAnswer = refusedElsewhere();
    steps.bindAnswer = SocketStepResult{true, {}, {}, false};
    // The reset comes in the middle of the sample, after the connect has answered. A refused
    // connect and a successful bind would otherwise give "free", but a sample overtaken by a reset
    // leaves no verdict, no observation and no log line.
    steps.onBind = [this] { probe.resetObservation(); };
    const ScopedOverride use(installedPortSocketSteps(), &steps);
    runTask(probe.observeBeforeBind(7890, false));
    EXPECT_FALSE(probe.verdict());
    EXPECT_FALSE(probe.lastObservation());
    EXPECT_FALSE(logged("[proxy-ownership] pre-bind observe"));
}

TEST_F(PortProbeTest, ForeignCodesAndHangsAreClassified)
{
    // Steps without an answer end only by the time-out. The fake clock lets those 1000 ms pass
    // without real waiting.
    bw::test::FakeClock clock;
    const ScopedOverride useClock(installedClock(), &clock);
    ScriptedSteps steps;
    const ScopedOverride use(installedPortSocketSteps(), &steps);
    struct Case
    {
        // Empty means the step never answers, as in ScriptedSteps.
        std::optional<SocketStepResult> connect;
        std::optional<SocketStepResult> bind;
        ConnectEvidence connectEvidence;
        BindEvidence bindEvidence;
        std::optional<bool> verdict;
        QString detail;
    };
    // In these rows the bind decides: address in use gives occupied, bindable gives free, and a
    // failed bind gives no verdict, whatever kept the connect from succeeding. A connect that
    // times out adds nothing to the detail, while a bind that times out does.
    const QList<Case> cases = {
        // Windows' refused and address-in-use codes.
        {refusedElsewhere(), SocketStepResult{false, 10048, QStringLiteral("x"), false}, ConnectEvidence::refused,
         BindEvidence::addressInUse, true, {}},
        // macOS' time-out code, then a bind that never answers.
        {SocketStepResult{false, 60, QStringLiteral("x"), false}, std::nullopt, ConnectEvidence::timedOut,
         BindEvidence::failed, std::nullopt, QStringLiteral("bind: timed out after 1000ms; ")},
        // A connect that never answers counts as timed out.
        {std::nullopt, SocketStepResult{true, {}, {}, false}, ConnectEvidence::timedOut, BindEvidence::bindable, false,
         {}},
        // Something unknown on both.
        {SocketStepResult{false, 9999, QStringLiteral("weird"), false},
         SocketStepResult{false, 9998, QStringLiteral("odd"), false}, ConnectEvidence::failed, BindEvidence::failed,
         std::nullopt, QStringLiteral("connect: weird (errno = 9999); bind: odd (errno = 9998); ")},
    };
    for (const Case &c : cases) {
        // The answers stay the same for the whole observation, so a confirming sample, taken after
        // an occupied one, agrees with the first.
        steps.connectAnswer = c.connect;
        steps.bindAnswer = c.bind;
        bw::test::runTaskWithFakeClock(clock, probe.observeBeforeBind(7890, false));
        ASSERT_TRUE(probe.lastObservation());
        const PortObservation &o = *probe.lastObservation();
        EXPECT_EQ(o.initial.connect, c.connectEvidence);
        EXPECT_EQ(o.initial.bind, c.bindEvidence);
        EXPECT_EQ(o.verdict, c.verdict);
        EXPECT_EQ(o.initial.detail, c.detail);
    }
}

TEST_F(PortProbeTest, JsonCutsTheDetailAndCarriesTheSkip)
{
    PortObservation o;
    o.id = 3;
    o.port = 7890;
    o.verdict = true;
    // The two details have 150 and 100 characters, each below the limit, so only their joined text
    // is long enough to be cut. The result is 200 characters plus the ellipsis, which QString
    // counts as one: 201.
    o.initial = {ConnectEvidence::failed, BindEvidence::addressInUse, QString(150, QLatin1Char('a'))};
    o.confirm = PortSample{ConnectEvidence::failed, BindEvidence::addressInUse, QString(100, QLatin1Char('b'))};
    o.observedAt = QDateTime::currentDateTime();
    Json j = portObservationToJson(o);
    const QString detail = fromStd(j["detail"].get<std::string>());
    EXPECT_EQ(detail.size(), 201);
    EXPECT_TRUE(detail.endsWith(QStringLiteral("…")));
    EXPECT_EQ(j["pre_bind_verdict"], "occupied");
    EXPECT_EQ(j["g1_write_skipped"], false);
    // The key is present with null when no write was skipped, so readers of the JSON find the same
    // keys either way.
    EXPECT_TRUE(j["skipped_at"].is_null());
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    // Sorted keys would put detail before schema_version, so this also shows that the JSON keeps
    // the order of insertion.
    EXPECT_EQ(keys.front(), "schema_version");
    EXPECT_EQ(keys.back(), "skipped_at");
}

} // namespace
