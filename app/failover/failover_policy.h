#pragma once

// The failover policy the service sends: its document, the per-line policy,
// the lenient readers that never fail on a bad field, the layering that gives
// one line its effective policy, and the stored (snapshot) form. Pure data
// and pure functions; only the fetch time is read, from the Clock.

#include "models/records/service_outcomes.h"
#include "models/values/ordered_map.h"
#include "models/values/record.h"
#include "platform/expected.h"
#include "platform/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <string_view>
#include <variant>

namespace bw {

// The newest document schema this client reads.
inline constexpr qint64 kFailoverSchemaSupported = 1;

// The JSON name of the entry mode switch. The service's own name for it is
// not known yet; the stand-in serves this one. Keep the two in step.
inline constexpr std::string_view kFailoverEntryModeKey = "replica_entry_mode";

// Where the hosts of the three built-in probe URLs come from: the environment
// variable wins over the preference; either holds up to three host names
// separated by commas (a shorter list repeats its last host).
inline constexpr const char *kProbeHostsEnv = "BRINDLEWAVE_PROBE_HOSTS";
inline constexpr const char *kProbeHostsPreference = "client_probe_hosts_v1";

// "premium", "international", "tunnel", "standard".
const QList<QString> &lineClasses();

struct FallbackCandidate
{
    qint64 lineId = 0;
    // Lower is tried first.
    qint64 priority = 0;
    bool operator==(const FallbackCandidate &) const = default;
};
BOOST_DESCRIBE_STRUCT(FallbackCandidate, (), (lineId, priority))

// The owner of a document; user 0 means not bound to a user.
struct FailoverScope
{
    QString site;
    qint64 userId = 0;
    qint64 subscriptionRevision = 0;
    bool operator==(const FailoverScope &) const = default;
};
BOOST_DESCRIBE_STRUCT(FailoverScope, (), (site, userId, subscriptionRevision))

// One line's settings, in the order of its JSON form. The member defaults are
// the built-in ones except probeUrls, whose built-in value depends on a
// setting: builtInFailoverPolicy() gives the whole built-in policy.
struct FailoverPolicy
{
    bool enabled = false;
    bool entryFailoverEnabled = true;
    bool regionFailoverEnabled = true;
    qint64 probeIntervalSec = 180;
    qint64 probeJitterSec = 30;
    qint64 probeTimeoutMs = 5000;
    qint64 verifyBurstCount = 3;
    qint64 verifyBurstTimeoutMs = 5000;
    qint64 revertInitialSec = 60;
    qint64 revertMaxSec = 600;
    qint64 revertConsecOk = 2;
    qint64 maxSwitchesPer24h = 4;
    QList<QString> probeUrls;
    std::optional<QString> lineClass;
    std::optional<QString> failoverGroupId;
    QList<FallbackCandidate> fallbackCandidates;
    std::optional<QString> regionCode;
    // Stored under kFailoverEntryModeKey.
    bool entryMode = true;
    qint64 entryDegradedDelayMs = 1500;
    qint64 entryDegradedConsecCount = 2;
    qint64 entrySwitchCapPer24h = 12;
    bool operator==(const FailoverPolicy &) const = default;
};
BOOST_DESCRIBE_STRUCT(FailoverPolicy, (),
                      (enabled, entryFailoverEnabled, regionFailoverEnabled, probeIntervalSec, probeJitterSec,
                       probeTimeoutMs, verifyBurstCount, verifyBurstTimeoutMs, revertInitialSec, revertMaxSec,
                       revertConsecOk, maxSwitchesPer24h, probeUrls, lineClass, failoverGroupId, fallbackCandidates,
                       regionCode, entryMode, entryDegradedDelayMs, entryDegradedConsecCount, entrySwitchCapPer24h))

struct FailoverPolicyDocument
{
    qint64 schemaVersion = 1;
    qint64 minSupportedBuild = 0;
    FailoverScope scope;
    qint64 policyRevision = 0;
    bool killSwitch = false;
    bool globalPause = false;
    FailoverPolicy global;
    // Overrides kept as served, so each inherits what it leaves out from the
    // layer below when a line's policy is resolved.
    OrderedMap<QString, Json> byProtocol;
    OrderedMap<qint64, Json> byLineId;
    // Name fragment to line class; the first match in this order wins.
    OrderedMap<QString, QString> classInferenceRules;
    // The epoch means never fetched.
    QDateTime fetchedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    // Computed from minSupportedBuild and the running build, never read.
    bool readOnly = false;
};
BOOST_DESCRIBE_STRUCT(FailoverPolicyDocument, (),
                      (schemaVersion, minSupportedBuild, scope, policyRevision, killSwitch, globalPause, global,
                       byProtocol, byLineId, classInferenceRules, fetchedAt, readOnly))
BW_DEEP_EQUALITY(FailoverPolicyDocument)

// The input was not a JSON object at all.
struct PolicyNotAnObject
{
    QString toString() const;
};

using FailoverPolicyParseError = std::variant<SchemaIncompatibleException, ScopeMismatchException, PolicyNotAnObject>;
QString failoverPolicyParseErrorText(const FailoverPolicyParseError &error);

// Lenient readers. A null Json stands for an absent key.
// Integers as is, decimals truncated toward zero, texts trimmed and read as
// decimal integers, then clamped into [min, max]; anything else gives the
// default unclamped. Numbers beyond 64 bits clamp to the bound they exceed.
qint64 readClampedInt(const Json &value, qint64 defaultValue, qint64 min, qint64 max);
bool readLooseBool(const Json &value, bool defaultValue);
// Trimmed text cut to maxLength UTF-16 units (one fewer rather than split a
// surrogate pair) and trimmed again after the cut; none for a non-text or a
// blank one.
std::optional<QString> readBoundedString(const Json &value, int maxLength);
std::optional<QString> parseLineClass(const Json &value);
QList<QString> parseProbeUrls(const Json &value, const QList<QString> &base);
QList<FallbackCandidate> parseFallbackCandidates(const Json &value, const QList<FallbackCandidate> &base);

// The three built-in connectivity-check URLs on the hosts of the setting.
QList<QString> builtInProbeUrls();
FailoverPolicy builtInFailoverPolicy();

// An absent (null) or empty object gives base itself.
FailoverPolicy parseFailoverPolicy(const Json &json, const FailoverPolicy &base);
FailoverPolicy parseFailoverPolicy(const Json &json);
FailoverScope parseFailoverScope(const Json &json);

// expectedUserId 0 switches the owner test off. fetchedAt is the Clock's now.
Expected<FailoverPolicyDocument, FailoverPolicyParseError>
parseFailoverPolicyDocument(const Json &json, qint64 buildCode, qint64 expectedUserId);

FailoverPolicyDocument defaultFailoverPolicyDocument();

// A line below 1 gets the built-in policy (failover off), not the global one.
FailoverPolicy resolveLinePolicy(const FailoverPolicyDocument &document, qint64 lineId,
                                 const std::optional<QString> &protocol, const QString &proxyName);

Json failoverScopeToJson(const FailoverScope &scope);
Json failoverPolicyToJson(const FailoverPolicy &policy);
Json failoverPolicyDocumentToJson(const FailoverPolicyDocument &document);

// The stored snapshot read back for the running build; none for anything
// unreadable (empty, not an object, a newer schema, a fetch time out of range).
std::optional<FailoverPolicyDocument> loadFailoverPolicySnapshot(const QString &text, qint64 buildCode);

} // namespace bw
