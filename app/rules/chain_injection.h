#pragma once

// What happens when the exit node could not be woven into a fetched or
// re-applied configuration, and the sniffer flags the service sends.

#include <QString>

#include <functional>
#include <optional>

namespace bw {

inline constexpr auto kSnifferRemoteEnabledKey = "client_sniffer_remote_enabled";
inline constexpr auto kSnifferOverrideDestinationKey = "client_sniffer_override_destination";

// None: use the plain configuration. A text: keep the previous configuration
// and show the text, so traffic never silently leaves through shared nodes
// while the user has the chain on.
std::optional<QString> chainInjectionFailureMessage(bool enabled, const std::function<bool()> &hasFallbackConfig);

// The store's answer is not needed: the next reply with meta writes again.
void saveSnifferRemoteEnabled(bool enabled);
void saveSnifferOverrideDestination(bool enabled);

} // namespace bw
