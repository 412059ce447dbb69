#include "models/state/lan_clients.h"

namespace bw {

LanClientSource &lanClientSource()
{
    static LanClientSource none;
    return installedLanClientSource().currentOr(none);
}

} // namespace bw
