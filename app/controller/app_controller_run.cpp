// updateStatus: starting the proxy (apply, tunnel gate, listener, run
// ticker) and stopping it, which never leaves the app looking as if it ran.

#include "controller/app_controller.h"

#include "core/core_client.h"
#include "core/core_records.h"
#include "core/port_probe.h"
#include "core/run_intent.h"
#include "core/startup_neighbours.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_support.h"
#include "platform/clock.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"

#include <stdexcept>

namespace bw {

namespace {

constexpr qint64 kStopBoundMs = 3000;
constexpr qint64 kStopListenerBoundMs = 800;
constexpr qint64 kTickMs = 1000;
constexpr int kTrafficSamples = 30;

template <class E>
QString nameOf(E value)
{
    return toQString(memberName(value));
}

Traffic trafficOf(const QString &text)
{
    if (text.isEmpty())
        return Traffic{};
    const Expected<Traffic, JsonError> traffic = readTrafficText(text);
    if (!traffic)
        throw std::runtime_error("unreadable traffic reply");
    return *traffic;
}

} // namespace

bool AppController::superseded(const std::optional<StartupAttemptLease> &lease, const char *checkpoint) const
{
    if (!lease || lease->isCurrent())
        return false;
    warn(QStringLiteral("[start-gate] startup attempt superseded at ") + QString::fromLatin1(checkpoint) +
         QStringLiteral(" — skip commit (") + lease->toString() + QLatin1Char(')'));
    return true;
}

std::optional<StartResult> AppController::checkStartPreconditions() const
{
    const ControllerNeighbours &n = controllerNeighbours();
    if (n.accountUnavailableReason())
        return StartResult::blockedAccount;
    const AuthState state = n.authState();
    const bool invalidated = startupNeighbours().sessionInvalidated();
    if (state == AuthState::unauthenticated || invalidated) {
        warn(QStringLiteral("[h0c] start blocked: no usable session (state=") + nameOf(state) +
             QStringLiteral(", invalidated=") + boolText(invalidated) + QLatin1Char(')'));
        return StartResult::blockedNoSession;
    }
    return std::nullopt;
}

std::optional<StartResult> AppController::tunnelStartGate(const ConfigApplyReceipt &receipt, const QString &tag) const
{
    const std::optional<qint64> profileNow = m_container->read(currentProfileIdProvider);
    const qint64 authNow = startupNeighbours().currentAuthGeneration();
    const bool desired = DesiredRunState::instance().desired();
    const bool applied = receipt.outcome == ConfigApplyOutcome::appliedHandoff ||
                         receipt.outcome == ConfigApplyOutcome::appliedLegacy;
    VpnStartDecision decision = VpnStartDecision::start;
    if (receipt.authGen != authNow)
        decision = VpnStartDecision::authChanged;
    else if (applied)
        decision = !receipt.profile             ? VpnStartDecision::noProfile
                   : receipt.profile == profileNow ? (desired ? VpnStartDecision::start : VpnStartDecision::noIntent)
                                                   : VpnStartDecision::profileChanged;
    else if (receipt.outcome == ConfigApplyOutcome::superseded)
        decision = VpnStartDecision::notApplied;
    else if (receipt.outcome == ConfigApplyOutcome::notApplied)
        decision = !receipt.profile && !profileNow ? VpnStartDecision::noProfile : VpnStartDecision::notApplied;
    else
        decision = VpnStartDecision::indeterminate;

    if (decision != VpnStartDecision::start) {
        warn(QStringLiteral("[start-gate] ") + tag + QStringLiteral(" 不建隧道:") + nameOf(decision) +
             QStringLiteral(" (receipt=") + receipt.toString() + QStringLiteral(" authGenNow=") +
             QString::number(authNow) + QStringLiteral(" profileNow=") +
             (profileNow ? QString::number(*profileNow) : QStringLiteral("null")) + QStringLiteral(" desired=") +
             boolText(desired) + QLatin1Char(')'));
        if (decision == VpnStartDecision::noProfile && applied)
            appLog(QStringLiteral("[start-gate] INVARIANT BREACH: receipt 已 applied 但没有 profile 身份(tag=") + tag +
                       QStringLiteral(" receipt=") + receipt.toString() +
                       QStringLiteral(")—— 有路径绕过了「无 profile 不 apply」"),
                   LogLevel::error);
        switch (decision) {
        case VpnStartDecision::notApplied:
        case VpnStartDecision::indeterminate:
            return StartResult::blockedConfigNotApplied;
        case VpnStartDecision::noProfile:
            return StartResult::blockedNoProfileIdentity;
        default:
            return StartResult::startSkippedConfigApplied;
        }
    }
    if (const std::optional<StartResult> again = checkStartPreconditions()) {
        warn(QStringLiteral("[start-gate] ") + tag + QStringLiteral(" 不建隧道:apply 之后 preflight 变为 ") +
             nameOf(*again));
        return again;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<StartResult>> AppController::tryStartCore()
{
    // A start-up attempt owns the core it is bringing up: its outcome is
    // waited for, the core is not replaced under it.
    if (m_coordinator->isConnecting())
        co_await m_coordinator->settled();
    // Initialised on its connection, not merely linked: a core that connected
    // and went leaves the link connected, and every call to it would fail at
    // once; one linked whose start never completed (its initialisation went
    // unanswered) refuses every configuration.
    if (m_client->isCoreInitialised())
        co_return std::nullopt;
    if (m_client->isCoreLinked())
        warn(QStringLiteral("[start-gate] the linked core never completed its start (not initialised on its "
                            "connection) — replacing it"));
    const std::optional<StartResult> restarted = co_await controllerNeighbours().restartCoreAction(true);
    co_return restarted.value_or(StartResult::notReady);
}

QCoro::Task<StartResult> AppController::updateStatus(bool start, UpdateStatusOptions options)
{
    if (start)
        co_return co_await startProxy(std::move(options));
    co_return co_await stopProxy(options.recordDesired);
}

QCoro::Task<StartResult> AppController::startProxy(UpdateStatusOptions o)
{
    if (superseded(o.lease, "entry"))
        co_return StartResult::notReady;
    if (const std::optional<StartResult> refused = checkStartPreconditions())
        co_return *refused;
    StartIntent::instance().set(true);
    if (o.recordDesired)
        DesiredRunState::instance().setDesired(true, QStringLiteral("updateStatus(true)"));

    ApplyProfileOptions apply;
    apply.force = true;
    apply.presenter = ApplyPresenter::outerAll;
    apply.awaitGroupsRefresh = false;
    apply.lease = o.lease;

    if (o.isInit) {
        apply.rethrow = o.rethrow;
        apply.critical = o.critical;
        ++m_startsInFlight;
        std::optional<ConfigApplyReceipt> receipt;
        try {
            receipt = co_await applyProfile(apply);
        } catch (...) {
            --m_startsInFlight;
            throw;
        }
        --m_startsInFlight;
        if (superseded(o.lease, "init-after-apply"))
            co_return StartResult::notReady;
        if (o.onReceipt)
            o.onReceipt(*receipt);
        if (superseded(o.lease, "init-after-receipt-callback") || superseded(o.lease, "init-before-need-init-latch"))
            co_return StartResult::notReady;
        if (receipt->outcome != ConfigApplyOutcome::indeterminate)
            globalState().needInitStatus = false;
        if (const std::optional<StartResult> gated = tunnelStartGate(*receipt, QStringLiteral("init")))
            co_return *gated;
        if (superseded(o.lease, "init-before-native-start"))
            co_return StartResult::notReady;
        bool listening = false;
        try {
            listening = co_await handleStart();
        } catch (...) {
            warn(QStringLiteral("[start-gate] init 腿的 native start 抛出: ") + exceptionText(std::current_exception()) +
                 QStringLiteral("\n(no stack)"));
            co_return StartResult::notReady;
        }
        co_return listening ? StartResult::accepted : StartResult::notReady;
    }

    const std::optional<StartResult> restarted = co_await tryStartCore();
    if (superseded(o.lease, "after-try-start-core"))
        co_return StartResult::notReady;
    if (restarted)
        co_return *restarted;
    if (!m_container->read(initProvider))
        co_return StartResult::notReady;

    apply.silence = true;
    ++m_startsInFlight;
    std::optional<StartResult> gated;
    bool stale = false;
    try {
        const ConfigApplyReceipt receipt = co_await applyProfile(apply);
        stale = superseded(o.lease, "live-after-apply") || superseded(o.lease, "live-after-receipt-callback");
        if (!stale)
            gated = tunnelStartGate(receipt, QStringLiteral("live"));
    } catch (...) {
        --m_startsInFlight;
        throw;
    }
    --m_startsInFlight;
    if (stale)
        co_return StartResult::notReady;
    if (gated)
        co_return *gated;
    if (superseded(o.lease, "live-before-native-start"))
        co_return StartResult::notReady;
    co_return co_await handleStart() ? StartResult::accepted : StartResult::notReady;
}

QCoro::Task<StartResult> AppController::stopProxy(bool recordDesired)
{
    if (recordDesired)
        DesiredRunState::instance().setDesired(false, QStringLiteral("updateStatus(false)"));
    bool confirmed = false;
    try {
        const std::optional<bool> stopped = co_await withTimeout(handleStop(), kStopBoundMs);
        if (!stopped)
            warn(QStringLiteral("[stop] handleStop timed out @3s; proceeding fail-open"));
        confirmed = stopped.value_or(false);
    } catch (...) {
        warn(QStringLiteral("[stop] handleStop threw: ") + exceptionText(std::current_exception()) +
             QStringLiteral("; proceeding fail-open"));
    }
    portProbe().resetObservation();
    m_client->resetTraffic();
    m_container->set(trafficsProvider, BoundedList<Traffic>(m_container->read(trafficsProvider).maximum()));
    m_container->set(totalTrafficProvider, Traffic{});
    m_container->set(runTimeProvider, std::optional<qint64>());
    requestIpRecheck();
    co_return confirmed ? StartResult::stopRequested : StartResult::stopUnconfirmed;
}

QCoro::Task<bool> AppController::handleStart()
{
    GlobalState &global = globalState();
    const std::optional<QDateTime> before = global.runStartedAt;
    if (!global.runStartedAt)
        global.runStartedAt = clock().localNow();
    std::optional<bool> answer;
    try {
        answer = co_await m_client->startListener();
    } catch (...) {
        global.runStartedAt = before;
        throw;
    }
    if (!answer || !*answer) {
        // Without a listener nothing runs, whatever the core was told.
        global.runStartedAt = before;
        warn(QStringLiteral("[start-gate] listener did not start (answer=") +
             (answer ? QStringLiteral("false") : QStringLiteral("none")) +
             QStringLiteral(") — no run ticker, start reports notReady"));
        co_return false;
    }
    AppController *self = this;
    armRunTicker(QList<TickTask>{[self](qint64) -> QCoro::Task<void> {
                                     self->updateRunTime();
                                     co_return;
                                 },
                                 [self](qint64 generation) { return self->sampleTraffic(generation); }});
    co_return true;
}

QCoro::Task<bool> AppController::handleStop()
{
    globalState().runStartedAt.reset();
    ++m_runGeneration;
    if (!co_await withTimeout(m_client->stopListener(), kStopListenerBoundMs))
        warn(QStringLiteral("[stop] stopListener 超过 800ms 未返回,继续发起原生停止"));
    m_runTicker.reset();
    co_return true;
}

void AppController::armRunTicker(std::optional<QList<TickTask>> tasks)
{
    const bool pending = (m_runTicker && m_runTicker->isActive()) || m_passRunning == m_runGeneration;
    if (pending)
        return;
    if (tasks)
        m_tickerTasks = std::move(*tasks);
    if (m_tickerTasks.isEmpty())
        return;
    runTickerPass(m_runGeneration);
}

QCoro::Task<void> AppController::runTickerPass(qint64 generation)
{
    m_passRunning = generation;
    const QList<TickTask> tasks = m_tickerTasks;
    const std::shared_ptr<bool> alive = m_alive;
    try {
        for (const TickTask &task : tasks) {
            if (generation != m_runGeneration)
                break;
            co_await task(generation);
            if (!*alive)
                co_return;
        }
    } catch (...) {
        if (!*alive)
            co_return;
        if (m_passRunning == generation)
            m_passRunning.reset();
        co_return;
    }
    if (m_passRunning == generation)
        m_passRunning.reset();
    if (generation != m_runGeneration)
        co_return;
    AppController *self = this;
    m_runTicker = clock().singleShot(kTickMs, [self, generation] {
        if (generation == self->m_runGeneration)
            self->armRunTicker(std::nullopt);
    });
}

void AppController::updateRunTime()
{
    const std::optional<QDateTime> &started = globalState().runStartedAt;
    if (!started) {
        m_container->set(runTimeProvider, std::optional<qint64>());
        return;
    }
    m_container->set(runTimeProvider, std::optional<qint64>(clock().nowMs() - started->toMSecsSinceEpoch()));
}

QCoro::Task<void> AppController::sampleTraffic(qint64 generation)
{
    const bool onlyProxy = m_container->read(appSettingProvider).onlyStatisticsProxy;
    const std::shared_ptr<bool> alive = m_alive;
    const Traffic sample = trafficOf(co_await m_client->getTraffic(onlyProxy));
    if (!*alive || generation != m_runGeneration)
        co_return;
    QList<Traffic> samples = m_container->read(trafficsProvider).items();
    samples.append(sample);
    m_container->set(trafficsProvider, BoundedList<Traffic>(kTrafficSamples, std::move(samples)));
    const Traffic total = trafficOf(co_await m_client->getTotalTraffic(onlyProxy));
    if (*alive && generation == m_runGeneration)
        m_container->set(totalTrafficProvider, total);
}

} // namespace bw
