/*
 * Returns the installed client source, or a shared base instance that reports a placeholder when
 * its list is requested.
 */
#include "models/state/lan_clients.h"
#include "platform/placeholder.h"

namespace bw {

ValueNotifier<LanClientList> &LanClientSource::lanClients()
{
    placeholderReached(QStringLiteral("diagnostics.lanClientTracker"));
    return m_none;
}

LanClientSource &lanClientSource()
{
    static LanClientSource none;
    return installedLanClientSource().currentOr(none);
}

} // namespace bw
