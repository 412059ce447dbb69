#pragma once

// Looks at the mixed port from outside before the core binds it: can we
// connect to it, can we bind it ourselves? Something already listening there
// belongs to another program, and the system-proxy settlement must not point
// the machine's proxy settings at it.

#include "models/records/enums_core_process.h"
#include "models/records/enums_system_proxy.h"
#include "platform/json.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

struct PortSample
{
    ConnectEvidence connect = ConnectEvidence::failed;
    BindEvidence bind = BindEvidence::notRun;
    QString detail;
    QString toString() const;
};

struct PortObservation
{
    qint64 id = 0;
    int port = 0;
    // true occupied, false free, none unknown.
    std::optional<bool> verdict;
    PortSample initial;
    std::optional<PortSample> confirm;
    QDateTime observedAt;
    std::optional<QDateTime> g1WriteSkippedAt;
};

Json portObservationToJson(const PortObservation &observation);

// What one socket step answered: success, or the OS error code and message;
// timedOut when the platform itself gave up.
struct SocketStepResult
{
    bool ok = false;
    std::optional<int> osCode;
    QString message;
    bool timedOut = false;
};

// The socket operations behind a sample. The real ones use the operating
// system's sockets; a test installs its own to show foreign error codes or a
// step that never answers.
class PortSocketSteps
{
public:
    virtual ~PortSocketSteps() = default;
    // A TCP connection to 127.0.0.1 on port, closed again at once.
    virtual QCoro::Task<SocketStepResult> connectLoopback(int port);
    // Binds and listens on address ("127.0.0.1", "0.0.0.0", "::") and port, not
    // shared, and closes again; a failed close is an error with no code.
    virtual QCoro::Task<SocketStepResult> bindAndClose(QString address, int port);
};

PortSocketSteps &portSocketSteps();
inline Replaceable<PortSocketSteps *> &installedPortSocketSteps() { return processWideSlot<PortSocketSteps *>(); }

// Takes samples, one chain per port, so two probes of one port never bind it
// at the same time and see each other as the occupant.
class PortSampler final
{
public:
    static constexpr qint64 kConnectLimitMs = 1000;
    static constexpr qint64 kBindLimitMs = 1000;

    QCoro::Task<PortSample> sample(int port, bool wide, bool runBind);
    QCoro::Task<PortSample> samplePort(int port, bool wide, bool runBind);
    QCoro::Task<ConnectEvidence> probeConnect(int port, QString &detail);
    QCoro::Task<BindEvidence> probeBind(int port, bool wide, QString &detail);
    QCoro::Task<BindEvidence> bindOnce(QString address, int port, QString &detail);

    bool hasChain(int port) const { return m_tails.contains(port); }

private:
    QHash<int, OneShot<bool>> m_tails;
};

class PortProbe final
{
public:
    static constexpr qint64 kConfirmPauseMs = 250;

    explicit PortProbe(PortSampler &sampler) : m_sampler(&sampler) {}

    // Never throws.
    QCoro::Task<void> observeBeforeBind(int port, bool wide, bool confirmThreeTimes = false);
    void resetObservation();
    PortOwnership ownership(int port) const;
    void markG1WriteSkipped(int port);

    std::optional<bool> verdict() const { return m_verdict; }
    std::optional<int> observedPort() const { return m_observedPort; }
    const std::optional<PortObservation> &lastObservation() const { return m_lastObservation; }
    qint64 generation() const { return m_generation; }

private:
    QCoro::Task<void> observe(qint64 e, int port, bool wide, bool confirmThreeTimes);

    PortSampler *m_sampler;
    std::optional<bool> m_verdict;
    std::optional<int> m_observedPort;
    std::optional<PortObservation> m_lastObservation;
    qint64 m_generation = 0;
};

// The process-wide ones, created on first use.
PortSampler &portSampler();
PortProbe &portProbe();
inline Replaceable<PortProbe *> &installedPortProbe() { return processWideSlot<PortProbe *>(); }

} // namespace bw
