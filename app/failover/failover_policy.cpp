#include "failover/failover_policy.h"

#include "platform/clock.h"
#include "platform/preferences.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

namespace bw {

namespace {

constexpr qint64 kMaxId = 2147483648LL;
constexpr int kMaxLineOverrides = 2000;
constexpr int kMaxClassRules = 32;
constexpr int kMaxProbeUrls = 8;
constexpr int kMaxProbeUrlLength = 256;
constexpr int kMaxCandidates = 16;
// The instants a snapshot may name: beyond this many milliseconds from the
// epoch a time is not representable.
constexpr qint64 kMaxInstantMs = 8640000000000000LL;

const Json &nullJson()
{
    static const Json null;
    return null;
}

// The member under key, or null when the key is absent or json is no object.
const Json &member(const Json &json, std::string_view key)
{
    if (!json.is_object())
        return nullJson();
    const auto it = json.find(std::string(key));
    return it == json.end() ? nullJson() : *it;
}

qint64 clampTo(qint64 v, qint64 min, qint64 max)
{
    return std::clamp(v, min, max);
}

enum class TextNumber { none, value, tooLarge, tooSmall };

// A decimal integer with an optional sign; digits beyond 64 bits saturate
// instead of wrapping.
TextNumber parseDecimal(QStringView text, qint64 &out)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return TextNumber::none;
    // Accumulated as a negative number, whose range is one larger.
    qint64 acc = 0;
    bool overflow = false;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return TextNumber::none;
        const int digit = c.unicode() - u'0';
        if (overflow)
            continue;
        if (acc < (lowest + digit) / 10) {
            overflow = true;
            continue;
        }
        acc = acc * 10 - digit;
    }
    if (overflow)
        return negative ? TextNumber::tooSmall : TextNumber::tooLarge;
    if (!negative) {
        if (acc == lowest)
            return TextNumber::tooLarge;
        acc = -acc;
    }
    out = acc;
    return TextNumber::value;
}

QString jsonText(const Json &value)
{
    return fromStd(value.get<std::string>());
}

Json stringList(const QList<QString> &values)
{
    Json out = Json::array();
    for (const QString &v : values)
        out.push_back(toStd(v));
    return out;
}

qint64 intOf(const Json &json, std::string_view key, qint64 defaultValue, qint64 min, qint64 max)
{
    return readClampedInt(member(json, key), defaultValue, min, max);
}

bool boolOf(const Json &json, std::string_view key, bool defaultValue)
{
    return readLooseBool(member(json, key), defaultValue);
}

} // namespace

const QList<QString> &lineClasses()
{
    static const QList<QString> classes = {QStringLiteral("premium"), QStringLiteral("international"),
                                           QStringLiteral("tunnel"), QStringLiteral("standard")};
    return classes;
}

QString PolicyNotAnObject::toString() const
{
    return QStringLiteral("failover policy document is not a JSON object");
}

QString failoverPolicyParseErrorText(const FailoverPolicyParseError &error)
{
    return std::visit([](const auto &e) { return e.toString(); }, error);
}

qint64 readClampedInt(const Json &value, qint64 defaultValue, qint64 min, qint64 max)
{
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        if (max < 0 || u > quint64(max))
            return max;
        return clampTo(qint64(u), min, max);
    }
    if (value.is_number_integer())
        return clampTo(value.get<qint64>(), min, max);
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        if (std::isnan(d))
            return defaultValue;
        // Compared as doubles first, so 1e300 never reaches a 64-bit conversion.
        if (d >= double(max))
            return max;
        if (d <= double(min))
            return min;
        return clampTo(qint64(d), min, max);
    }
    if (value.is_string()) {
        qint64 n = 0;
        switch (parseDecimal(jsonText(value).trimmed(), n)) {
        case TextNumber::value:
            return clampTo(n, min, max);
        case TextNumber::tooLarge:
            return max;
        case TextNumber::tooSmall:
            return min;
        case TextNumber::none:
            break;
        }
    }
    return defaultValue;
}

bool readLooseBool(const Json &value, bool defaultValue)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_unsigned())
        return value.get<quint64>() != 0;
    if (value.is_number_integer())
        return value.get<qint64>() != 0;
    if (value.is_string()) {
        const QString t = jsonText(value).toLower().trimmed();
        if (t == u"true" || t == u"1" || t == u"yes" || t == u"on")
            return true;
        if (t == u"false" || t == u"0" || t == u"no" || t == u"off")
            return false;
    }
    return defaultValue;
}

std::optional<QString> readBoundedString(const Json &value, int maxLength)
{
    if (!value.is_string())
        return std::nullopt;
    QString t = jsonText(value).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    if (t.size() > maxLength) {
        qsizetype cut = maxLength;
        if (cut > 0 && t.at(cut - 1).isHighSurrogate())
            --cut;
        // A cut next to a blank would leave one at the end, which the next
        // read of the stored snapshot trims off: the document would not load
        // back as it was held.
        t = t.left(cut).trimmed();
        if (t.isEmpty())
            return std::nullopt;
    }
    return t;
}

