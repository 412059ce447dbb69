/*
 * Holds the current start-up stage in one plain variable, without any locking.
 */
#include "models/state/startup_stage_record.h"

namespace bw {

namespace {
StartupStage g_stage = StartupStage::bindingInit;
}

StartupStage currentStartupStage()
{
    return g_stage;
}

void setCurrentStartupStage(StartupStage stage)
{
    g_stage = stage;
}

} // namespace bw
