/*
 * Keeps the answers to line prompts as one JSON object in the preferences and carries out a switch
 * the user has confirmed. The object holds two maps from line id to an end time and the time of
 * the last prompt; damaged content reads as absent, and the maps are pruned before they are
 * stored. switchToRecommendedLine loads this record, runs the change port and then the persist
 * port, and marks the record according to the outcome. The mark functions edit the caller's object
 * in place and save it whole.
 */
#include "failover/line_switch_service.h"

#include "failover/proxy_selection.h"
#include "failover/region_failover_manager.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "storage/db/app_database.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace bw {

namespace {

const QString kSaveFailed = QStringLiteral("prefs flush returned false");

// Drops exceptions, so a logging problem cannot break off a switch and leave m_switching set.
void logSwitch(const QString &event, std::initializer_list<std::pair<const char *, QString>> fields)
{
    try {
        QString line = QStringLiteral("[line-switch] ") + event;
        for (const auto &[key, value] : fields)
            line += u' ' + QLatin1String(key) + u'=' + value;
        appLog(line);
    } catch (...) {
    }
}

// The whole text must be a number in range: "12x", "1.5" and an empty string give no value.
std::optional<qint64> decimal(const QString &text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Returns a reference into state, or to a shared null when the key is absent. Do not keep it past
// a change to state.
const Json &member(const Json &state, const char *key)
{
    static const Json none;
    if (!state.is_object())
        return none;
    const auto it = state.find(key);
    return it == state.end() ? none : *it;
}

// Goes through the full map parser, so a lookup follows the same rules as a load: an id of 0 or
// less is not found.
std::optional<qint64> mapEntry(const Json &state, const char *key, qint64 lineId)
{
    const std::map<qint64, qint64> map = parseLineIdTimeMap(member(state, key));
    const auto it = map.find(lineId);
    return it == map.end() ? std::nullopt : std::optional<qint64>(it->second);
}

// Assigning by key throws on a JSON array or scalar, so the mark functions call this first.
void ensureObject(Json &state)
{
    if (!state.is_object())
        state = Json::object();
}

} // namespace

// Blank text, broken JSON, a non-object and a failed read all give an empty object, which means
// that no prompt is remembered and nothing is held back.
Json readLineRecommendationState()
{
    try {
        const std::optional<QString> text = preferences().getString(QString::fromLatin1(kLineRecommendationStateKey));
        if (!text || text->trimmed().isEmpty())
            return Json::object();
        // The last argument makes a syntax error come back as a discarded value instead of an
        // exception.
        Json parsed = Json::parse(text->toStdString(), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object())
            return Json::object();
        return parsed;
    } catch (...) {
        return Json::object();
    }
}

// Accepts integers, floats cut toward zero and decimal strings: 1.9 gives 1, -1.9 gives -1 and "
// 42 " gives 42. Booleans, null, arrays and objects give no value.
std::optional<qint64> readLooseInt(const Json &value)
{
    if (value.is_number_integer()) {
        // An unsigned value above the signed maximum would turn negative in the cast, so it is
        // refused.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return qint64(u);
        }
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // 2^63 itself is out of range; the bounds are exact in a double.
        if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        return qint64(d);
    }
    if (value.is_string())
        return decimal(fromStd(value.get<std::string>()).trimmed());
    return std::nullopt;
}

// Bad entries are dropped one by one and the rest is kept: {"7": "1000", "x": 5, "0": 9} becomes 7
// → 1000.
std::map<qint64, qint64> parseLineIdTimeMap(const Json &value)
{
    std::map<qint64, qint64> out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::optional<qint64> id = decimal(fromStd(it.key()).trimmed());
        const std::optional<qint64> ms = readLooseInt(it.value());
        if (id && *id > 0 && ms)
            out[*id] = *ms;
    }
    return out;
}

