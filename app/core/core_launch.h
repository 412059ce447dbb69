#pragma once

#include "core/core_executable.h"
#include "platform/one_shot.h"
#include "models/records/core_start_outcomes.h"
#include "models/records/enums_core_process.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class QProcess;

namespace bw {

class CoreIpcClient;
class HelperClient;
class ProviderContainer;

// The privileged helper refused to start a core while one may still be running.
class HelperSlotNotFree final : public std::runtime_error
{
public:
    HelperSlotNotFree() : std::runtime_error("HelperSlotNotFree: owner-start refused (see [core-start] log)") {}
};

// The core did not connect back in time, or the socket never got bound.
class CoreConnectTimeout final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};


// Starts the core process, waits for it to connect back to the link, and
// shuts it down. Every start and every shutdown advances the launch
// generation; a launch that finds its generation taken ends with StaleLaunch.
class CoreLauncher final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kConnectBackMs = 30000;
    static constexpr qint64 kHelperConnectBackMs = 15000;
    static constexpr qint64 kListenWaitMs = 30000;

    // helper may be null: the helper lane is then never taken.
    explicit CoreLauncher(CoreIpcClient &client, HelperClient *helper = nullptr, QObject *parent = nullptr);
    ~CoreLauncher() override;

    // Completes once a core has connected back on the link. Throws StaleLaunch
    // (models/core_start_outcomes.h),
    // HelperSlotNotFree, CoreConnectTimeout or the process start's error.
    QCoro::Task<> startCore();
    // True at once when no core is connected; with wait, otherwise the answer
    // of the retired connection's close (the caller bounds that wait), or
    // true at once when that connection has closed already.
    QCoro::Task<bool> shutdownCore(bool wait);
    // Waits for the listening socket, starts the core; the empty text on success.
    QCoro::Task<QString> preloadCore();

    void guardLaunchCurrent(qint64 generation, const QString &where) const;
    qint64 launchGeneration() const { return m_launchGeneration; }
    bool hasCoreProcess() const { return m_coreProcess != nullptr; }
    std::optional<qint64> corePid() const;
    // A core asked to end that is still running: the current one or one
    // retired by a shutdown. A hung core would otherwise outlive the app,
    // holding the mixed port and, in TUN mode, the routes.
    bool hasLingeringCore() const;
    // Gives every lingering core graceMs to end, then kills what is left and
    // waits for it to go (at most graceMs again). The number killed.
    QCoro::Task<int> killLingeringCores(qint64 graceMs);

    // Whether the helper starts the core on this system; false unless set
    // (and never on the platform the product targets).
    void setHelperLaneAvailable(std::function<bool()> available) { m_helperLaneAvailable = std::move(available); }

    CoreIpcClient &client() { return m_client; }

private:
    QCoro::Task<QProcess *> directProcessStart(qint64 generation, QString argument);
    void terminate(QProcess *process);

    CoreIpcClient &m_client;
    HelperClient *m_helper = nullptr;
    qint64 m_launchGeneration = 0;
    QProcess *m_coreProcess = nullptr;
    std::vector<QPointer<QProcess>> m_retired;
    std::function<bool()> m_helperLaneAvailable;
};

// The one way the start-up runner and recovery bring a core up: marks the
// core connecting, starts it (never answering within 300 ms), and writes
// connected or disconnected unless the caller's ownership moved (isCurrent
// answering false; absent or nothing counts as current), which gives stale
// and writes nothing. A coordinator caller gets HelperSlotNotFree rethrown.
QCoro::Task<priv::ConnectCoreResult> connectCore(CoreLauncher &launcher, ProviderContainer &container,
                                                 bool isCoordinatorCaller,
                                                 std::function<std::optional<bool>()> isCurrent = {});

} // namespace bw
