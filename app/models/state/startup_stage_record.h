#pragma once

// The start-up step now running, kept for the start-up failure report: a
// failure names the step it happened in. UI loop only.

#include "models/records/enums_shell.h"

namespace bw {

StartupStage currentStartupStage();
void setCurrentStartupStage(StartupStage stage);

} // namespace bw
