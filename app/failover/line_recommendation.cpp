/*
 * Offers the user another line when the current one keeps failing: the quickest recently tested
 * member of the same group, or else the way to the proxies page. A submitted prompt becomes the
 * one pending request, and processPendingPrompt takes it past the proxy, account, foreground,
 * quiet and dismissal checks before it shows the dialog and acts on the answer. m_busy admits one
 * run at a time, while m_generation tells a run that its dialog was withdrawn and its answer no
 * longer counts. Prompts are accepted only between start and stop, and the ports have to be set
 * before the start. The hooks at the end connect the failover manager to the one shared service.
 */
#include "failover/line_recommendation.h"

#include "config/subscription_revision_coordinator.h"
#include "failover/current_proxy_latency_monitor.h"
#include "failover/delay_auto_manager.h"
#include "failover/line_switch_service.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_dialogs.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "platform/app_lifecycle.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/state/provider_container.h"

#include <algorithm>
#include <vector>

namespace bw {

namespace {

// Builds one line such as "[line-recommendation] prompt_dismissed line_id=7". Exceptions end here,
// so a failed log write cannot interrupt the prompt flow that called it.
void logEvent(const QString &event, std::initializer_list<std::pair<const char *, QString>> fields)
{
    try {
        QString line = QStringLiteral("[line-recommendation] ") + event;
        for (const auto &[key, value] : fields)
            line += u' ' + QLatin1String(key) + u'=' + value;
        appLog(line);
    } catch (...) {
    }
}

QString num(qint64 n) { return QString::number(n); }

// Gives "none" both for an absent reason and for a value outside the listed cases, so the log
// field always has a text.
QString reasonText(const std::optional<AccountUnavailableReason> &reason)
{
    if (!reason)
        return QStringLiteral("none");
    switch (*reason) {
    case AccountUnavailableReason::disabled:
        return QStringLiteral("disabled");
    case AccountUnavailableReason::expired:
        return QStringLiteral("expired");
    case AccountUnavailableReason::suspended:
        return QStringLiteral("suspended");
    case AccountUnavailableReason::trafficExhausted:
        return QStringLiteral("trafficExhausted");
    }
    return QStringLiteral("none");
}

} // namespace

// The primaryAction words must match those showDialog compares the answer with. A word it doesn't
// know is read as a dialog closed without an answer, which mutes the line only until the service
// stops.
LinePromptTexts linePromptTexts(const std::optional<QString> &candidateName)
{
    LinePromptTexts texts;
    texts.title = QStringLiteral("当前网络环境连接异常");
    texts.dismissText = QStringLiteral("暂不提醒");
    if (candidateName) {
        texts.body = QStringLiteral("当前网络到这条线路多次连接异常，建议切换到：\n\n") + *candidateName +
                     QStringLiteral("\n\n你可以在线路页随时改回原线路。");
        texts.primaryText = QStringLiteral("自动换一条");
        texts.primaryAction = QStringLiteral("confirmSwitch");
    } else {
        texts.body = QStringLiteral("当前网络到这条线路多次连接异常。\n\n建议稍后重试，或在线路页手动选择其他线路。你可以随时改回原线路。");
        texts.primaryText = QStringLiteral("去线路页");
        texts.primaryAction = QStringLiteral("openLineList");
    }
    return texts;
}

// Each port reads its source when it is called, so a check sees the state of that moment. The
// lambdas keep a plain pointer to the container, which therefore has to outlive the ports.
LineRecommendationPorts appLineRecommendationPorts(ProviderContainer &container)
{
    LineRecommendationPorts ports;
    ProviderContainer *c = &container;
    ports.proxyRunning = [c] { return c->read(isStartProvider); };
    ports.accountGate = [] { return accountGateForProbe(); };
    ports.groups = [c] { return c->read(groupsProvider); };
    ports.delays = [c] { return c->read(delayDataSourceProvider); };
    ports.groupTestUrl = [c](const QString &group) { return c->read(realTestUrlProvider(group)); };
    ports.recentDelaySuccess = [](const QString &url, const QString &proxy) {
        return delayAutoManager().hasRecentDelaySuccess(url, proxy);
    };
    ports.hasDialogContext = [] { return globalState().hasNavigatorContext(); };
    ports.openProxiesPage = [c] { c->set(currentPageLabelProvider, PageLabel::proxies); };
    return ports;
}

LineRecommendationService::LineRecommendationService(QObject *parent) : QObject(parent) {}

// The flag is cleared first because a run waiting on a dialog or a switch may resume after this
// object is gone. The run holds its own reference to the flag and leaves before touching a member.
LineRecommendationService::~LineRecommendationService()
{
    *m_alive = false;
    QObject::disconnect(m_lifecycleConnection);
    QObject::disconnect(m_returnConnection);
    // This listener is no Qt connection and captures the service, so it has to be removed by hand.
    // A negative id means that none is registered, while 0 counts as a real one.
    if (m_accountListener >= 0)
        subscriptionRevisionCoordinator().heartbeatAccountStatus().unlisten(m_accountListener);
}

// An unset port counts as a stopped proxy, so a service without ports drops its prompts.
bool LineRecommendationService::proxyRunning() const { return m_ports.proxyRunning && m_ports.proxyRunning(); }

// The gate is filled in on failure too, because callers pass it on to suppressForAccount for the
// logged reason.
bool LineRecommendationService::gateOk(AccountGate &gate) const
{
    gate = m_ports.accountGate ? m_ports.accountGate() : AccountGate{};
    return gate.ok;
}

void LineRecommendationService::raiseLinePrompt(RegionFailoverManager &manager, const QString &group,
                                                const QString &reason, const FailoverGroupStatePtr &state,
                                                const std::optional<QString> &excludedProxy)
{
    // Nothing thrown while the request is built or submitted reaches the failover manager.
    try {
        if (!state)
            return;
        const std::optional<qint64> since = manager.runningSinceMs();
        // Failures shortly after a start are recorded as a manager event and the prompt is
        // dropped, not postponed. Without a known start time this quiet doesn't apply.
        if (since && clock().nowMs() - *since < kPostStartQuietMs) {
            Json fields = Json::object();
            fields["line_id"] = state->lineId;
            fields["reason"] = toStd(reason);
            manager.recordFailoverEvent(QStringLiteral("severe_suppressed_post_start_quiet"), fields);
            return;
        }
        LinePromptRequest request;
        request.reason = reason;
        request.group = group;
        request.lineId = state->lineId;
        request.homeProxy = state->originalProxy;
        if (!state->currentTarget.isEmpty())
            request.currentTarget = state->currentTarget;
        if (excludedProxy && !excludedProxy->isEmpty())
            request.excludedProxy = excludedProxy;
        // The request takes its own copy of the line ids, so the candidate is chosen from the map
        // as it was when the failure was raised, even if the manager's map changes during a quiet.
        const LineIdMap &ids = manager.lineMaps().lineIdMap();
        for (auto it = ids.begin(); it != ids.end(); ++it)
            request.lineIdOf.insert(it.key(), it.value());
        submitLinePrompt(request);
    } catch (...) {
    }
}

// A stopped proxy or an unavailable account rejects the request here. An accepted one replaces
// whatever request was pending, so there is no queue.
void LineRecommendationService::submitLinePrompt(const LinePromptRequest &request)
{
    if (!m_started)
        return;
    if (!proxyRunning()) {
        logEvent(QStringLiteral("suppressed_vpn_not_started"),
                 {{"reason", request.reason}, {"line_id", num(request.lineId)}});
        return;
    }
    AccountGate gate;
    if (!gateOk(gate)) {
        suppressForAccount(gate);
        return;
    }
    m_pending = request;
    runPending();
}

// Dropping the task doesn't cancel it: a QCoro task starts at once and runs on after its handle is
// gone. This is why a run has to check the alive flag after each wait.
void LineRecommendationService::runPending() { QCoro::Task<> running = processPendingPrompt(); }

QCoro::Task<> LineRecommendationService::processPendingPrompt()
{
    AccountGate gate;
    // A second call never opens a second dialog. It still checks the account, so that an open
    // dialog is withdrawn once the account becomes unavailable.
    if (m_busy) {
        if (!gateOk(gate))
            suppressForAccount(gate);
        co_return;
    }
    if (!m_pending)
        co_return;
    // The proxy may have stopped since the request was submitted, for instance during a quiet, and
    // a retry must not prompt for it then.
    if (!proxyRunning()) {
        logEvent(QStringLiteral("pending_dropped_vpn_not_started"), {{"line_id", num(m_pending->lineId)}});
        m_pending.reset();
        co_return;
    }
    if (!gateOk(gate)) {
        suppressForAccount(gate);
        co_return;
    }
    // The request stays pending while the window is away. onAppLifecycleChanged calls runPending
    // when it comes back.
    if (!isAppForeground())
        co_return;
    const qint64 now = clock().nowMs();
    // The request is kept and a timer calls this method again when the quiet ends. At exactly that
    // instant the comparison is false and the run goes on.
    if (m_quietUntilMs && *m_quietUntilMs > now) {
        schedulePromptRetry(*m_quietUntilMs);
        // Whole seconds still to wait, the current one counted as begun: a
        // quiet entered in this very instant (a resume) shows 89, not 90.
        logEvent(QStringLiteral("prompt_delayed_network_quiet"),
                 {{"line_id", num(m_pending->lineId)}, {"retry_in_sec", num((*m_quietUntilMs - now - 1) / 1000)}});
        co_return;
    }
    m_busy = true;
    // The run remembers its own number. clearActivePrompt raises the counter, so a mismatch later
    // means that this run's dialog was withdrawn.
    const qint64 generation = ++m_generation;
    // A copy is needed because m_pending can be cleared while the dialog is open.
    const LinePromptRequest request = *m_pending;
    const std::shared_ptr<bool> alive = m_alive;
    try {
        Json state = loadLineRecommendationState(now);
        if (m_generation != generation || m_pending != request) {
            m_busy = false;
            if (m_generation == generation)
                m_dialogId = 0;
            co_return;
        }
        // A dismissed line uses up its request; it isn't tried again when the dismissal ends.
        if (const std::optional<QString> reason = promptSuppressionReason(state, request.lineId, now)) {
            m_pending.reset();
            logEvent(QStringLiteral("prompt_suppressed_cooldown"),
                     {{"line_id", num(request.lineId)}, {"reason", *reason}});
            m_busy = false;
            co_return;
        }
        // The candidate is picked once, before the dialog opens, and the same one is used on
        // confirmation, so the switch goes to the line the text named.
        const std::optional<LineRecommendationCandidate> candidate = pickRecommendedLine(request, now);
        const std::optional<RecommendationAction> action =
            co_await showDialog(candidate ? std::optional<QString>(candidate->proxyName) : std::nullopt);
        // This check has to come before any member is read, since the service may have been
        // destroyed while the dialog was open.
        if (!*alive)
            co_return;
        // A superseded run skips the whole answer and only releases m_busy below. The "dismiss"
        // sent by clearActivePrompt is thus not stored as the user's own refusal.
        if (m_generation == generation) {
            m_dialogId = 0;
            const qint64 answeredAt = clock().nowMs();
            // The dialog may have stayed open for a long time, so the state is read again and the
            // dismissal starts from the stored data and time of the answer.
            state = loadLineRecommendationState(answeredAt);
            if (action == RecommendationAction::confirmSwitch && candidate) {
                LineSwitchService &switcher = m_switch ? *m_switch : lineSwitchService();
                (void)co_await switcher.switchToRecommendedLine(request.group, request.lineId, candidate->lineId,
                                                                candidate->proxyName);
                // The switch is a second wait, so the service may be gone again.
                if (!*alive)
                    co_return;
                // The request is finished whatever the switch returned; its result isn't used
                // here.
                m_pending.reset();
            } else if (action == RecommendationAction::openLineList) {
                (void)dismissLineFor7Days(state, request.lineId, answeredAt);
                // Going to the list has already counted as a 7-day dismissal of the failing line,
                // the same as an explicit refusal.
                if (m_ports.openProxiesPage)
                    m_ports.openProxiesPage();
                m_pending.reset();
                logEvent(QStringLiteral("manual_line_list_suggested"), {{"line_id", num(request.lineId)}});
            } else if (action == RecommendationAction::dismiss) {
                (void)dismissLineFor7Days(state, request.lineId, answeredAt);
                m_pending.reset();
                logEvent(QStringLiteral("prompt_dismissed"), {{"line_id", num(request.lineId)}});
            } else {
                // Closing the dialog without choosing is the milder refusal: it is held in memory
                // until stopLineRecommendation and never written to the stored state. A
                // confirmation without a candidate would end here too.
                m_dismissedUntilStop.insert(request.lineId);
                m_pending.reset();
                logEvent(QStringLiteral("prompt_dismissed_session_only"), {{"line_id", num(request.lineId)}});
            }
        }
    } catch (...) {
        if (!*alive)
            co_return;
        // A request not yet cleared when the exception came stays pending, so a later run can try
        // it again.
        logEvent(QStringLiteral("prompt_error"), {{"error", exceptionText(std::current_exception())}});
    }
    // Superseded runs release this as well, otherwise no later prompt could get past the busy
    // check.
    m_busy = false;
    if (m_generation == generation)
        m_dialogId = 0;
}

// Turns the dialog's text answer into an action. No value and an unknown text both give nullopt,
// which the caller treats as closed without a choice.
QCoro::Task<std::optional<RecommendationAction>>
LineRecommendationService::showDialog(std::optional<QString> candidateName)
{
    const LinePromptTexts texts = linePromptTexts(candidateName);
    QVariantMap properties;
    properties.insert(QStringLiteral("titleText"), texts.title);
    properties.insert(QStringLiteral("bodyText"), texts.body);
    properties.insert(QStringLiteral("dismissText"), texts.dismissText);
    properties.insert(QStringLiteral("primaryText"), texts.primaryText);
    properties.insert(QStringLiteral("primaryAction"), texts.primaryAction);
    // The callback settles its copy and the coroutine waits on this one. The answer may arrive
    // before showClosableAppDialog returns, and the wait below then finds it already settled.
    OneShot<std::optional<QVariant>> answer;
    const int id = showClosableAppDialog(QString::fromLatin1(kLineRecommendationDialog), properties,
                                               [answer](std::optional<QVariant> result) mutable {
                                                   answer.complete(std::move(result));
                                               });
    // An answer given at once (no host) leaves nothing on screen to close.
    if (!answer.isSettled())
        m_dialogId = id;
    const std::optional<QVariant> result = co_await answer;
    if (!result)
        co_return std::nullopt;
    const QString text = result->toString();
    if (text == QLatin1String("confirmSwitch"))
        co_return RecommendationAction::confirmSwitch;
    if (text == QLatin1String("openLineList"))
        co_return RecommendationAction::openLineList;
    if (text == QLatin1String("dismiss"))
        co_return RecommendationAction::dismiss;
    co_return std::nullopt;
}

// The session's own dismissals are asked first, then the stored ones. The returned text is used
// only as the logged reason.
std::optional<QString> LineRecommendationService::promptSuppressionReason(const Json &state, qint64 lineId,
                                                                          qint64 nowMs) const
{
    if (m_dismissedUntilStop.contains(lineId))
        return QStringLiteral("session_dismissed");
    return persistedSuppressionReason(state, lineId, nowMs);
}

// Being resumed isn't enough: without a dialog context there is nowhere to show the prompt, so the
// request waits.
bool LineRecommendationService::isAppForeground() const
{
    const AppLifecycleState state = m_lifecycle.value_or(appLifecycle().state());
    return state == AppLifecycleState::resumed && m_ports.hasDialogContext && m_ports.hasDialogContext();
}

// Returns nothing when the group no longer exists or no member qualifies; the dialog then offers
// the proxies page instead of a switch.
std::optional<LineRecommendationCandidate> LineRecommendationService::pickRecommendedLine(
    const LinePromptRequest &request, qint64 nowMs)
{
    const QList<Group> groups = m_ports.groups ? m_ports.groups() : QList<Group>();
    const auto group =
        std::find_if(groups.cbegin(), groups.cend(), [&](const Group &g) { return g.name == request.group; });
    if (group == groups.cend())
        return std::nullopt;
    const Json state = loadLineRecommendationState(nowMs);
    const DelayMap delays = m_ports.delays ? m_ports.delays() : DelayMap();
    const QString ownUrl = m_ports.groupTestUrl ? m_ports.groupTestUrl(request.group) : QString();
    const auto recent = [&](const QString &url, const QString &proxy) {
        return m_ports.recentDelaySuccess && m_ports.recentDelaySuccess(url, proxy);
    };
    // The group's own test URL has priority even over a lower figure from another URL. With a
    // recent 120 there and a recent 40 elsewhere the result is 120; if the 120 is no longer
    // recent, it is 40.
    const auto delayOf = [&](const QString &name) -> std::optional<qint64> {
        if (delays.isEmpty())
            return std::nullopt;
        if (!ownUrl.isEmpty()) {
            const std::optional<qint64> own = delays.value(ownUrl).value(name);
            if (own && *own > 0 && recent(ownUrl, name))
                return own;
        }
        // The own URL is visited again here, but it can't win: a usable recent value for it would
        // have been returned above.
        std::optional<qint64> best;
        for (auto it = delays.cbegin(); it != delays.cend(); ++it) {
            const std::optional<qint64> d = it.value().value(name);
            if (d && *d >= 1 && recent(it.key(), name) && (!best || *d < *best))
                best = d;
        }
        return best;
    };
    std::vector<LineRecommendationCandidate> kept;
    for (const Proxy &member : group->all) {
        const QString &name = member.name;
        // Members without a line id can't be recommended, since the switch and the stored state
        // work by line id.
        const auto id = request.lineIdOf.constFind(name);
        if (id == request.lineIdOf.cend())
            continue;
        // Rules out the failing line's home proxy, the proxy now in use and the one the caller
        // excluded. An unset excludedProxy equals no name.
        if (name.isEmpty() || name == request.homeProxy || name == request.currentTarget ||
            name == request.excludedProxy)
            continue;
        if (isCandidateDead(name, nowMs) || isSwitchedAwayFrom(state, *id, nowMs))
            continue;
        const std::optional<qint64> delay = delayOf(name);
        if (!delay || *delay < 1)
            continue;
        kept.push_back({name, *id, *delay});
    }
    if (kept.empty())
        return std::nullopt;
    // Equal delays are decided by name, so the pick doesn't depend on the order within the group:
    // from B at 80, A at 80 and C at 95 it is A.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) {
        return a.delayMs != b.delayMs ? a.delayMs < b.delayMs : a.proxyName < b.proxyName;
    });
    return kept.front();
}

