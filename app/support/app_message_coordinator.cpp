/*
 * Fetches service messages, keeps the raw list with its revision and marks, and derives the
 * published list and unread count from them. Revision hints, manual refreshes and the delayed
 * first fetch all meet in refreshSingleFlight(), which joins a running fetch, respects the
 * cool-down or calls fetchAppMessages(). Accepted replies and new marks end in publish(), which
 * applies expiry. Since stop() can run while a fetch is suspended, the code after each wait
 * compares session numbers before it changes shared state.
 */
#include "support/app_message_coordinator.h"

#include "api/api_client.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"

#include <stdexcept>

namespace bw {
namespace {

void log(const QString &line) { appLog(QStringLiteral("[AppMessageCoordinator] ") + line); }

QStringList idTexts(const QList<qint64> &ids)
{
    QStringList out;
    out.reserve(ids.size());
    for (qint64 id : ids)
        out.append(QString::number(id));
    return out;
}

} // namespace

// The client is chosen when a fetch runs, so null picks up whatever apiClient() returns at that
// moment. A given client is held as a bare pointer and must outlive its use here.
AppMessageCoordinator::AppMessageCoordinator(ApiClient *client, QObject *parent)
    : AppMessageCoordinator(Fetch([client]() -> QCoro::Task<ApiEnvelope<QList<AppMessage>>> {
          ApiClient &api = client ? *client : apiClient();
          co_return co_await api.getJson<QList<AppMessage>>(QString::fromLatin1(kAppMessagesPath),
                                                             std::function<QList<AppMessage>(const Json &)>(
                                                                 [](const Json &data) { return parseAppMessageList(data); }));
      }),
                            parent)
{
}

AppMessageCoordinator::AppMessageCoordinator(Fetch fetch, QObject *parent) : QObject(parent), m_fetch(std::move(fetch))
{
}

AppMessageCoordinator::~AppMessageCoordinator()
{
    // Wakes callers that joined a running fetch. They ignore the value and return without touching
    // this object.
    if (m_waiter)
        m_waiter->complete(false);
}

qint64 AppMessageCoordinator::nowS() const { return clock().nowMs() / 1000; }

void AppMessageCoordinator::startAppMessages()
{
    if (m_started)
        return;
    m_started = true;
    // The marks must be loaded before publishing, because publish() counts unread messages against
    // them.
    loadPrefs();
    publish();
    if (!m_messages.isEmpty())
        return;
    m_firstFetch = clock().singleShot(kFirstMessageFetchDelayMs, [this] {
        // stop() leaves the timer set, so it can fire after the session has ended. A new start
        // replaces the timer.
        if (!m_started)
            return;
        // The object and revision are passed as parameters because these are copied into the
        // coroutine's frame. Captures would belong to the temporary lambda, which is gone once the
        // first suspension returns to the timer.
        [](AppMessageCoordinator *self, qint64 revision) -> QCoro::Task<> {
            try {
                co_await self->refreshSingleFlight(revision);
            } catch (...) {
                log(QStringLiteral("first fetch failed: ") + currentError());
            }
        }(this, m_revision.value_or(1));
    });
}

void AppMessageCoordinator::loadPrefs()
{
    try {
        const Preferences &prefs = preferences();
        m_revision = prefs.getInt(QString::fromLatin1(kAppMessagesRevisionKey));
        const auto load = [&prefs](const char *key, QList<qint64> &order, QSet<qint64> &set) {
            QList<qint64> ids;
            // Each list has its own catch, so a failure in the read ids still lets the shown popup
            // ids load.
            try {
                ids = readStoredIdList(prefs.getStringList(QString::fromLatin1(key)).value_or(QStringList()));
            } catch (...) {
                ids.clear();
            }
            // Marks made in this process before a restart of the session
            // stay, whatever the store holds.
            for (qint64 id : ids)
                if (!set.contains(id)) {
                    set.insert(id);
                    order.append(id);
                }
        };
        load(kAppMessagesReadIdsKey, m_readOrder, m_readIds);
        load(kAppMessagesPopupShownIdsKey, m_shownOrder, m_shownIds);
    } catch (...) {
        log(QStringLiteral("load prefs failed: ") + currentError());
    }
}

void AppMessageCoordinator::stop()
{
    m_started = false;
    m_inFlight = false;
    // Makes a fetch that is still out recognise itself as old. Clearing the in-flight flag above
    // lets the next session fetch without waiting for it.
    ++m_session;
    if (m_waiter) {
        m_waiter->complete(true);
        m_waiter.reset();
    }
    // The cool-down ends with the session, so the next one may fetch at once.
    m_coolDownUntil.reset();
    // Must precede publish(), which then sends an empty list and brings the unread count to 0.
    m_messages.clear();
    publish();
}

QCoro::Task<> AppMessageCoordinator::onRevisionReceived(qint64 hint)
{
    if (!m_started || hint <= 0)
        co_return;
    try {
        if (!m_revision) {
            try {
                m_revision = preferences().getInt(QString::fromLatin1(kAppMessagesRevisionKey));
            } catch (...) {
                m_revision.reset();
            }
        }
        // A matching revision is enough only while a list is held. After a restart with stored
        // revision 7, a hint of 7 still fetches, because the messages themselves are not stored.
        if (m_revision && *m_revision >= hint && !m_messages.isEmpty())
            co_return;
        co_await refreshSingleFlight(hint);
    } catch (...) {
        log(QStringLiteral("onRevisionReceived failed: ") + currentError());
    }
}

QCoro::Task<> AppMessageCoordinator::refreshNow()
{
    if (!m_started)
        co_return;
    try {
        // Skips the revision comparison but not the cool-down. The number sent on is only a
        // fallback: with 7 held, 8 is recorded if the reply names no revision.
        co_await refreshSingleFlight(m_revision.value_or(0) + 1);
    } catch (...) {
        log(QStringLiteral("refreshNow failed: ") + currentError());
    }
}

QCoro::Task<> AppMessageCoordinator::refreshSingleFlight(qint64 revision)
{
    if (m_inFlight) {
        if (m_waiter) {
            // Waits on a copy, because the member is reset when the flight ends or the session
            // stops.
            OneShot<bool> waiter = *m_waiter;
            co_await waiter;
        }
        co_return;
    }
    // Measured on the monotonic clock, so changing the wall clock neither shortens nor lengthens
    // the wait.
    if (m_coolDownUntil && clock().monotonicMs() < *m_coolDownUntil)
        co_return;
    m_inFlight = true;
    OneShot<bool> waiter;
    m_waiter = waiter;
    const quint64 session = m_session;
    // The failure is held back so that the clean-up below runs first. Otherwise the in-flight flag
    // would stay set and later callers would wait for a flight that is over.
    std::exception_ptr failure;
    try {
        co_await fetchAppMessages(revision);
    } catch (...) {
        failure = std::current_exception();
    }
    // A stop already released this flight's waiter and may have let a new
    // one start; that one is not this flight's to end.
    if (session == m_session && m_waiter && m_waiter->sameAs(waiter)) {
        m_inFlight = false;
        m_waiter.reset();
    }
    waiter.complete(true);
    // Only the caller that started the flight receives the failure; those who joined simply
    // resume.
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> AppMessageCoordinator::fetchAppMessages(qint64 requested)
{
    const quint64 session = m_session;
    ApiEnvelope<QList<AppMessage>> reply = co_await m_fetch();
    // Drops a reply that outlived its session, before it can touch the list, the revision or the
    // cool-down.
    if (!m_started || session != m_session)
        co_return;
    if (reply.code != 0) {
        m_coolDownUntil = clock().monotonicMs() + kMessageFetchCoolDownMs;
        log(QStringLiteral("fetch failed code=%1 msg=%2; cooling down 60s").arg(reply.code).arg(reply.message));
        co_return;
    }
    const qint64 now = nowS();
    QList<AppMessage> kept;
    for (AppMessage &m : reply.data.value_or(QList<AppMessage>()))
        if (m.liveAt(now))
            kept.append(std::move(m));
    m_messages = std::move(kept);
    // The reply's own revision wins over the requested one: if 8 was requested and the reply says
    // 7, then 7 is kept.
    const qint64 revision =
        reply.meta && reply.meta->appMessagesRevision ? *reply.meta->appMessagesRevision : requested;
    m_revision = revision;
    // A failed save is only logged. The new list and revision stay in use for this process.
    try {
        if (!preferences().setInt(QString::fromLatin1(kAppMessagesRevisionKey), revision))
            throw std::runtime_error("prefs flush returned false");
    } catch (...) {
        log(QStringLiteral("save revision failed: ") + currentError());
    }
    publish();
    m_coolDownUntil.reset();
}

// Keeps the ordered list, which is what gets saved, in step with the set used for lookups. The
// result tells the caller whether there is anything new to save and publish.
bool AppMessageCoordinator::addId(QList<qint64> &ids, QSet<qint64> &set, qint64 id)
{
    if (set.contains(id))
        return false;
    set.insert(id);
    ids.append(id);
    return true;
}

void AppMessageCoordinator::saveIds(const char *key, const QList<qint64> &ids)
{
    try {
        // Throwing on a false result sends both kinds of failure to the one log line below; the
        // marks stay in memory.
        if (!preferences().setStringList(QString::fromLatin1(key), idTexts(ids)))
            throw std::runtime_error("prefs flush returned false");
    } catch (...) {
        log(QStringLiteral("save ids failed: ") + currentError());
    }
}

void AppMessageCoordinator::markMessageRead(qint64 id)
{
    if (!addId(m_readOrder, m_readIds, id))
        return;
    saveIds(kAppMessagesReadIdsKey, m_readOrder);
    publish();
}

void AppMessageCoordinator::markAllMessagesRead()
{
    bool changed = false;
    // addId() stands left of the || on purpose: with the operands swapped, the first new mark
    // would short-circuit the rest and leave them unread.
    for (const AppMessage &m : m_messages)
        changed = addId(m_readOrder, m_readIds, m.id) || changed;
    if (!changed)
        return;
    saveIds(kAppMessagesReadIdsKey, m_readOrder);
    publish();
}

void AppMessageCoordinator::markPopupShown(qint64 id)
{
    // Both marks are set before anything is saved or published. A message already read but not yet
    // shown writes only the shown list.
    const bool shown = addId(m_shownOrder, m_shownIds, id);
    const bool read = addId(m_readOrder, m_readIds, id);
    if (shown)
        saveIds(kAppMessagesPopupShownIdsKey, m_shownOrder);
    if (read)
        saveIds(kAppMessagesReadIdsKey, m_readOrder);
    if (shown || read)
        publish();
}

std::optional<AppMessage> AppMessageCoordinator::pendingForcePopup() const
{
    if (!m_started)
        return std::nullopt;
    // Checks expiry against the present time instead of using the published list, which may hold a
    // message that has expired since the last publish.
    const qint64 now = nowS();
    for (const AppMessage &m : m_messages)
        if (m.isForcePopup && !m_shownIds.contains(m.id) && m.liveAt(now))
            return m;
    return std::nullopt;
}

// Rebuilds the list and count from the raw messages. Of three messages, one expired and one read,
// two are published and one counts as unread. Expiry alone triggers no publish, so an expired
// message leaves the list at the next one.
void AppMessageCoordinator::publish()
{
    const qint64 now = nowS();
    QList<AppMessage> live;
    int unread = 0;
    for (const AppMessage &m : m_messages) {
        if (!m.liveAt(now))
            continue;
        live.append(m);
        if (!m_readIds.contains(m.id))
            ++unread;
    }
    // Stored before the signal, so that a slot reading liveMessages() gets the new list.
    m_live = std::move(live);
    emit liveMessagesChanged();
    if (unread != m_unread) {
        m_unread = unread;
        emit unreadCountChanged();
    }
}

AppMessageCoordinator &appMessageCoordinator()
{
    // Created on the first call even when another coordinator is installed, and never deleted, so
    // no destructor runs for it at process exit.
    static AppMessageCoordinator *own = new AppMessageCoordinator();
    return installedAppMessageCoordinator().currentOr(*own);
}

} // namespace bw
