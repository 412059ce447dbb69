#pragma once

// Text the diagnostic bundle writes among its header lines and into the
// core-invocation health summary. Stateless.

#include "core/core_invoke_health.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace bw {

// What a diagnostic bundle captures of the client's configured state, once
// per bundle: the outbound mode's name ("rule", "global", "direct") and
// whether TUN is on in the user's core settings; either missing when it
// could not be read.
struct ConfiguredStateCapture
{
    std::optional<QString> mode;
    std::optional<bool> tun;
    bool operator==(const ConfiguredStateCapture &) const = default;
};

// Where the capture reads from; either may throw. Empty readers read the
// app's core settings.
struct ConfiguredStateReaders
{
    std::function<QString()> mode;
    std::function<bool()> tun;
};

// Each field read apart, so a failure of one leaves only that one missing;
// the failures are logged as warnings ("[UploadBundleBuilder] capture mode
// failed: ..." and "... capture tun failed: ...").
ConfiguredStateCapture captureConfiguredState(const ConfiguredStateReaders &readers = {});
QStringList configuredModeHeaderLines(const ConfiguredStateCapture &capture);

// One line: "Client-Configured-Mode: <mode> (tun=<true|false>)", "unknown"
// standing in for whatever could not be read.
QStringList configuredModeHeaderLines(const std::optional<QString> &mode, std::optional<bool> tun);

} // namespace bw