std::optional<QString> parseLineClass(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString t = jsonText(value).trimmed();
    if (!lineClasses().contains(t))
        return std::nullopt;
    return t;
}

QList<QString> parseProbeUrls(const Json &value, const QList<QString> &base)
{
    if (!value.is_array())
        return base;
    QList<QString> taken;
    for (const Json &item : value) {
        if (taken.size() >= kMaxProbeUrls)
            break;
        if (!item.is_string())
            continue;
        const QString url = jsonText(item).trimmed();
        if (url.isEmpty() || url.size() > kMaxProbeUrlLength)
            continue;
        if (!url.startsWith(u"http://") && !url.startsWith(u"https://"))
            continue;
        taken.append(url);
    }
    return taken.isEmpty() ? base : taken;
}

QList<FallbackCandidate> parseFallbackCandidates(const Json &value, const QList<FallbackCandidate> &base)
{
    if (!value.is_array())
        return base;
    QList<FallbackCandidate> taken;
    for (const Json &item : value) {
        if (taken.size() >= kMaxCandidates)
            break;
        if (!item.is_object())
            continue;
        FallbackCandidate c;
        c.lineId = intOf(item, "line_id", 0, 0, kMaxId);
        c.priority = intOf(item, "priority", 0, 0, kMaxId);
        if (c.lineId < 1)
            continue;
        taken.append(c);
    }
    std::stable_sort(taken.begin(), taken.end(),
                     [](const FallbackCandidate &a, const FallbackCandidate &b) { return a.priority < b.priority; });
    return taken;
}

QList<QString> builtInProbeUrls()
{
    static const char *const defaults[] = {"www.gstatic.com", "www.msftconnecttest.com", "cp.cloudflare.com"};
    static const char *const paths[] = {"/generate_204", "/connecttest.txt", "/generate_204"};
    QString setting = qEnvironmentVariable(kProbeHostsEnv).trimmed();
    if (setting.isEmpty())
        setting = preferences().getString(QString::fromLatin1(kProbeHostsPreference)).value_or(QString()).trimmed();
    QList<QString> hosts;
    for (const QString &h : setting.split(u',', Qt::SkipEmptyParts))
        if (!h.trimmed().isEmpty())
            hosts.append(h.trimmed());
    QList<QString> urls;
    for (int i = 0; i < 3; ++i) {
        const QString host =
            hosts.isEmpty() ? QString::fromLatin1(defaults[i]) : hosts.at(std::min<qsizetype>(i, hosts.size() - 1));
        urls.append(QStringLiteral("http://") + host + QString::fromLatin1(paths[i]));
    }
    return urls;
}

FailoverPolicy builtInFailoverPolicy()
{
    FailoverPolicy p;
    p.probeUrls = builtInProbeUrls();
    return p;
}

FailoverPolicy parseFailoverPolicy(const Json &json)
{
    return parseFailoverPolicy(json, builtInFailoverPolicy());
}

FailoverPolicy parseFailoverPolicy(const Json &json, const FailoverPolicy &base)
{
    if (!json.is_object() || json.empty())
        return base;
    FailoverPolicy p = base;
    p.enabled = boolOf(json, "enabled", base.enabled);
    p.entryFailoverEnabled = boolOf(json, "entry_failover_enabled", base.entryFailoverEnabled);
    p.regionFailoverEnabled = boolOf(json, "region_failover_enabled", base.regionFailoverEnabled);
    p.probeIntervalSec = intOf(json, "probe_interval_sec", base.probeIntervalSec, 30, 3600);
    p.probeJitterSec = intOf(json, "probe_jitter_sec", base.probeJitterSec, 0, 300);
    p.probeTimeoutMs = intOf(json, "probe_timeout_ms", base.probeTimeoutMs, 1000, 30000);
    p.verifyBurstCount = intOf(json, "verify_burst_count", base.verifyBurstCount, 1, 10);
    p.verifyBurstTimeoutMs = intOf(json, "verify_burst_timeout_ms", base.verifyBurstTimeoutMs, 1000, 30000);
    p.revertInitialSec = intOf(json, "revert_initial_sec", base.revertInitialSec, 10, 3600);
    p.revertMaxSec = intOf(json, "revert_max_sec", base.revertMaxSec, 60, 86400);
    p.revertConsecOk = intOf(json, "revert_consec_ok", base.revertConsecOk, 1, 10);
    p.maxSwitchesPer24h = intOf(json, "max_switches_per_24h", base.maxSwitchesPer24h, 0, 100);
    p.probeUrls = parseProbeUrls(member(json, "probe_urls"), base.probeUrls);
    if (auto v = parseLineClass(member(json, "line_class")))
        p.lineClass = v;
    if (auto v = readBoundedString(member(json, "failover_group_id"), 64))
        p.failoverGroupId = v;
    p.fallbackCandidates = parseFallbackCandidates(member(json, "fallback_candidates"), base.fallbackCandidates);
    if (auto v = readBoundedString(member(json, "region_code"), 16))
        p.regionCode = v;
    p.entryMode = boolOf(json, kFailoverEntryModeKey, base.entryMode);
    p.entryDegradedDelayMs = intOf(json, "entry_degraded_delay_ms", base.entryDegradedDelayMs, 100, 30000);
    p.entryDegradedConsecCount = intOf(json, "entry_degraded_consec_count", base.entryDegradedConsecCount, 1, 10);
    p.entrySwitchCapPer24h = intOf(json, "entry_switch_cap_per_24h", base.entrySwitchCapPer24h, 0, 100);
    return p;
}

