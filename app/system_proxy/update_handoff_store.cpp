#include "system_proxy/update_handoff_store.h"

#include "platform/clock.h"
#include "platform/preferences.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <typeinfo>

namespace bw {

namespace {

QString recordKey()
{
    return QString::fromLatin1(kHandoffRecordKey);
}

QDateTime nowUtc()
{
    return QDateTime::fromMSecsSinceEpoch(clock().nowMs(), Qt::UTC);
}

QString currentErrorText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// One change of the journal: the next revision, and a time that never goes back.
void bump(MacosUpdateHandoffRecord &record, const QDateTime &at)
{
    record = copyHandoffRecord(record, record.revision + 1, at);
}

void upsertAttempt(MacosUpdateHandoffRecord &record, const InstallAttempt &attempt, const QDateTime &now)
{
    InstallAttempt added = attempt;
    auto same = std::find_if(record.attempts.begin(), record.attempts.end(),
                             [&](const InstallAttempt &a) { return a.attemptId == attempt.attemptId; });
    if (same != record.attempts.end()) {
        // A marker read again names the same attempt; what it already
        // collected stays with it.
        added.settlements = same->settlements;
        added.droppedSettlementCount = same->droppedSettlementCount;
        *same = added;
    } else {
        record.attempts.append(added);
    }
    std::stable_sort(record.attempts.begin(), record.attempts.end(),
                     [](const InstallAttempt &a, const InstallAttempt &b) { return a.createdAt < b.createdAt; });
    while (record.attempts.size() > kHandoffListCap) {
        const int victim = record.attempts.front().attemptId == added.attemptId ? 1 : 0;
        record.attempts.removeAt(victim);
        ++record.droppedAttemptCount;
    }
    bump(record, now);
}

void appendUnassociated(MacosUpdateHandoffRecord &record, const SystemProxySettlement &s)
{
    record.droppedUnassociatedCount += appendSettlementCapped(record.unassociated, s);
    bump(record, s.at);
}

// Past this a queued time is beyond what a date can hold.
constexpr qint64 kLatestQueuedSeconds = 8640000000000;
constexpr qint64 kQueuedWindowSeconds = 14 * 24 * 3600;

// At most limit UTF-16 units, one fewer where the cut would part a pair.
QString cutText(const QString &text, qsizetype limit, bool &cut)
{
    cut = text.size() > limit;
    if (!cut)
        return text;
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

QString textMember(const Json &marker, const char *key)
{
    if (!marker.is_object())
        return QString();
    const auto it = marker.find(key);
    return it != marker.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

// An integer, or a text of a decimal integer; else 0.
qint64 integerMember(const Json &marker, const char *key)
{
    if (!marker.is_object())
        return 0;
    const auto it = marker.find(key);
    if (it == marker.end())
        return 0;
    if (it->is_number_integer())
        return it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())
                   ? std::numeric_limits<qint64>::max()
                   : it->get<qint64>();
    if (it->is_string()) {
        bool ok = false;
        const qint64 value = fromStd(it->get<std::string>()).trimmed().toLongLong(&ok, 10);
        return ok ? value : 0;
    }
    return 0;
}

} // namespace

InstallAttempt MacosUpdateHandoffStore::parseHelperCommandResult(const Json &marker, const QDateTime &now,
                                                                 const QByteArray &bytes,
                                                                 const std::function<QString(const QByteArray &)> &digest)
{
    const QDateTime utc = now.toUTC();
    QStringList truncated;
    const auto take = [&](const char *key, qsizetype limit) {
        bool cut = false;
        const QString text = cutText(textMember(marker, key), limit, cut);
        if (cut)
            truncated.append(QString::fromLatin1(key));
        return text;
    };

    InstallReport report;
    report.rawStatus = take("status", 64);

    const qint64 queued = integerMember(marker, "queued_at");
    bool queuedFlagged = false;
    QDateTime queuedTime = utc;
    if (queued > kLatestQueuedSeconds)
        queuedFlagged = true;
    else if (queued >= 1)
        queuedTime = QDateTime::fromSecsSinceEpoch(queued, Qt::UTC);
    QDateTime createdAt = queuedTime;
    if (queuedTime > utc || queuedTime < utc.addSecs(-kQueuedWindowSeconds)) {
        queuedFlagged = true;
        createdAt = utc;
    }
    if (queuedFlagged)
        truncated.append(QStringLiteral("queued_at"));

    report.error = take("err", 1024);
    report.backup = take("backup", 1024);
    report.expectedVersion = take("expected_version", 128);
    report.helperLog = take("helper_log", 1024);
    report.expectedBuild = integerMember(marker, "expected_build");
    report.queuedAt = queued;
    report.markerByteLength = bytes.size();
    report.truncatedFields = truncated;
    report.evidence = installEvidenceFor(report.rawStatus);
    report.authorizationCommandEvidence = authorizationEvidenceFor(report.rawStatus);

    InstallAttempt attempt;
    attempt.attemptId = digest(bytes);
    attempt.createdAt = createdAt;
    attempt.install = std::move(report);
    return attempt;
}

MacosUpdateHandoffStore::MacosUpdateHandoffStore() = default;

MacosUpdateHandoffStore::~MacosUpdateHandoffStore()
{
    *m_alive = false;
}

bool MacosUpdateHandoffStore::hasPendingWork() const
{
    return m_pendingAttempt || !m_attemptSettlements.isEmpty() || !m_unassociatedSettlements.isEmpty() ||
           m_droppedAttemptSettlements != 0 || m_droppedUnassociated != 0;
}

void MacosUpdateHandoffStore::initializeFromMarker(const InstallAttempt &attempt)
{
    if (m_initialized)
        return;
    try {
        m_initialized = true;
        m_currentAttemptId = attempt.attemptId;
        m_pendingAttempt = attempt;
        for (const SystemProxySettlement &s : std::as_const(m_buffered))
            m_droppedAttemptSettlements += appendSettlementCapped(m_attemptSettlements, s);
        m_droppedAttemptSettlements += m_droppedBeforeInit;
        m_buffered.clear();
        m_droppedBeforeInit = 0;
        scheduleHandoffFlush();
    } catch (...) {
        logUpdateHandoff(QStringLiteral("initializeFromMarker dropped: ") + currentErrorText() + QLatin1Char('\n'));
    }
}

void MacosUpdateHandoffStore::initializeNoMarker(bool markerExpected)
{
    if (m_initialized)
        return;
    try {
        m_initialized = true;
        if (markerExpected) {
            m_markerUnusable = true;
            for (const SystemProxySettlement &s : std::as_const(m_buffered))
                m_droppedUnassociated += appendSettlementCapped(m_unassociatedSettlements, s);
            m_droppedUnassociated += m_droppedBeforeInit;
        } else {
            m_noUpdatePending = true;
        }
        m_buffered.clear();
        m_droppedBeforeInit = 0;
        if (!m_unassociatedSettlements.isEmpty())
            scheduleHandoffFlush();
    } catch (...) {
        logUpdateHandoff(QStringLiteral("initializeNoMarker dropped: ") + currentErrorText() + QLatin1Char('\n'));
    }
}

void MacosUpdateHandoffStore::recordProxySettlement(const SystemProxySettlement &settlement)
{
    try {
        if (m_noUpdatePending)
            return;
        if (!m_initialized) {
            m_droppedBeforeInit += appendSettlementCapped(m_buffered, settlement);
            return;
        }
        if (m_currentAttemptId) {
            m_droppedAttemptSettlements += appendSettlementCapped(m_attemptSettlements, settlement);
            scheduleHandoffFlush();
        } else if (m_markerUnusable) {
            m_droppedUnassociated += appendSettlementCapped(m_unassociatedSettlements, settlement);
            scheduleHandoffFlush();
        }
    } catch (...) {
        logUpdateHandoff(QStringLiteral("recordProxySettlement dropped: ") + currentErrorText() + QLatin1Char('\n'));
    }
}

void MacosUpdateHandoffStore::scheduleHandoffFlush()
{
    if (m_flushScheduled || m_flushInFlight)
        return;
    m_flushScheduled = true;
    auto run = [this, alive = std::weak_ptr<bool>(m_alive)] {
        const auto guard = alive.lock();
        if (!guard || !*guard)
            return;
        m_flushScheduled = false;
        if (m_flushInFlight || !hasPendingWork())
            return;
        m_flushInFlight = true;
        try {
            hydrateHandoffRecord();
        } catch (...) {
            logUpdateHandoff(QStringLiteral("background worker failed: ") + currentErrorText() + QLatin1Char('\n'));
        }
        m_flushInFlight = false;
        if (hasPendingWork())
            scheduleHandoffFlush();
    };
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, run, Qt::QueuedConnection);
    else
        run();
}

void MacosUpdateHandoffStore::ensureLoaded()
{
    if (!m_hydrated)
        load();
}

void MacosUpdateHandoffStore::load()
{
    m_hydrated = true;
    try {
        const std::optional<QString> raw = preferences().getString(recordKey());
        if (!raw || raw->isEmpty())
            return;
        auto decoded = decodeHandoffRecord(*raw);
        if (!decoded) {
            m_persistProblem = PersistProblem::corrupt;
            m_persistProblemReason = decoded.error();
            logUpdateHandoff(QStringLiteral("hydrate found a corrupt persisted record; preserving raw bytes and keeping "
                                            "new evidence in memory only: ") +
                             decoded.error() + QLatin1Char('\n'));
            return;
        }
        m_record = std::move(*decoded);
    } catch (const std::exception &e) {
        m_persistProblem = PersistProblem::readFailed;
        m_persistProblemReason = QString::fromUtf8(typeid(e).name());
        logUpdateHandoff(QStringLiteral("hydrate read failed; preserving the persisted record and keeping new evidence "
                                        "in memory only: ") +
                         QString::fromUtf8(e.what()) + QLatin1Char('\n'));
    } catch (...) {
        m_persistProblem = PersistProblem::readFailed;
        m_persistProblemReason = QStringLiteral("unknown");
        logUpdateHandoff(QStringLiteral("hydrate read failed; preserving the persisted record and keeping new evidence "
                                        "in memory only: unknown error\n"));
    }
}

void MacosUpdateHandoffStore::hydrateHandoffRecord()
{
    ensureLoaded();
    while (hasPendingWork()) {
        const std::optional<InstallAttempt> attempt = std::exchange(m_pendingAttempt, std::nullopt);
        const QList<SystemProxySettlement> forAttempt = std::exchange(m_attemptSettlements, {});
        const QList<SystemProxySettlement> unassociated = std::exchange(m_unassociatedSettlements, {});
        const qint64 droppedForAttempt = std::exchange(m_droppedAttemptSettlements, 0);
        const qint64 droppedUnassociated = std::exchange(m_droppedUnassociated, 0);

        MacosUpdateHandoffRecord record = m_record.value_or(MacosUpdateHandoffRecord());
        const QDateTime now = nowUtc();
        if (attempt)
            upsertAttempt(record, *attempt, now);

        if (m_currentAttemptId) {
            const auto attemptIndex = [&]() -> qsizetype {
                for (qsizetype i = 0; i < record.attempts.size(); ++i)
                    if (record.attempts[i].attemptId == *m_currentAttemptId)
                        return i;
                return -1;
            };
            for (const SystemProxySettlement &s : forAttempt) {
                const qsizetype i = attemptIndex();
                if (i < 0) {
                    appendUnassociated(record, s);
                    continue;
                }
                InstallAttempt &target = record.attempts[i];
                target.droppedSettlementCount += appendSettlementCapped(target.settlements, s);
                bump(record, s.at);
            }
            if (droppedForAttempt != 0) {
                if (const qsizetype i = attemptIndex(); i >= 0)
                    record.attempts[i].droppedSettlementCount += droppedForAttempt;
                else
                    record.droppedUnassociatedCount += droppedForAttempt;
                bump(record, now);
            }
        }
        for (const SystemProxySettlement &s : unassociated)
            appendUnassociated(record, s);
        if (droppedUnassociated != 0) {
            record.droppedUnassociatedCount += droppedUnassociated;
            bump(record, now);
        }

        m_record = pruneHandoffRecord(record, now);
        if (m_persistProblem != PersistProblem::none)
            continue;
        const auto text = encodeHandoffRecordChecked(*m_record);
        if (!text) {
            logUpdateHandoff(QStringLiteral("background worker failed: ") + text.error() + QLatin1Char('\n'));
            return;
        }
        (void)persistHandoffRecord(*text);
    }
}

bool MacosUpdateHandoffStore::persistHandoffRecord(const QString &text)
{
    try {
        if (preferences().setString(recordKey(), text))
            return true;
        logUpdateHandoff(QStringLiteral("prefs write returned false"));
    } catch (...) {
        logUpdateHandoff(QStringLiteral("prefs write failed: ") + currentErrorText() + QLatin1Char('\n'));
    }
    return false;
}

MacosUpdateHandoffStore &macosUpdateHandoffStore()
{
    static MacosUpdateHandoffStore store;
    return installedMacosUpdateHandoffStore().currentOr(store);
}

} // namespace bw
