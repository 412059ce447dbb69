#include "api/lan_client_count.h"

namespace bw {

namespace {

LanClientCountSource *g_source = nullptr;

} // namespace

LanClientCountSource &lanClientCountSource()
{
    static LanClientCountSource builtIn;
    return g_source ? *g_source : builtIn;
}

void setLanClientCountSource(LanClientCountSource *source)
{
    g_source = source;
}

} // namespace bw
