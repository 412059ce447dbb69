#pragma once

// What the configuration document needs of the per-account rule services:
// their first load, the user's rule lines and the internal-network list. The
// services install an adapter over themselves; until one is installed the
// document gets no user rules and no internal network.

#include "platform/expected.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"
#include "rules/internal_network.h"
#include "rules/rule_compile.h"
#include "rules/service_load.h"

#include <QList>
#include <QString>

namespace bw {

class UserRuleLines
{
public:
    virtual ~UserRuleLines() = default;
    // The load in progress, or a settled one once the rules are loaded.
    virtual OneShot<bool> ensureLoaded() = 0;
    // None while not loaded or paused.
    virtual Expected<QList<QString>, QString> lines(bool hasMatchTarget) = 0;
};

class InternalNetworkSource
{
public:
    virtual ~InternalNetworkSource() = default;
    virtual OneShot<bool> ensureLoaded() = 0;
    virtual InternalNetworkSettings settings() = 0;
};

inline Replaceable<UserRuleLines *> &installedUserRuleLines()
{
    return processWideSlot<UserRuleLines *>();
}

inline Replaceable<InternalNetworkSource *> &installedInternalNetworkSource()
{
    return processWideSlot<InternalNetworkSource *>();
}

// An adapter over any service that loads lazily and gives rules.
template <class S>
    requires LazilyLoadedService<S> && UserRuleSource<S>
class UserRuleLinesOf final : public UserRuleLines
{
public:
    explicit UserRuleLinesOf(S &service) : m_service(service) {}
    OneShot<bool> ensureLoaded() override { return ensureUserRulesLoaded(m_service); }
    Expected<QList<QString>, QString> lines(bool hasMatchTarget) override
    {
        return userRulesForConfig(m_service, hasMatchTarget);
    }

private:
    S &m_service;
};

template <class S>
concept InternalNetworkListService = LazilyLoadedService<S> && requires(S &s) {
    { s.settings() } -> std::convertible_to<InternalNetworkSettings>;
};

template <InternalNetworkListService S>
class InternalNetworkSourceOf final : public InternalNetworkSource
{
public:
    explicit InternalNetworkSourceOf(S &service) : m_service(service) {}
    OneShot<bool> ensureLoaded() override { return ensureInternalNetworkLoaded(m_service); }
    InternalNetworkSettings settings() override { return m_service.settings(); }

private:
    S &m_service;
};

} // namespace bw
