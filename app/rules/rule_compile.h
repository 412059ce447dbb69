#pragma once

// Turning the user's rules and the internal network into stored rule lines
// for the configuration the core runs.

#include "models/records/profile.h"
#include "rules/user_rule.h"

#include <concepts>

namespace bw {

struct UserRuleCompileResult
{
    // The lines to add, in order: reject, then direct, then proxy rules.
    QList<Rule> compiledRules;
    // User-rule id to the message of its refused pattern.
    QMap<qint64, QString> errors;
    bool operator==(const UserRuleCompileResult &) const = default;
};
BOOST_DESCRIBE_STRUCT(UserRuleCompileResult, (), (compiledRules, errors))

// Disabled rules, and proxy rules unless included, give neither a line nor an
// error; a bad rule never stops the compile. Fails only when no fresh rule id
// can be had (the clock went back).
Expected<UserRuleCompileResult, QString> compileUserRules(const QList<UserRule> &rules,
                                                          bool includeProxyRules = true);

// What the pipeline needs of the user-rule service.
template <class S>
concept UserRuleSource = requires(S &s, const QMap<qint64, QString> &errors) {
    { s.isLoaded() } -> std::convertible_to<bool>;
    { s.isPaused() } -> std::convertible_to<bool>;
    { s.rules() } -> std::convertible_to<QList<UserRule>>;
    // Started without waiting: every rule's lastError becomes its entry.
    s.recordRuleErrors(errors);
};

// The user's rule lines for one configuration; none before the service has
// loaded or while it is paused. Proxy rules go along only when the
// configuration has a usable catch-all for them to follow.
template <UserRuleSource S>
Expected<QList<QString>, QString> userRulesForConfig(S &service, bool hasMatchTarget)
{
    if (!service.isLoaded() || service.isPaused())
        return QList<QString>();
    const QList<UserRule> current = service.rules();
    auto compiled = compileUserRules(current, hasMatchTarget);
    if (!compiled)
        return unexpected(compiled.error());
    const bool hadErrors = std::any_of(current.cbegin(), current.cend(), [](const UserRule &r) {
        return r.lastError.has_value();
    });
    if (!compiled->errors.isEmpty() || hadErrors)
        service.recordRuleErrors(compiled->errors);
    QList<QString> lines;
    lines.reserve(compiled->compiledRules.size());
    for (const Rule &r : compiled->compiledRules)
        lines.append(r.value);
    return lines;
}

// Appends a DIRECT line for every internal suffix, then every CIDR (blank
// entries skipped), as new rules at the end of the list. Appends nothing when
// no fresh rule id can be had, and returns that error.
Expected<qsizetype, QString> internalNetworkRules(QList<Rule> &rules, const QList<QString> &suffixes,
                                                 const QList<QString> &cidrs);

} // namespace bw
