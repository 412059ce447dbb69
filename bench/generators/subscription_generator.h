#pragma once

#include <QByteArray>

namespace bw::bench {

// A Clash-format subscription as a provider serves it: the usual head
// settings, `proxies` proxies of types ss, vmess, trojan and ssr named after
// the regions the transform knows, nine proxy groups (four over every proxy,
// five by region) and `rules` rules ending in MATCH. The same arguments give
// the same bytes; 10,000 proxies and 5,000 rules make about 2.3 MB.
QByteArray makeSubscription(int proxies, int rules);

} // namespace bw::bench
