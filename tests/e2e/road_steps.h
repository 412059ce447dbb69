#pragma once

// Steps of a drive that several roads take, done through the screens as a
// user does them. Each notes why it failed in failures and answers false.

#include "road_harness.h"

#include <QStringList>
#include <QTcpSocket>
#include <qcoro/qcorotask.h>

#include <memory>

namespace bw::e2e {

// Signs in with the demo account on the login page and waits for home with
// its connect control, closes the account's forced notice and puts off the
// first-use TUN prompt.
QCoro::Task<bool> signInAsDemo(Road &road, QStringList &failures);
// Presses connect until the machine's proxies point at the core, giving the
// administrator rights the failure card asks for (authorised tells whether
// it asked and they were given).
QCoro::Task<bool> connectProxy(Road &road, QStringList &failures, bool *authorised = nullptr);

// Tools, the account page, its version row tapped until the developer entries
// show, then the developer entry named entry; answers whether the control
// named landmark of the page it opens settles.
QCoro::Task<bool> openDeveloperEntry(Road &road, QString entry, QString landmark);

// Presses the back button of the page named page until that page no longer
// stands: a press that lands while another transition of the window still
// runs is taken by it, and the page then stays where it was.
QCoro::Task<bool> leavePage(Road &road, QString page);

// The proxies page with the named group's tab open and its page wholly in
// place. The page shows the tab its model holds once it has started, which
// can come after its first frame: a tap on a tab before then is undone on
// screen, so the tab is tapped again until its page has come and stayed.
QCoro::Task<bool> openGroupTab(Road &road, QString group);

// A tunnel through the core's HTTP proxy at the road's mixed port to
// 127.0.0.1:port, held open so the core lists it among its connections and
// waited for on the loop; none when the proxy refused it.
QCoro::Task<std::unique_ptr<QTcpSocket>> openTunnel(const Road &road, quint16 port);

} // namespace bw::e2e
