#pragma once

#include <QByteArray>

namespace bw::bench {

// A getConnections reply as the core writes it: the totals, then `connections`
// connections with every field it sends (metadata with host, addresses, ports,
// process path and GeoIP, the rule, the chains, the byte counts and a start
// time with nine fraction digits). The same argument gives the same bytes;
// 10,000 connections make about 6 MB.
QByteArray makeConnectionsReply(int connections);

} // namespace bw::bench
