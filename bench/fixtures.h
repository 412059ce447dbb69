#pragma once

// The inputs every benchmark shares, made once per run.

#include <QByteArray>

namespace bw::bench {

// 10,000 proxies and 5,000 rules.
const QByteArray &subscriptionFixture();
// 10,000 connections.
const QByteArray &connectionsReplyFixture();
// The line the core sends for getConnections: the envelope around that reply.
const QByteArray &connectionsReplyLineFixture();
// The line the core sends for getProxies, with this many proxies.
const QByteArray &proxiesReplyLineFixture(int proxies);

// The one application object of the run, made on first use: a widgets one
// (offscreen unless a platform is named), so the event loop's benchmarks and
// the tray menu's can share it.
void ensureApplication();

} // namespace bw::bench