// With a cutoff, an end time equal to it is dropped too, in line with the nowMs < until tests.
// Without one, only the number of entries is limited.
Json pruneTimestampMap(const std::map<qint64, qint64> &map, std::optional<qint64> cutoffMs)
{
    std::vector<std::pair<qint64, qint64>> kept;
    for (const auto &[id, ms] : map) {
        if (!cutoffMs || ms > *cutoffMs)
            kept.emplace_back(id, ms);
    }
    // Latest first; equal times by line id, so the result is stable.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    // After the sort the tail holds the earliest end times, so those are the ones cut.
    if (kept.size() > std::size_t(kLineRecordEntriesKept))
        kept.resize(kLineRecordEntriesKept);
    Json out = Json::object();
    for (const auto &[id, ms] : kept)
        out[std::to_string(id)] = ms;
    return out;
}

// Removes expired entries in memory only; the stored text changes at the next save. Other keys,
// such as global_prompted_at, pass through as they were.
Json loadLineRecommendationState(qint64 nowMs)
{
    Json state = readLineRecommendationState();
    for (const char *key : {"line_dismiss_until", "switched_away_until"})
        state[key] = pruneTimestampMap(parseLineIdTimeMap(member(state, key)), nowMs);
    return state;
}

// A throw and a refused write both come back as false, so callers have one kind of failure to
// handle.
bool saveLineRecommendationState(const Json &state)
{
    try {
        return preferences().setString(QString::fromLatin1(kLineRecommendationStateKey), fromStd(state.dump()));
    } catch (...) {
        return false;
    }
}

// The global period is tested first, so a line under both holds reports global_24h. The second
// test concerns this line alone.
std::optional<QString> persistedSuppressionReason(const Json &state, qint64 lineId, qint64 nowMs)
{
    if (const std::optional<qint64> at = readLooseInt(member(state, "global_prompted_at"));
        at && nowMs - *at < kGlobalPromptQuietMs)
        return QStringLiteral("global_24h");
    if (const std::optional<qint64> until = mapEntry(state, "line_dismiss_until", lineId); until && nowMs < *until)
        return QStringLiteral("line_7d");
    return std::nullopt;
}

std::map<qint64, qint64> switchedAwayUntil(const Json &state)
{
    return parseLineIdTimeMap(member(state, "switched_away_until"));
}

// The end is exclusive: at the stored time itself the line no longer counts as switched away from.
bool isSwitchedAwayFrom(const Json &state, qint64 lineId, qint64 nowMs)
{
    const std::optional<qint64> until = mapEntry(state, "switched_away_until", lineId);
    return until && nowMs < *until;
}

// Declining one line also starts the global quiet period. When saving fails, state still carries
// the new values.
bool dismissLineFor7Days(Json &state, qint64 lineId, qint64 nowMs)
{
    ensureObject(state);
    std::map<qint64, qint64> map = parseLineIdTimeMap(member(state, "line_dismiss_until"));
    map[lineId] = nowMs + kLineDismissMs;
    state["line_dismiss_until"] = pruneTimestampMap(map);
    state["global_prompted_at"] = nowMs;
    return saveLineRecommendationState(state);
}

bool markSwitchedAway(Json &state, qint64 lineId, qint64 nowMs)
{
    ensureObject(state);
    // Ids of 0 or less would be thrown out at the next read, so they get no entry; the prompt time
    // is still stamped.
    if (lineId > 0) {
        std::map<qint64, qint64> map = parseLineIdTimeMap(member(state, "switched_away_until"));
        map[lineId] = nowMs + kSwitchedAwayMs;
        state["switched_away_until"] = pruneTimestampMap(map);
    }
    state["global_prompted_at"] = nowMs;
    return saveLineRecommendationState(state);
}

// Stamps the prompt time alone: the user did not leave the line, so it gets no switched-away
// entry.
bool markPromptedAfterFailedSwitch(Json &state, qint64 nowMs)
{
    ensureObject(state);
    state["global_prompted_at"] = nowMs;
    return saveLineRecommendationState(state);
}

// --- the switch -----------------------------------------------------------------

LineSwitchService::LineSwitchService(LineSwitchPorts ports) : m_ports(std::move(ports)) {}

