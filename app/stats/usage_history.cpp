/*
 * Writes the usage history as compact JSON, reads it back, and sheds detail in steps when asked
 * to. Records are mostly arrays whose meaning lies in the position, so each writer and its reader
 * must change together. Reading is strict at the top, where a wrong version or account rejects
 * everything, and lenient below: a damaged entry is skipped and a missing field gets a default.
 * capRemotes is the shared way to shorten an hour's remotes while their bytes move to the
 * overflow.
 */
#include "stats/usage_history.h"

#include <algorithm>

namespace bw {

namespace {

Json pairJson(const UpDownBytes &pair)
{
    return Json::array({pair.up, pair.down});
}

int flag(bool value)
{
    return value ? 1 : 0;
}

// Accepts the integer 1 only; a JSON true, a 2 or a text reads as false.
bool isOne(const Json &value)
{
    const auto n = jsonInteger(value);
    return n && *n == 1;
}

std::string text(const QString &s)
{
    return s.toStdString();
}

Json curveJson(const HourlyCurve &curve)
{
    Json out = Json::array();
    for (qint64 v : curve)
        out.push_back(v);
    return out;
}

// Up comes first, as in pairJson. If either number is unusable both become zero, so half a pair is
// not taken over; further elements are ignored.
UpDownBytes readPair(const Json &obj, const char *key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_array() || it->size() < 2)
        return {};
    const auto up = jsonInteger((*it)[0]);
    const auto down = jsonInteger((*it)[1]);
    if (!up || !down)
        return {};
    return {*up, *down};
}

// A missing field and one that is not a usable integer give the same empty result, so callers need
// a single fallback.
std::optional<qint64> readIntField(const Json &obj, const char *key)
{
    const auto it = obj.find(key);
    return it == obj.end() ? std::nullopt : jsonInteger(*it);
}

// Checks from up to, but not including, to. The caller must have tested the array's size first,
// and the same goes for allStrings.
bool allIntegers(const Json &array, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (!jsonInteger(array[i]))
            return false;
    return true;
}

bool allStrings(const Json &array, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (!array[i].is_string())
            return false;
    return true;
}

// Only for values already known to be strings; get throws on another type.
QString qtext(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// All or nothing: a curve with 23 values or one bad value is refused, because a shifted or partial
// curve would put bytes in the wrong hour.
std::optional<HourlyCurve> readCurve(const Json &value)
{
    if (!value.is_array() || value.size() != 24)
        return std::nullopt;
    HourlyCurve curve{};
    for (size_t i = 0; i < 24; ++i) {
        const auto n = jsonInteger(value[i]);
        if (!n)
            return std::nullopt;
        curve[i] = *n;
    }
    return curve;
}

// The map key of a remote is not written, since parseHour can rebuild it from the four texts.
Json hourToJson(const HourBucket &hour)
{
    Json remotes = Json::array();
    for (const auto &[key, r] : hour.remotes)
        remotes.push_back(
            Json::array({text(r.process), text(r.host), text(r.outbound), text(r.rule), r.up, r.down, r.count}));
    Json processes = Json::array();
    for (const auto &[name, p] : hour.processes)
        processes.push_back(Json::array({text(p.process), p.proxy.up, p.proxy.down, p.direct.up, p.direct.down,
                                         p.other.up, p.other.down, p.count}));
    Json out = Json::object();
    out["h"] = hour.hour;
    out["c"] = flag(hour.compacted);
    out["r"] = std::move(remotes);
    out["p"] = std::move(processes);
    out["o"] = Json::array({hour.overflow.up, hour.overflow.down, hour.overflowCount});
    out["d"] = pairJson(hour.direct);
    out["u"] = pairJson(hour.other);
    out["m"] = Json::array(
        {hour.ipcUnavailableSeconds, hour.typeUnknownBytes, hour.typeUnknownCount, flag(hour.truncated)});
    return out;
}

// Only the hour number is required; without it the bucket could not be placed in time.
std::optional<HourBucket> parseHour(const Json &obj)
{
    if (!obj.is_object())
        return std::nullopt;
    const auto h = readIntField(obj, "h");
    if (!h)
        return std::nullopt;
    HourBucket hour;
    hour.hour = *h;
    if (const auto it = obj.find("c"); it != obj.end())
        hour.compacted = isOne(*it);
    if (const auto it = obj.find("r"); it != obj.end() && it->is_array()) {
        for (const Json &e : *it) {
            // The size test comes first because the checks after it index into the array: four
            // texts at 0 to 3, three numbers at 4 to 6. A bad entry is dropped and the rest of the
            // hour is kept.
            if (!e.is_array() || e.size() < 7 || !allStrings(e, 0, 4) || !allIntegers(e, 4, 7))
                continue;
            RemoteUsage r{qtext(e[0]), qtext(e[1]), qtext(e[2]), qtext(e[3]), *jsonInteger(e[4]), *jsonInteger(e[5]),
                          *jsonInteger(e[6])};
            hour.remotes.insert(remoteKey(r.process, r.host, r.outbound, r.rule), std::move(r));
        }
    }
    if (const auto it = obj.find("p"); it != obj.end() && it->is_array()) {
        for (const Json &e : *it) {
            if (!e.is_array() || e.size() < 8 || !e[0].is_string() || !allIntegers(e, 1, 8))
                continue;
            HourProcessUsage p;
            p.process = qtext(e[0]);
            p.proxy = {*jsonInteger(e[1]), *jsonInteger(e[2])};
            p.direct = {*jsonInteger(e[3]), *jsonInteger(e[4])};
            p.other = {*jsonInteger(e[5]), *jsonInteger(e[6])};
            p.count = *jsonInteger(e[7]);
            hour.processes.insert(p.process, p);
        }
    }
    if (const auto it = obj.find("o"); it != obj.end() && it->is_array() && it->size() >= 3 && allIntegers(*it, 0, 3)) {
        hour.overflow = {*jsonInteger((*it)[0]), *jsonInteger((*it)[1])};
        hour.overflowCount = *jsonInteger((*it)[2]);
    }
    hour.direct = readPair(obj, "d");
    hour.other = readPair(obj, "u");
    // The three numbers are taken together or not at all. The flag at index 3 is not part of that
    // test, and with another type it just reads as false.
    if (const auto it = obj.find("m"); it != obj.end() && it->is_array() && it->size() >= 4 && allIntegers(*it, 0, 3)) {
        hour.ipcUnavailableSeconds = *jsonInteger((*it)[0]);
        hour.typeUnknownBytes = *jsonInteger((*it)[1]);
        hour.typeUnknownCount = *jsonInteger((*it)[2]);
        hour.truncated = isOne((*it)[3]);
    }
    return hour;
}

std::optional<ProcessUsage> parseProcess(const Json &obj)
{
    if (!obj.is_object())
        return std::nullopt;
    const auto name = obj.find("p");
    if (name == obj.end() || !name->is_string())
        return std::nullopt;
    ProcessUsage p;
    p.process = qtext(*name);
    p.proxy = readPair(obj, "x");
    p.direct = readPair(obj, "d");
    p.other = readPair(obj, "u");
    p.count = readIntField(obj, "n").value_or(0);
    // Hours of day run from 0 to 23, so -1 can mark a process without a peak.
    p.peakHour = readIntField(obj, "ph").value_or(-1);
    p.peakBytes = readIntField(obj, "pb").value_or(0);
    if (const auto it = obj.find("t"); it != obj.end() && it->is_array()) {
        for (const Json &e : *it) {
            if (!e.is_array() || e.size() < 5 || !allStrings(e, 0, 3) || !allIntegers(e, 3, 5))
                continue;
            // The order here is host, rule, outbound, while the remotes of an hour store outbound
            // before rule.
            p.targets.append({qtext(e[0]), qtext(e[1]), qtext(e[2]), *jsonInteger(e[3]), *jsonInteger(e[4])});
        }
    }
    return p;
}

Json processToJson(const ProcessUsage &p)
{
    Json targets = Json::array();
    for (const auto &t : p.targets)
        targets.push_back(Json::array({text(t.host), text(t.rule), text(t.outbound), t.up, t.down}));
    Json out = Json::object();
    out["p"] = text(p.process);
    out["x"] = pairJson(p.proxy);
    out["d"] = pairJson(p.direct);
    out["u"] = pairJson(p.other);
    out["n"] = p.count;
    out["ph"] = p.peakHour;
    out["pb"] = p.peakBytes;
    out["t"] = std::move(targets);
    return out;
}

// Largest up + down first; equal totals in no particular order.
template <class T>
void sortByTotalDescending(QList<T> &items)
{
    std::sort(items.begin(), items.end(), [](const T &a, const T &b) { return a.total() > b.total(); });
}

qint64 proxiedTotal(const ProcessUsage &p)
{
    return p.proxy.total();
}

} // namespace

std::optional<qint64> jsonInteger(const Json &value)
{
    // Unsigned values are also reported as integers by the JSON library, so they must be tested
    // first; otherwise one above the signed maximum would be converted to a wrong number. A float
    // such as 1.0 is no integer here and gives nothing.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(n);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

UsageHistory newUsageHistory(qint64 accountId, qint64 nowMs)
{
    UsageHistory history;
    history.accountId = accountId;
    history.collectionStartedAtMs = nowMs;
    return history;
}

// The separator keeps the parts apart: without it, ab with c and a with bc would give the same
// key. capRemotes rebuilds keys from an entry's fields to remove it, so the part order must be the
// same wherever remotes are inserted.
QString remoteKey(const QString &process, const QString &host, const QString &outbound, const QString &rule)
{
    const QChar nul(u'\0');
    return process + nul + host + nul + outbound + nul + rule;
}

Json dayBucketToJson(const DayBucket &day)
{
    Json processes = Json::array();
    for (const auto &p : day.processes)
        processes.push_back(processToJson(p));
    Json curves = Json::object();
    for (const auto &[name, curve] : day.processHourly)
        curves[text(name)] = curveJson(curve);
    Json out = Json::object();
    out["dt"] = text(day.date);
    out["tz"] = day.tzOffsetMinutes;
    out["x"] = pairJson(day.proxy);
    out["d"] = pairJson(day.direct);
    out["u"] = pairJson(day.other);
    out["hu"] = curveJson(day.hourlyProxyUp);
    out["hd"] = curveJson(day.hourlyProxyDown);
    out["pr"] = std::move(processes);
    out["pH"] = std::move(curves);
    // The flag sits at index 2 here but at index 3 in an hour. New values belong at the end, as
    // the reader goes by position.
    out["m"] = Json::array(
        {day.ipcUnavailableSeconds, day.typeUnknownBytes, flag(day.truncated), day.coveredHours, day.typeUnknownCount});
    return out;
}

// Only the date is required, as it is the day's identity; the other fields fall back one by one.
std::optional<DayBucket> parseDayBucket(const Json &obj)
{
    if (!obj.is_object())
        return std::nullopt;
    const auto date = obj.find("dt");
    if (date == obj.end() || !date->is_string())
        return std::nullopt;
    DayBucket day;
    day.date = qtext(*date);
    day.tzOffsetMinutes = readIntField(obj, "tz").value_or(0);
    day.proxy = readPair(obj, "x");
    day.direct = readPair(obj, "d");
    day.other = readPair(obj, "u");
    // A damaged curve turns into 24 zeros, while the day's totals stay, as they are stored
    // separately.
    if (const auto it = obj.find("hu"); it != obj.end())
        day.hourlyProxyUp = readCurve(*it).value_or(HourlyCurve{});
    if (const auto it = obj.find("hd"); it != obj.end())
        day.hourlyProxyDown = readCurve(*it).value_or(HourlyCurve{});
    if (const auto it = obj.find("pr"); it != obj.end() && it->is_array()) {
        for (const Json &e : *it)
            if (auto p = parseProcess(e))
                day.processes.append(std::move(*p));
    }
    if (const auto it = obj.find("pH"); it != obj.end() && it->is_object()) {
        for (const auto &[name, value] : it->items())
            if (auto curve = readCurve(value))
                day.processHourly.insert(QString::fromStdString(name), *curve);
    }
    // Four elements are enough and the fifth is read only if present. Unlike in an hour, each
    // number here falls back to zero on its own.
    if (const auto it = obj.find("m"); it != obj.end() && it->is_array() && it->size() >= 4) {
        const Json &m = *it;
        day.ipcUnavailableSeconds = jsonInteger(m[0]).value_or(0);
        day.typeUnknownBytes = jsonInteger(m[1]).value_or(0);
        day.truncated = isOne(m[2]);
        day.coveredHours = jsonInteger(m[3]).value_or(0);
        if (m.size() >= 5)
            day.typeUnknownCount = jsonInteger(m[4]).value_or(0);
    }
    return day;
}

Json usageHistoryToJson(const UsageHistory &history)
{
    Json hours = Json::array();
    for (const auto &h : history.hours)
        hours.push_back(hourToJson(h));
    Json days = Json::array();
    for (const auto &d : history.days)
        days.push_back(dayBucketToJson(d));
    Json out = Json::object();
    out["v"] = history.version;
    out["acct"] = history.accountId;
    out["cs"] = history.collectionStartedAtMs;
    out["hours"] = std::move(hours);
    out["days"] = std::move(days);
    return out;
}

std::optional<UsageHistory> parseUsageHistory(const Json &json, qint64 expectedAccountId)
{
    if (!json.is_object())
        return std::nullopt;
    const auto version = readIntField(json, "v");
    const auto account = readIntField(json, "acct");
    // A record of another account is refused whole, so its traffic cannot show up under this one.
    if (!version || *version != 1 || !account || *account != expectedAccountId)
        return std::nullopt;
    UsageHistory history;
    history.accountId = *account;
    history.collectionStartedAtMs = readIntField(json, "cs").value_or(0);
    if (const auto it = json.find("hours"); it != json.end() && it->is_array()) {
        for (const Json &e : *it)
            if (auto hour = parseHour(e))
                history.hours.append(std::move(*hour));
    }
    if (const auto it = json.find("days"); it != json.end() && it->is_array()) {
        for (const Json &e : *it)
            if (auto day = parseDayBucket(e))
                history.days.append(std::move(*day));
    }
    // currentHourBucket takes the last hour as the open one, so the list must ascend whatever the
    // order in the input. Equal hours keep their input order.
    std::stable_sort(history.hours.begin(), history.hours.end(),
                     [](const HourBucket &a, const HourBucket &b) { return a.hour < b.hour; });
    std::stable_sort(history.days.begin(), history.days.end(),
                     [](const DayBucket &a, const DayBucket &b) { return a.date < b.date; });
    return history;
}

// Keeps the largest remotes and moves the others to the overflow, bytes and count. With keep 2 and
// totals 90, 50, 40 and 10, the last two go and the overflow grows by 50.
void capRemotes(HourBucket &hour, qsizetype keep)
{
    if (hour.remotes.size() > keep) {
        // Ranks copies, so entries can be removed from the map while the loop runs over the list.
        QList<RemoteUsage> ranked;
        ranked.reserve(hour.remotes.size());
        for (const auto &[key, r] : hour.remotes)
            ranked.append(r);
        sortByTotalDescending(ranked);
        // A negative keep works like 0 and moves every remote out.
        for (qsizetype i = std::max<qsizetype>(keep, 0); i < ranked.size(); ++i) {
            const RemoteUsage &r = ranked.at(i);
            hour.remotes.remove(remoteKey(r.process, r.host, r.outbound, r.rule));
            hour.overflow.add(r.up, r.down);
            hour.overflowCount = saturatingAdd(hour.overflowCount, r.count);
        }
        hour.truncated = true;
    }
    // Set even when nothing had to move, so that callers who test the flag do not cap the hour
    // again. The truncated flag above is set only when entries were moved.
    hour.compacted = true;
}

// Applies exactly one step per call; a higher level does not include the lower ones, so a caller
// who wants them all must go through them in turn. The result tells whether anything changed, and
// an unknown level changes nothing.
bool degradeUsageHistory(UsageHistory &history, int level)
{
    bool changed = false;
    switch (level) {
    case 1:
        for (auto &day : history.days) {
            // Level 1 gives up the curves per process; the day's own hourly curves stay.
            if (!day.processHourly.isEmpty()) {
                day.processHourly.clear();
                day.truncated = true;
                changed = true;
            }
        }
        break;
    case 2:
        for (auto &day : history.days) {
            for (auto &p : day.processes) {
                // Level 2 drops the targets but leaves the byte sums of each process.
                if (!p.targets.isEmpty()) {
                    p.targets.clear();
                    day.truncated = true;
                    changed = true;
                }
            }
        }
        break;
    case 3:
    case 4: {
        // Levels 3 and 4 differ only in this number. An hour with 8 remotes is untouched by level
        // 3 and cut to 5 by level 4.
        const qsizetype keep = level == 3 ? 10 : 5;
        for (auto &hour : history.hours) {
            if (hour.remotes.size() > keep) {
                capRemotes(hour, keep);
                changed = true;
            }
        }
        break;
    }
    case 5:
        for (auto &hour : history.hours) {
            if (hour.remotes.isEmpty())
                continue;
            // The bytes must reach the overflow before the clear, or the proxied total that is
            // computed from remotes plus overflow would shrink.
            for (const auto &[key, r] : hour.remotes) {
                hour.overflow.add(r.up, r.down);
                hour.overflowCount = saturatingAdd(hour.overflowCount, r.count);
            }
            hour.remotes.clear();
            hour.truncated = true;
            changed = true;
        }
        for (auto &day : history.days) {
            if (day.processes.size() <= 10)
                continue;
            // The resize cuts from the end, so the list has to be sorted first. With 12 processes
            // the two with the least proxied traffic go; the day's totals are separate fields and
            // keep their bytes.
            std::sort(day.processes.begin(), day.processes.end(),
                      [](const ProcessUsage &a, const ProcessUsage &b) { return proxiedTotal(a) > proxiedTotal(b); });
            day.processes.resize(10);
            day.truncated = true;
            changed = true;
        }
        break;
    default:
        break;
    }
    return changed;
}

} // namespace bw
