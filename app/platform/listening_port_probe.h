#pragma once

// Who listens on a local TCP port, for the helper-port check: free, occupied
// (with the owning process when it can be told) or probeFailed with a reason.
// The real probe reads Linux's socket tables; tests install their own.

#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

struct ListeningPortAnswer
{
    enum class State { free, occupied, probeFailed };
    State state = State::probeFailed;
    std::optional<qint64> pid;
    std::optional<QString> reason;
    bool operator==(const ListeningPortAnswer &) const = default;
};

class ListeningPortProbe
{
public:
    virtual ~ListeningPortProbe() = default;
    // Never throws.
    virtual QCoro::Task<ListeningPortAnswer> probe(int port) = 0;
};

// The installed probe, else the /proc one.
ListeningPortProbe &listeningPortProbe();
inline Replaceable<ListeningPortProbe *> &installedListeningPortProbe()
{
    return processWideSlot<ListeningPortProbe *>();
}

// Reads <procRoot>/net/tcp and tcp6 for a LISTEN socket on port at
// 127.0.0.1, 0.0.0.0, ::1 or ::, and finds its process by the socket's inode
// among <procRoot>/<pid>/fd. A table that cannot be read or parsed is
// probeFailed; a listener whose process cannot be seen is occupied without a
// pid. Blocking reads of small files: run it off the event loop.
ListeningPortAnswer readProcListeningPort(const QString &procRoot, int port);

class ProcListeningPortProbe final : public ListeningPortProbe
{
public:
    static constexpr qint64 kDefaultLimitMs = 1500;
    // The limit is a parameter so a test on a loaded machine can wait for the
    // read itself instead of racing the product's bound.
    explicit ProcListeningPortProbe(QString procRoot = QStringLiteral("/proc"), qint64 limitMs = kDefaultLimitMs)
        : m_root(std::move(procRoot)), m_limitMs(limitMs)
    {
    }
    // On the shared pool, bounded to the limit (probeFailed "timeout" past it).
    QCoro::Task<ListeningPortAnswer> probe(int port) override;

private:
    QString m_root;
    qint64 m_limitMs;
};

} // namespace bw