QCoro::Task<LineSwitchResult> LineSwitchService::switchToRecommendedLine(QString group, qint64 fromLineId,
                                                                         qint64 toLineId, QString toProxy)
{
    // Set below before the first co_await, so a call that arrives during a wait is turned away
    // here. Both later exits clear the flag, and a new exit must do the same.
    if (m_switching) {
        globalState().showNotifier(QStringLiteral("正在切换线路，请稍后"));
        co_return LineSwitchResult{false, QStringLiteral("switch_in_progress")};
    }
    m_switching = true;
    const QString from = QString::number(fromLineId);
    const QString to = QString::number(toLineId);
    // Stays empty if loading throws; the failure path then has no record to mark and skips the
    // save.
    std::optional<Json> state;
    std::optional<QString> failure;
    try {
        state = loadLineRecommendationState(clock().nowMs());
        // A missing port throws, so it ends in the same failure handling as a refused switch.
        if (!m_ports.change || !m_ports.persist)
            throw std::runtime_error("no line switch is installed");
        // A non-empty reply is a refusal and becomes an exception; no reply counts as done.
        // persist comes after this, so a refused proxy is not written to the profile.
        const std::optional<QString> reply = co_await m_ports.change(group, toProxy);
        if (reply && !reply->isEmpty())
            throw std::runtime_error(reply->toStdString());
        (void)co_await m_ports.persist(group, toProxy);
    } catch (...) {
        failure = exceptionText(std::current_exception());
    }
    // The clock is read again because the switch may have taken a while, and the quiet periods run
    // from its end.
    const qint64 now = clock().nowMs();
    if (failure) {
        if (state && !markPromptedAfterFailedSwitch(*state, now))
            logSwitch(QStringLiteral("switch_failure_state_save_failed"),
                      {{"from_line_id", from}, {"to_line_id", to}, {"group", group}, {"error", kSaveFailed}});
        m_switching = false;
        globalState().showNotifier(QStringLiteral("切换失败，请稍后在线路页手动选择"));
        logSwitch(QStringLiteral("switch_failed"),
                  {{"from_line_id", from}, {"to_line_id", to}, {"group", group}, {"error", *failure}});
        co_return LineSwitchResult{false, failure};
    }
    // Without a failure the load has completed, so state is set. A failed save is only logged and
    // the result stays true, since the proxy has already changed.
    if (!markSwitchedAway(*state, fromLineId, now))
        logSwitch(QStringLiteral("switch_state_save_failed"),
                  {{"from_line_id", from}, {"to_line_id", to}, {"group", group}, {"error", kSaveFailed}});
    m_switching = false;
    globalState().showNotifier(QStringLiteral("已切换到建议线路，可在线路页随时改回"));
    logSwitch(QStringLiteral("switch_confirmed"), {{"from_line_id", from}, {"to_line_id", to}, {"group", group}});
    co_return LineSwitchResult{true, std::nullopt};
}

namespace {

// Both lambdas look up the manager when they run and capture nothing, so they follow a replaced
// manager and their coroutines depend on no captured data.
LineSwitchPorts managerPorts()
{
    LineSwitchPorts ports;
    ports.change = [](QString group, QString proxy) -> QCoro::Task<std::optional<QString>> {
        // Without a manager the change throws and the switch fails, while persist merely answers
        // false.
        RegionFailoverManager *manager = installedRegionFailoverManager().current();
        if (!manager)
            throw std::runtime_error("no failover manager is installed");
        co_return co_await changeProxyWithReply(manager->container(), manager->client(), std::move(group),
                                                std::move(proxy));
    };
    ports.persist = [](QString group, QString proxy) -> QCoro::Task<bool> {
        RegionFailoverManager *manager = installedRegionFailoverManager().current();
        if (!manager)
            co_return false;
        co_return co_await persistProfileSelection(manager->container(), appDatabase(), std::move(group),
                                                   std::move(proxy));
    };
    return ports;
}

} // namespace

LineSwitchService &lineSwitchService()
{
    // Built at the first call, not at program start, and shared by later callers.
    static LineSwitchService service(managerPorts());
    return service;
}

} // namespace bw
