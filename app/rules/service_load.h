#pragma once

// Waiting for the first load of the per-account rule services: the pipeline
// may ask several times while one load is still running, and every caller
// must wait on that one load rather than start another.

#include "platform/one_shot.h"

#include <concepts>
#include <optional>

namespace bw {

// A service loaded on first use. startLoad begins the load and returns its
// completion; when the load ends the service sets itself loaded (also after
// a failed read, which loads an empty state) and clears pendingLoad.
template <class S>
concept LazilyLoadedService = requires(S &s) {
    { s.isLoaded() } -> std::convertible_to<bool>;
    { s.pendingLoad() } -> std::same_as<std::optional<OneShot<bool>> &>;
    { s.startLoad() } -> std::same_as<OneShot<bool>>;
};

template <LazilyLoadedService S>
OneShot<bool> ensureServiceLoaded(S &service)
{
    if (service.isLoaded()) {
        OneShot<bool> done;
        done.complete(true);
        return done;
    }
    auto &pending = service.pendingLoad();
    if (!pending)
        pending = service.startLoad();
    return *pending;
}

template <LazilyLoadedService S>
OneShot<bool> ensureUserRulesLoaded(S &userRuleService)
{
    return ensureServiceLoaded(userRuleService);
}

template <LazilyLoadedService S>
OneShot<bool> ensureInternalNetworkLoaded(S &internalNetworkService)
{
    return ensureServiceLoaded(internalNetworkService);
}

} // namespace bw
