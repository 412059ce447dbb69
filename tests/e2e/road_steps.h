#pragma once

// Steps of a drive that several roads take, done through the screens as a
// user does them. Each notes why it failed in failures and answers false.

#include "road_harness.h"

#include <QStringList>
#include <QTcpSocket>
#include <qcoro/qcorotask.h>

#include <memory>

namespace bw::e2e {

// The machine's proxies of every enabled service as "<web>|<secure>|<socks>",
// each "on:<server>:<port>" or "off".
QStringList machineProxies(const Road &road);
// Every enabled service points at the core's mixed port.
bool proxiesAreOurs(const QStringList &services);

// Signs in with the demo account on the login page and waits for home with
// its connect control, putting off the first-use TUN prompt.
QCoro::Task<bool> signInAsDemo(Road &road, QStringList &failures);
// Presses connect until the machine's proxies point at the core.
QCoro::Task<bool> connectProxy(Road &road, QStringList &failures);

// A tunnel through the core's HTTP proxy at 127.0.0.1:7890 to 127.0.0.1:port,
// waited for on the loop; none when the proxy refused it.
QCoro::Task<std::unique_ptr<QTcpSocket>> openTunnel(quint16 port);

} // namespace bw::e2e
