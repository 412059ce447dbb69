#pragma once

// A line of the core read the way the core client reads it: split from the
// byte stream and checked as UTF-8, decoded, and taken apart into its
// envelope and data.

#include "core/core_messages.h"
#include "models/records/core_proxies.h"

#include <QByteArray>

#include <optional>

namespace bw::bench {

std::optional<ActionResult> readCoreLine(const QByteArray &line);

// A getProxies reply line read as the client reads one: split and checked,
// then read straight into the records, or decoded and taken apart when the
// direct reader leaves it.
std::optional<ProxiesData> readProxiesLine(const QByteArray &line);

} // namespace bw::bench
