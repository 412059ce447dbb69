#pragma once

// The other devices of the local network that send traffic through this
// machine's shared proxy, as the LAN client tracker lists them. The list lives
// this low so that the tracker and the services that follow it (the LAN quota,
// the LAN device page) meet without including each other.

#include "platform/replaceable.h"
#include "platform/value_notifier.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace bw {

struct LanClient
{
    // The connection's source address as the core reports it, trimmed.
    QString ip;
    QDateTime firstSeen;
    QDateTime lastSeen;
    qint64 uploadBytes = 0;
    qint64 downloadBytes = 0;
    bool operator==(const LanClient &) const = default;
};

// Oldest first; empty while tracking is off.
using LanClientList = QList<LanClient>;

// Where the current list is published. The tracker installs itself once it
// runs; until then the list stays empty.
class LanClientSource
{
public:
    virtual ~LanClientSource() = default;
    virtual ValueNotifier<LanClientList> &lanClients();

private:
    ValueNotifier<LanClientList> m_none;
};

// The installed source (not owned); empty means the built-in one, which
// never lists a client.
inline Replaceable<LanClientSource *> &installedLanClientSource() { return processWideSlot<LanClientSource *>(); }
LanClientSource &lanClientSource();

} // namespace bw