FailoverScope parseFailoverScope(const Json &json)
{
    FailoverScope s;
    if (!json.is_object())
        return s;
    s.site = readBoundedString(member(json, "site"), 32).value_or(QString());
    s.userId = intOf(json, "user_id", 0, 0, kMaxId);
    s.subscriptionRevision = intOf(json, "subscription_revision", 0, 0, kMaxId);
    return s;
}

Expected<FailoverPolicyDocument, FailoverPolicyParseError>
parseFailoverPolicyDocument(const Json &json, qint64 buildCode, qint64 expectedUserId)
{
    if (!json.is_object())
        return unexpected(FailoverPolicyParseError(PolicyNotAnObject{}));
    FailoverPolicyDocument doc;

    doc.schemaVersion = intOf(json, "schema_version", 1, 0, 65536);
    if (doc.schemaVersion > kFailoverSchemaSupported)
        return unexpected(
            FailoverPolicyParseError(SchemaIncompatibleException(doc.schemaVersion, kFailoverSchemaSupported)));

    doc.minSupportedBuild = intOf(json, "min_supported_build", 0, 0, kMaxId);
    doc.readOnly = doc.minSupportedBuild > 0 && (buildCode <= 0 || buildCode < doc.minSupportedBuild);

    doc.scope = parseFailoverScope(member(json, "scope"));
    if (expectedUserId > 0 && doc.scope.userId > 0 && doc.scope.userId != expectedUserId)
        return unexpected(FailoverPolicyParseError(ScopeMismatchException(doc.scope.userId, expectedUserId)));

    const Json &global = member(json, "global");
    doc.global = parseFailoverPolicy(global.is_object() ? global : nullJson());

    const Json &byProtocol = member(json, "by_protocol");
    if (byProtocol.is_object())
        for (auto it = byProtocol.begin(); it != byProtocol.end(); ++it)
            if (it->is_object())
                doc.byProtocol.insert(fromStd(it.key()), *it);

    const Json &byLine = member(json, "by_line_id");
    if (byLine.is_object()) {
        for (auto it = byLine.begin(); it != byLine.end() && doc.byLineId.size() < kMaxLineOverrides; ++it) {
            qint64 id = 0;
            if (parseDecimal(fromStd(it.key()), id) != TextNumber::value || id < 1 || !it->is_object())
                continue;
            doc.byLineId.insert(id, *it);
        }
    }

    const Json &legacy = member(json, "class_inference_rules_legacy");
    const Json &rules = legacy.is_null() ? member(json, "class_inference_rules") : legacy;
    if (rules.is_object()) {
        for (auto it = rules.begin(); it != rules.end() && doc.classInferenceRules.size() < kMaxClassRules; ++it) {
            if (!it->is_string())
                continue;
            const QString cls = jsonText(*it);
            if (lineClasses().contains(cls))
                doc.classInferenceRules.insert(fromStd(it.key()), cls);
        }
    }

    doc.policyRevision = intOf(json, "policy_revision", 0, 0, kMaxId);
    doc.killSwitch = boolOf(json, "kill_switch", false);
    doc.globalPause = boolOf(json, "global_pause", false);
    doc.fetchedAt = QDateTime::fromMSecsSinceEpoch(clock().nowMs(), Qt::UTC);
    return doc;
}

FailoverPolicyDocument defaultFailoverPolicyDocument()
{
    FailoverPolicyDocument doc;
    doc.global = builtInFailoverPolicy();
    return doc;
}

