#pragma once

#include <QByteArray>

namespace bw::bench {

// A getProxies reply line as the core writes it: the envelope (method, data,
// id) around {"proxies": {name: entry}, "all": [names]}. Every proxy entry
// carries the fields the core reports (alive, history, id, type, udp, ...);
// the groups are a main selector and an automatic test over every proxy, a
// fallback over the region groups, one group per region and GLOBAL, as a
// service's subscription has them. The same argument gives the same bytes;
// 10,000 proxies make about 5 MB.
QByteArray makeProxiesReplyLine(int proxies);

} // namespace bw::bench
