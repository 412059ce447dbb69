#pragma once

// The start-up step now running, kept for the start-up failure report: a
// failure names the step it happened in. Every recorder overwrites it and
// nothing resets it, so the stage is always the step recorded last. UI loop
// only.

#include "models/records/enums_shell.h"

#include <utility>

namespace bw {

// bindingInit until the first recorder runs.
StartupStage currentStartupStage();
void setCurrentStartupStage(StartupStage stage);
inline StartupStage currentStartupStep()
{
    return currentStartupStage();
}

// Records the step, then runs body and hands back whatever it gives (a task
// too: the step is recorded before the body starts). A failure of the body
// passes through unchanged.
template <class F>
decltype(auto) runStartupStep(StartupStage step, F &&body)
{
    setCurrentStartupStage(step);
    return std::forward<F>(body)();
}

// Records runApp and runs body at once, without waiting for anything.
template <class F>
decltype(auto) runAppStep(F &&body)
{
    return runStartupStep(StartupStage::runApp, std::forward<F>(body));
}

} // namespace bw
