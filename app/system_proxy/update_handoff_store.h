#pragma once

// The one owner of the update hand-off journal in this process. Once per run
// the self-update start-up tells it whether an update is pending; until then
// settlements wait in a small buffer, afterwards they go with the install
// attempt, stay as unassociated evidence, or are dropped when no update is
// pending. One writer stores the journal, a stored record that cannot be read
// is never written over in that run.

#include "platform/replaceable.h"
#include "system_proxy/handoff_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class MacosUpdateHandoffStore final
{
public:
    enum class PersistProblem { none, corrupt, readFailed };

    MacosUpdateHandoffStore();
    ~MacosUpdateHandoffStore();
    MacosUpdateHandoffStore(const MacosUpdateHandoffStore &) = delete;
    MacosUpdateHandoffStore &operator=(const MacosUpdateHandoffStore &) = delete;

    // The first initialisation wins; later calls change nothing.
    void initializeFromMarker(const InstallAttempt &attempt);
    void initializeNoMarker(bool markerExpected);

    void recordProxySettlement(const SystemProxySettlement &settlement);

    // The install attempt an installer's result marker stands for. Texts are
    // cut to their limits (never between the halves of a surrogate pair) and
    // listed as truncated; a queued time out of range or outside the last 14
    // days is flagged and the attempt dated now. The id is digest(bytes), so
    // reading the same marker again names the same attempt.
    static InstallAttempt parseHelperCommandResult(const Json &marker, const QDateTime &now, const QByteArray &bytes,
                                                   const std::function<QString(const QByteArray &)> &digest);

    // Queues one writer run on the event loop unless one is queued or running.
    void scheduleHandoffFlush();
    // The writer: loads the stored journal once, then applies and stores
    // pending work until none is left.
    void hydrateHandoffRecord();
    // Reads the stored journal if that has not happened yet; writes nothing.
    void ensureLoaded();

    // "[macos-update-handoff] prefs write returned false" / "... failed: ".
    static bool persistHandoffRecord(const QString &text);

    bool initialized() const { return m_initialized; }
    bool noUpdatePending() const { return m_noUpdatePending; }
    bool markerUnusable() const { return m_markerUnusable; }
    bool flushScheduled() const { return m_flushScheduled; }
    bool flushInFlight() const { return m_flushInFlight; }
    bool hasPendingWork() const;
    const std::optional<MacosUpdateHandoffRecord> &record() const { return m_record; }
    PersistProblem persistProblem() const { return m_persistProblem; }
    const QString &persistProblemReason() const { return m_persistProblemReason; }
    const QList<SystemProxySettlement> &bufferedSettlements() const { return m_buffered; }
    qint64 droppedBeforeInit() const { return m_droppedBeforeInit; }

private:
    void load();

    bool m_initialized = false;
    bool m_noUpdatePending = false;
    bool m_markerUnusable = false;
    std::optional<QString> m_currentAttemptId;
    std::optional<InstallAttempt> m_pendingAttempt;
    QList<SystemProxySettlement> m_buffered;
    QList<SystemProxySettlement> m_attemptSettlements;
    QList<SystemProxySettlement> m_unassociatedSettlements;
    qint64 m_droppedBeforeInit = 0;
    qint64 m_droppedAttemptSettlements = 0;
    qint64 m_droppedUnassociated = 0;
    std::optional<MacosUpdateHandoffRecord> m_record;
    bool m_hydrated = false;
    PersistProblem m_persistProblem = PersistProblem::none;
    QString m_persistProblemReason;
    bool m_flushScheduled = false;
    bool m_flushInFlight = false;
    // Lets a queued writer run find out that the store is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

MacosUpdateHandoffStore &macosUpdateHandoffStore();
inline Replaceable<MacosUpdateHandoffStore *> &installedMacosUpdateHandoffStore()
{
    return processWideSlot<MacosUpdateHandoffStore *>();
}

} // namespace bw
