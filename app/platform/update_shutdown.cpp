/*
 * Returns the installed flag, else one shared by the whole process.
 */
#include "platform/update_shutdown.h"

namespace bw {

UpdateShutdownFlag &updateShutdownFlag()
{
    static UpdateShutdownFlag processFlag;
    return installedUpdateShutdownFlag().currentOr(processFlag);
}

} // namespace bw
