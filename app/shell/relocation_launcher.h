#pragma once

// The card's move action: takes the install lease, drives the install gate
// through the move and leaves through the staged exit only when another copy
// has taken over.

#include "shell/relocator.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

struct RelocationLauncherHooks
{
    // Default: defaultInputsProvider; may throw.
    std::function<std::optional<RelocateInputs>()> inputs;
    // Default: a Relocator with its own defaults.
    std::function<QCoro::Task<RelocateResult>(RelocateInputs)> relocate;
    // Default: the app controller's staged exit.
    std::function<QCoro::Task<void>()> exitApp;
    // A short notice; default: 3 s, only while the card is on screen.
    std::function<void(const QString &text)> notify;
};

inline constexpr qint64 kRelocationNoticeMs = 3000;

QCoro::Task<void> launchRelocation(RelocationLauncherHooks hooks = {});

} // namespace bw
