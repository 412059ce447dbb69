#pragma once

// Text the diagnostic bundle writes among its header lines and into the
// core-invocation health summary. Stateless.

#include "core/core_invoke_health.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bw {

// One line: "Client-Configured-Mode: <mode> (tun=<true|false>)", "unknown"
// standing in for whatever could not be read. The bundle feeds it the
// values of its one capture of the configured state.
QStringList configuredModeHeaderLines(const std::optional<QString> &mode, std::optional<bool> tun);

} // namespace bw
