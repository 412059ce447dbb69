#pragma once

// The ordinary system-proxy write: networksetup, as the logged-in user, on
// every enabled network service, judged afterwards by reading scutil back.

#include "platform/replaceable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace bw {

// The outcome of the last write and the last clear.
class SystemProxyPlugin
{
public:
    virtual ~SystemProxyPlugin() = default;

    // True only when every enabled service got web and secure web proxy set and
    // switched on; SOCKS failures do not make it false. Never throws.
    virtual QCoro::Task<bool> applySystemProxyDirect(int port, QStringList bypass);

    bool httpHttpsApplied = false;
    bool socksApplied = false;
    QStringList failures;
    bool setNeedsAdmin = false;
    bool clearNeedsAdmin = false;
    // The port this process last wrote our proxy at; 0 before any write.
    int writtenPort = 0;
};

SystemProxyPlugin &systemProxyPlugin();

// The exit's guard against a write that lands after its clear: no system
// proxy write starts any more, and the tools of those running get TERM; waits
// up to boundMs for them to end. True when a write was running.
QCoro::Task<bool> endSystemProxyWrites(qint64 boundMs);
// The tools of system proxy writes running now.
int runningSystemProxyWrites();
// Lets writes start again, for tests that go on in the same process.
void reopenSystemProxyWritesForTests();
inline Replaceable<SystemProxyPlugin *> &installedSystemProxyPlugin()
{
    return processWideSlot<SystemProxyPlugin *>();
}

// The site entries of the built-in bypass list (five domestic sites before the
// private ranges, eleven relay domains after them). A fixed, ordered value.
const QStringList &builtInBypassSitesBefore();
const QStringList &builtInBypassSitesAfter();
// The whole built-in list, in its order.
const QStringList &builtInBypassDomains();

// The given patterns followed by the built-in list, merged by
// mergeBypassDomains.
QStringList withDefaultBypassDomains(const QStringList &patterns);

// What is written to the system for a bypass list: "172.2*" also matches
// public addresses (172.2.x.x, 172.200-255.x.x), so it goes out as the ten
// patterns 172.20.* ... 172.29.*. Stored settings keep their own text.
QStringList bypassForSystem(const QStringList &bypass);

struct ProxyWriteOutcome
{
    bool ok = false;
    bool wrote = false;
    bool verified = false;
    bool wedged = false;
    bool shadowedByAutoConfig = false;
};

// The time between a write and its read-back, for scutil to catch up.
inline constexpr qint64 kReadbackPauseMs = 300;

// Ordinary write plus read-back.
QCoro::Task<ProxyWriteOutcome> runStartProxy(QStringList bypass, QString label, int port);

} // namespace bw
