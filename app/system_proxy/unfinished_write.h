#pragma once

// A system-proxy write whose run ended before the write did. A run that is
// killed leaves the networksetup tools of its write running on their own
// (launchd takes them over), and one that lands after the next start has
// judged and cleared the services points the machine at a core that is gone.
// Worse, that clear has put back what the service held before our first
// write and let its kept record go, so the next connect keeps our own address
// as the service's, and what another program had set there is lost.
//
// So every write notes in the preferences, before its first tool starts,
// that it is under way: the run (a token of the process), its port and the
// services it writes. The note goes when the write ends, so it is left only
// by a run that ended during a write. Before anything of the next start
// judges the services (each settlement, the silent self-clean, the residual
// clean, a write, the exit's clear), that run's write is handed back:
// - The process list (ps -axww -o pid= -o command=) names the tools of that
//   write still running: networksetup commands a write of ours runs, on the
//   noted services, the address ones at the noted port. They get TERM, and
//   KILL after the process runner's grace, until the list no longer shows
//   them, within kHandBackEndLimitMs. Whatever they did before they ended is
//   then there to be judged and cleared.
// - When the list cannot be read, nothing can be seen to end. The start waits
//   the limit those tools had under their run (kNetworksetupLimitMs), past
//   which their run would have ended them, and from then on no clear of this
//   process lets a kept record go, so that a tool that still lands later is
//   undone by the next disconnect with what the service held before.
// Either way it is bounded (about 8 s at the most, and only after a killed
// run), and the note goes once it is done. A start without a note of another
// run reads nothing but that preference.

#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr const char *kUnfinishedWriteKey = "client_proxy_write_under_way";
// How long the start gives the tools it ends to be gone from the list.
inline constexpr qint64 kHandBackEndLimitMs = 3000;

struct UnfinishedWriteNote
{
    // The token of the run that wrote it (thisRunToken()).
    QString run;
    // That run's process id, for the log.
    qint64 pid = 0;
    qint64 port = 0;
    QStringList services;
    // When the write began, in ms since the epoch, for the log.
    qint64 sinceMs = 0;
    bool operator==(const UnfinishedWriteNote &) const = default;
};

// {"run", "pid", "port", "services": [...], "since_ms"}. A note without a run,
// with a port no write takes or with services that are not all texts reads
// as none.
Json unfinishedWriteNoteJson(const UnfinishedWriteNote &note);
std::optional<UnfinishedWriteNote> parseUnfinishedWriteNote(const Json &stored);
std::optional<UnfinishedWriteNote> storedUnfinishedWriteNote();

// A token of this process, unlike any earlier run's even when its pid comes
// round again.
const QString &thisRunToken();

// Around every write of ours: the first of writes running at once notes it,
// the last one to end forgets it.
void noteWriteBegins(qint64 port, const QStringList &services);
void noteWriteEnds();

// One line of the process list.
struct ListedProcess
{
    qint64 pid = 0;
    QString command;
    bool operator==(const ListedProcess &) const = default;
};
// What "ps -axww -o pid= -o command=" prints: a pid, blanks, the command.
// Lines that do not start with a pid are skipped; none when no line names a
// process, as a list that could be read names at least ps itself.
std::optional<QList<ListedProcess>> parseProcessListing(const QString &output);

// Whether command is one the noted write runs: networksetup setting a proxy
// server at 127.0.0.1 and the noted port, switching a proxy on or off, or
// setting the bypass list, on one of the noted services.
bool isToolOfWrite(const QString &command, const UnfinishedWriteNote &note);

// Hands back the write of a run that ended during it, as above; one at a
// time, later callers wait for the running one. Never throws.
QCoro::Task<void> handBackUnfinishedWrite();

// True once a hand-back could not see that run's tools end: a kept record
// then stays through the clears of this process.
bool unfinishedWriteMayStillLand();
void resetUnfinishedWriteForTests();

} // namespace bw
