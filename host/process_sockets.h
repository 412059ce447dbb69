#pragma once

#include "process_facts.h"

#include <QSet>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace bw::host {

// Tells whether the scan's time is up; each call reads the clock afresh.
using BudgetSpent = std::function<bool()>;

struct SocketRead
{
    QList<SockRec> records;
    QString status;
    int fdListErrno = 0;
    int firstErrno = 0;
    int failCount = 0;
};

// The sockets a process holds. Never fails: an unreadable descriptor list
// reads "denied", a cut-short or overfull one "partial".
SocketRead readSockets(ProcessTable &table, int pid, const BudgetSpent &spent);

// The listener, UDP and connected Unix lists of a candidate, into its map.
void addSocketLists(QVariantMap &candidate, const QList<SockRec> &records);

struct GuiSockets
{
    QVariantList entries;
    QString status;
    bool anyHandleNonzero = false;
};

// The Unix sockets of the app's own processes, so a candidate's peer can be
// matched with the GUI end it talks to.
GuiSockets collectGuiSockets(ProcessTable &table, const QList<int> &guiPids, const BudgetSpent &spent);

// The app's own end of its link to the core, as the GUI socket entries name
// it: the kernel handles and the bound paths of the app's Unix sockets.
struct GuiEnds
{
    QSet<QString> handles;
    QSet<QString> paths;
};
GuiEnds guiEndsOf(const GuiSockets &gui);

// Whether the sockets are the app's own core's: a connected Unix socket whose
// peer is one of the app's ends, or a TCP listener on the mixed port.
bool holdsAppLink(const QList<SockRec> &records, const GuiEnds &ends, int port);

// A kernel handle as the reply writes it: lowercase hex, "0" for none.
QString handleToken(uint64_t handle);

// The first n user-perceived characters of a text.
QString cutChars(const QString &text, int n);

} // namespace bw::host