// The age is checked here as well, so an expired entry stops counting even before it is pruned. At
// exactly kDeadCandidateMs the candidate is usable again, which agrees with the limit in
// pruneDeadCandidates.
bool LineRecommendationService::isCandidateDead(const QString &proxyName, qint64 nowMs) const
{
    const auto it = m_deadCandidates.constFind(proxyName);
    return it != m_deadCandidates.cend() && nowMs - *it < kDeadCandidateMs;
}

// Caching a name again restarts its period. The entry is kept by proxy name; the line id serves
// only the log.
void LineRecommendationService::cacheDeadCandidate(qint64 lineId, const QString &proxyName)
{
    if (proxyName.isEmpty())
        return;
    m_deadCandidates.insert(proxyName, clock().nowMs());
    pruneDeadCandidates();
    logEvent(QStringLiteral("candidate_dead_cached"), {{"line_id", num(lineId)}, {"proxy", proxyName}});
}

// Expired entries go first, and only if too many remain are the oldest dropped. This bounds the
// table however many candidates fail.
void LineRecommendationService::pruneDeadCandidates()
{
    const qint64 now = clock().nowMs();
    m_deadCandidates.removeIf([now](const auto &entry) { return now - entry.value() >= kDeadCandidateMs; });
    if (m_deadCandidates.size() <= kDeadCandidatesKept)
        return;
    std::vector<std::pair<qint64, QString>> byTime;
    for (auto it = m_deadCandidates.cbegin(); it != m_deadCandidates.cend(); ++it)
        byTime.emplace_back(it.value(), it.key());
    // Newest first, with names deciding equal times, because the iteration order of a hash isn't
    // fixed and would otherwise decide which entries survive.
    std::sort(byTime.begin(), byTime.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    m_deadCandidates.clear();
    // The index stays in range because this point is reached only with more than
    // kDeadCandidatesKept entries.
    for (int i = 0; i < kDeadCandidatesKept; ++i)
        m_deadCandidates.insert(byTime[std::size_t(i)].second, byTime[std::size_t(i)].first);
}

// Ends the prompt for good, unlike a network quiet: the request and its retry go together with any
// open dialog, so nothing reappears when the account recovers until a new failure is raised.
void LineRecommendationService::suppressForAccount(const AccountGate &gate)
{
    m_pending.reset();
    m_retryTimer.reset();
    clearActivePrompt();
    logEvent(QStringLiteral("suppressed_account_unavailable"), {{"reason", reasonText(gate.reason)}});
}

void LineRecommendationService::clearActivePrompt()
{
    // The generation moves first: closing answers the dialog at once, and
    // that answer must find its run already superseded.
    const int id = std::exchange(m_dialogId, 0);
    ++m_generation;
    // The id was taken out of m_dialogId above, so a nested or repeated call finds 0 and doesn't
    // close the dialog twice.
    if (id != 0)
        closeAppDialog(id, QStringLiteral("dismiss"));
}

// Holds one retry at a time, a new one replacing the old. A time already past gives a wait of 0:
// for 5000 asked at 5200 the difference of -200 is raised to 0.
void LineRecommendationService::schedulePromptRetry(qint64 atMs)
{
    m_retryTimer.reset();
    const qint64 wait = std::max<qint64>(0, atMs - clock().nowMs());
    m_retryTimer = clock().singleShot(wait, [this] { runPending(); });
}

void LineRecommendationService::enterNetworkQuiet(const QString &reason)
{
    const qint64 until = clock().nowMs() + kNetworkQuietMs;
    // The end of the quiet is only ever moved later, so a clock that was set back can't shorten
    // it.
    if (!m_quietUntilMs || *m_quietUntilMs < until)
        m_quietUntilMs = until;
    // The dialog is withdrawn but m_pending is kept, so the retry can show the prompt again.
    // Should m_quietUntilMs lie beyond this retry, the run finds the quiet still active and
    // schedules itself anew.
    if (m_busy) {
        clearActivePrompt();
        schedulePromptRetry(until);
    }
    logEvent(QStringLiteral("network_quiet"), {{"reason", reason}});
}

void LineRecommendationService::onAppLifecycleChanged(AppLifecycleState state)
{
    m_lifecycle = state;
    if (state != AppLifecycleState::resumed)
        return;
    // The quiet has to begin before runPending. A request left waiting in the background then gets
    // its retry timer; in the other order the prompt could open at once, while the network is
    // still coming back.
    enterNetworkQuiet(QStringLiteral("app_resumed"));
    runPending();
}

// Withdraws a prompt the user has already answered by choosing a proxy in the same group. Changes
// made while the switch service is at work are ignored, as they may be the prompt's own switch.
void LineRecommendationService::dismissPromptOnManualChange(const QString &group, const QString &proxyName)
{
    if ((m_switch ? *m_switch : lineSwitchService()).switching())
        return;
    if (!m_pending || m_pending->group != group)
        return;
    // Read before the reset because the log line below still needs it.
    const qint64 lineId = m_pending->lineId;
    m_pending.reset();
    m_retryTimer.reset();
    clearActivePrompt();
    logEvent(QStringLiteral("dismissed_by_manual_change"),
             {{"group", group}, {"proxy", proxyName}, {"line_id", num(lineId)}});
}

void LineRecommendationService::startLineRecommendation()
{
    // A second start would connect the signals and the account listener twice.
    if (m_started)
        return;
    m_started = true;
    AppLifecycle &lifecycle = appLifecycle();
    // The signal reports only changes, so the present state has to be read once at the start.
    m_lifecycle = lifecycle.state();
    // Every state is recorded; only a resume (the window back from the tray
    // or from being minimised) restarts the quiet, not a focus return.
    m_lifecycleConnection = QObject::connect(&lifecycle, &AppLifecycle::stateChanged, this,
                                             [this](AppLifecycleState state) { m_lifecycle = state; });
    m_returnConnection = QObject::connect(&lifecycle, &AppLifecycle::cameBack, this,
                                          [this] { onAppLifecycleChanged(AppLifecycleState::resumed); });
    // Closes an open prompt or drops a waiting one as soon as the account status shows it
    // unavailable, without waiting for the next retry.
    m_accountListener = subscriptionRevisionCoordinator().heartbeatAccountStatus().listen([this](const QString &) {
        if (!m_started)
            return;
        AccountGate gate;
        if (!gateOk(gate))
            suppressForAccount(gate);
    });
}

// Undoes the start and forgets the session's dismissals and dead candidates. Stored dismissals are
// not touched and still apply after the next start.
void LineRecommendationService::stopLineRecommendation()
{
    m_started = false;
    m_retryTimer.reset();
    m_pending.reset();
    m_deadCandidates.clear();
    m_dismissedUntilStop.clear();
    // A run still waiting on its dialog is superseded here, so its answer has no effect after the
    // stop.
    clearActivePrompt();
    QObject::disconnect(m_lifecycleConnection);
    m_lifecycleConnection = {};
    QObject::disconnect(m_returnConnection);
    m_returnConnection = {};
    if (m_accountListener >= 0) {
        subscriptionRevisionCoordinator().heartbeatAccountStatus().unlisten(m_accountListener);
        m_accountListener = -1;
    }
}

// Created on first use and never deleted, so callers may still reach it while static objects are
// being destroyed.
LineRecommendationService &lineRecommendation()
{
    static LineRecommendationService *service = new LineRecommendationService();
    return *service;
}

// --- the manager's hooks ------------------------------------------------------------

struct AppRegionFailoverHooks::Watcher
{
    // Reported network changes go straight to the shared service, whose quiet also holds back
    // requests that arrive later.
    NetworkChangeWatcher watcher{[](const QString &reason) { lineRecommendation().enterNetworkQuiet(reason); }};
};

AppRegionFailoverHooks::AppRegionFailoverHooks() : m_watcher(std::make_unique<Watcher>()) {}

// Defined here because the unique_ptr needs the complete Watcher type to delete it.
AppRegionFailoverHooks::~AppRegionFailoverHooks() = default;

void AppRegionFailoverHooks::raiseLinePrompt(RegionFailoverManager &manager, const QString &group,
                                             const QString &reason, const FailoverGroupStatePtr &state,
                                             const QString &excludeProxy)
{
    // An empty name stands for no exclusion and is passed on as nullopt.
    lineRecommendation().raiseLinePrompt(manager, group, reason, state,
                                         excludeProxy.isEmpty() ? std::nullopt : std::optional<QString>(excludeProxy));
}

void AppRegionFailoverHooks::cacheDeadCandidate(RegionFailoverManager &, qint64 lineId, const QString &proxy)
{
    lineRecommendation().cacheDeadCandidate(lineId, proxy);
}

// The ports are set before the start, so the account listener registered there already has a gate
// to ask. Each start takes them from the given manager's container.
void AppRegionFailoverHooks::startRecommendation(RegionFailoverManager &manager)
{
    LineRecommendationService &service = lineRecommendation();
    service.setPorts(appLineRecommendationPorts(manager.container()));
    service.startLineRecommendation();
}

void AppRegionFailoverHooks::resetRecommendation(RegionFailoverManager &)
{
    lineRecommendation().stopLineRecommendation();
}

void AppRegionFailoverHooks::subscribeNetworkChanges(RegionFailoverManager &manager)
{
    m_watcher->watcher.subscribe(manager);
}

void AppRegionFailoverHooks::cancelNetworkSubscription(RegionFailoverManager &)
{
    m_watcher->watcher.cancel();
}

} // namespace bw
