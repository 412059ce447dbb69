#pragma once

// The rules a user adds for the signed-in account, their stored JSON and the
// checks every rule editor runs before it saves a pattern.

#include "models/records/enums_storage.h"
#include "models/values/record_json.h"

namespace bw {

struct UserRule
{
    qint64 id = 0;
    QString pattern;
    UserRuleMatch match = UserRuleMatch::suffix;
    UserRuleTarget target = UserRuleTarget::direct;
    bool enabled = true;
    qint64 order = 0;
    std::optional<QString> lastError;
    // Milliseconds since the Unix epoch.
    qint64 createdAt = 0;
    bool operator==(const UserRule &) const = default;
};
BOOST_DESCRIBE_STRUCT(UserRule, (), (id, pattern, match, target, enabled, order, lastError, createdAt))

// Reads one stored entry. An entry that is not an object, or whose id or
// pattern is unusable, yields no record (the caller skips it); a value of the
// wrong kind under "pattern", "match", "target" or "lastError" is an error,
// which fails the stored list as a whole. A missing "createdAt" takes the
// current time.
Expected<std::optional<UserRule>, JsonError> userRuleFromJson(const Json &entry);
// Keys "id", "pattern", "match", "target", "enabled", "order", "createdAt",
// then "lastError" only when present.
Json userRuleToJson(const UserRule &rule);

// The stored list: one JSON text, the array of the records' JSON forms.
QString encodeUserRules(const QList<UserRule> &rules);
// Skips unusable entries; fails when the text is no JSON array or an entry
// carries a value of the wrong kind.
Expected<QList<UserRule>, JsonError> decodeUserRules(const QString &text);

// The outcome of checking one pattern.
struct RulePatternCheck
{
    bool valid = false;
    // The message shown to the user when not valid.
    std::optional<QString> error;
    // The cleaned pattern, or what was examined when not valid.
    QString normalized;
    bool operator==(const RulePatternCheck &) const = default;
};
BOOST_DESCRIBE_STRUCT(RulePatternCheck, (), (valid, error, normalized))

// What a user pasted (a URL, a host with a port, an address with a prefix)
// reduced to the one address a rule matches: a "/" prefix length is kept
// only after an IP address.
QString extractRuleAddress(const QString &pattern);

// Never throws; every refusal carries its message.
RulePatternCheck normalizeRulePattern(const QString &pattern, UserRuleMatch match);

// The core rule line of one user rule, or none when its pattern is not valid.
// A proxy rule targets MATCH: the pipeline replaces that with the target of
// the configuration's own catch-all.
std::optional<QString> userRuleToCoreRule(const UserRule &rule);

// toJson and fromJson of a single rule follow the stored form above; an
// unusable entry reads as an error there.
template <>
struct JsonCodec<UserRule>
{
    static bool read(const Json &j, UserRule &out, JsonError &err);
    static Json write(const UserRule &r) { return userRuleToJson(r); }
};

} // namespace bw
