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

} // namespace bw::bench
