#pragma once

#include <QByteArray>

namespace bw::bench {

// A Clash-format subscription as a provider serves it: the usual head
// settings, `proxies` proxies of types ss, vmess, trojan and ssr named after
// the regions the transform knows, nine proxy groups (four over every proxy,
// five by region) and `rules` rules ending in MATCH. The same arguments give
// the same bytes; 10,000 proxies and 5,000 rules make about 2.3 MB.
QByteArray makeSubscription(int proxies, int rules);

// The shape the service itself sends, as the client's transform receives it:
// `proxies` proxies named "<region> <five-digit index> | IEPL" (no flag yet)
// over eight regions of the flag table, types ss, vmess (nested ws-opts),
// trojan and some ssr as flow mappings, one url-test group per region plus a
// "Proxies" select group over every proxy, and `rules` rules of four kinds
// ending in MATCH. Fixed seed; 10,000 proxies and 5,000 rules make about
// 2.3 MB.
QByteArray makeServiceSubscription(int proxies, int rules);
// The same with every line a plain ss line under the account's one password:
// the smallest lines a service sends, so 50,000 of them still fit the
// hand-off (16 MiB of document, 1 MiB gzipped) once the transform has
// written them out in block style.
QByteArray makeLeanServiceSubscription(int proxies, int rules);

} // namespace bw::bench
