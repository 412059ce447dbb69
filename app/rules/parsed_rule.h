#pragma once

// Rule lines of the core configuration: "DOMAIN-SUFFIX,example.com,DIRECT".

#include "models/records/enums_core_link.h"
#include "models/values/record_json.h"

namespace bw {

// One rule line split into its parts.
struct ParsedRule
{
    RuleAction ruleAction = RuleAction::DOMAIN;
    // The matched value; none for RULE-SET, which names a provider instead.
    std::optional<QString> content;
    // The policy or group; none for SUB-RULE, which names a sub-rule instead.
    std::optional<QString> ruleTarget;
    std::optional<QString> ruleProvider;
    std::optional<QString> subRule;
    bool noResolve = false;
    bool src = false;
    bool operator==(const ParsedRule &) const = default;
};
BOOST_DESCRIBE_STRUCT(ParsedRule, (), (ruleAction, content, ruleTarget, ruleProvider, subRule, noResolve, src))

// The types after which "src" and "no-resolve" may follow.
bool ruleTypeTakesFlags(RuleAction action);

// Never fails: a line whose first part is no known type reads as DOMAIN, and a
// content holding commas stays whole.
ParsedRule parseRule(const QString &line);
// Flags are written only for the types that take them, always "src" first.
QString formatRule(const ParsedRule &rule);

// Whether a configuration's "rules" value (of any JSON kind) ends in a usable
// catch-all: a MATCH line whose target is neither empty nor MATCH itself.
bool hasMatchRuleTarget(const Json &rules);

// A rule that sends to MATCH, that is to wherever the catch-all sends.
bool isMatchTargetRule(const ParsedRule &rule);

} // namespace bw