FailoverPolicy resolveLinePolicy(const FailoverPolicyDocument &document, qint64 lineId,
                                 const std::optional<QString> &protocol, const QString &proxyName)
{
    if (lineId < 1)
        return builtInFailoverPolicy();
    FailoverPolicy p = document.global;
    if (protocol) {
        const auto it = document.byProtocol.constFind(*protocol);
        if (it != document.byProtocol.cend())
            p = parseFailoverPolicy(it.value(), p);
    }
    const auto line = document.byLineId.constFind(lineId);
    if (line != document.byLineId.cend())
        p = parseFailoverPolicy(line.value(), p);
    if (!p.lineClass && !proxyName.isEmpty()) {
        for (const auto &[fragment, cls] : document.classInferenceRules) {
            if (proxyName.contains(fragment)) {
                p.lineClass = cls;
                break;
            }
        }
    }
    return p;
}

Json failoverScopeToJson(const FailoverScope &scope)
{
    Json j = Json::object();
    j["site"] = toStd(scope.site);
    j["user_id"] = scope.userId;
    j["subscription_revision"] = scope.subscriptionRevision;
    return j;
}

Json failoverPolicyToJson(const FailoverPolicy &p)
{
    Json j = Json::object();
    j["enabled"] = p.enabled;
    j["entry_failover_enabled"] = p.entryFailoverEnabled;
    j["region_failover_enabled"] = p.regionFailoverEnabled;
    j["probe_interval_sec"] = p.probeIntervalSec;
    j["probe_jitter_sec"] = p.probeJitterSec;
    j["probe_timeout_ms"] = p.probeTimeoutMs;
    j["verify_burst_count"] = p.verifyBurstCount;
    j["verify_burst_timeout_ms"] = p.verifyBurstTimeoutMs;
    j["revert_initial_sec"] = p.revertInitialSec;
    j["revert_max_sec"] = p.revertMaxSec;
    j["revert_consec_ok"] = p.revertConsecOk;
    j["max_switches_per_24h"] = p.maxSwitchesPer24h;
    j["probe_urls"] = stringList(p.probeUrls);
    if (p.lineClass)
        j["line_class"] = toStd(*p.lineClass);
    if (p.failoverGroupId)
        j["failover_group_id"] = toStd(*p.failoverGroupId);
    if (!p.fallbackCandidates.isEmpty()) {
        Json list = Json::array();
        for (const FallbackCandidate &c : p.fallbackCandidates)
            list.push_back({{"line_id", c.lineId}, {"priority", c.priority}});
        j["fallback_candidates"] = list;
    }
    if (p.regionCode)
        j["region_code"] = toStd(*p.regionCode);
    j[std::string(kFailoverEntryModeKey)] = p.entryMode;
    j["entry_degraded_delay_ms"] = p.entryDegradedDelayMs;
    j["entry_degraded_consec_count"] = p.entryDegradedConsecCount;
    j["entry_switch_cap_per_24h"] = p.entrySwitchCapPer24h;
    return j;
}

Json failoverPolicyDocumentToJson(const FailoverPolicyDocument &d)
{
    Json j = Json::object();
    j["schema_version"] = d.schemaVersion;
    j["min_supported_build"] = d.minSupportedBuild;
    j["scope"] = failoverScopeToJson(d.scope);
    j["policy_revision"] = d.policyRevision;
    j["kill_switch"] = d.killSwitch;
    j["global_pause"] = d.globalPause;
    j["global"] = failoverPolicyToJson(d.global);
    Json byProtocol = Json::object();
    for (const auto &[key, value] : d.byProtocol)
        byProtocol[toStd(key)] = value;
    j["by_protocol"] = byProtocol;
    Json byLine = Json::object();
    for (const auto &[id, value] : d.byLineId)
        byLine[std::to_string(id)] = value;
    j["by_line_id"] = byLine;
    Json rules = Json::object();
    for (const auto &[fragment, cls] : d.classInferenceRules)
        rules[toStd(fragment)] = toStd(cls);
    j["class_inference_rules_legacy"] = rules;
    j["fetched_at_ms"] = d.fetchedAt.toMSecsSinceEpoch();
    j["read_only"] = d.readOnly;
    return j;
}

std::optional<FailoverPolicyDocument> loadFailoverPolicySnapshot(const QString &text, qint64 buildCode)
{
    if (text.isEmpty())
        return std::nullopt;
    const Json json = Json::parse(toStd(text), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    if (intOf(json, "schema_version", 1, 0, 65536) >= 2)
        return std::nullopt;
    const qint64 fetchedMs = intOf(json, "fetched_at_ms", 0, 0, 4611686018427387904LL);
    if (fetchedMs > kMaxInstantMs)
        return std::nullopt;
    auto parsed = parseFailoverPolicyDocument(json, buildCode, 0);
    if (!parsed)
        return std::nullopt;
    FailoverPolicyDocument doc = std::move(parsed).value();
    doc.fetchedAt = QDateTime::fromMSecsSinceEpoch(fetchedMs, Qt::UTC);
    return doc;
}

} // namespace bw
