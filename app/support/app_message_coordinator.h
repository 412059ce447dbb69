#pragma once

// The one owner of the service's messages in the process: it fetches the
// list when a reply's revision says the copy here is stale (or 3 s after a
// session starts), keeps which messages were read and which forced popups
// were shown, and publishes the live list and the unread count. A failed
// fetch holds every further fetch off for 60 s; only one fetch runs at a
// time, and whoever asks during it waits for that one.
//
// The marks and the revision outlive sign-outs and account switches; the
// list itself is never stored.

#include "api/api_envelope.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"
#include "support/app_message.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class ApiClient;
class Timer;

inline constexpr const char *kAppMessagesRevisionKey = "app_messages_revision_v1";
inline constexpr const char *kAppMessagesReadIdsKey = "app_messages_read_ids_v1";
inline constexpr const char *kAppMessagesPopupShownIdsKey = "app_messages_popup_shown_ids_v1";
inline constexpr qint64 kFirstMessageFetchDelayMs = 3000;
inline constexpr qint64 kMessageFetchCoolDownMs = 60000;

class AppMessageCoordinator final : public QObject
{
    Q_OBJECT
public:
    // One fetch of the list; the app's sends getJson on the client API.
    using Fetch = std::function<QCoro::Task<ApiEnvelope<QList<AppMessage>>>()>;

    // client: the API client the fetch goes through; null means the app's.
    explicit AppMessageCoordinator(ApiClient *client = nullptr, QObject *parent = nullptr);
    explicit AppMessageCoordinator(Fetch fetch, QObject *parent = nullptr);
    ~AppMessageCoordinator() override;

    // A signed-in session began: loads the stored marks and revision and
    // fetches 3 s later unless a hint fetched first. Again while started: nothing.
    void startAppMessages();
    // The session ended: the list empties (and is published); marks and
    // revision stay. A fetch still out ends without effect.
    void stop();
    // A reply's messages revision. Never throws.
    QCoro::Task<> onRevisionReceived(qint64 revision);
    // The centre's pull; ends once the fetch it started or joined ended.
    QCoro::Task<> refreshNow();

    void markMessageRead(qint64 id);
    void markAllMessagesRead();
    // A shown popup counts as read as well.
    void markPopupShown(qint64 id);

    // The first forced, unshown, live message in the service's order.
    std::optional<AppMessage> pendingForcePopup() const;
    bool isRead(qint64 id) const { return m_readIds.contains(id); }
    bool isStarted() const { return m_started; }
    std::optional<qint64> revision() const { return m_revision; }

    const QList<AppMessage> &liveMessages() const { return m_live; }
    int unreadCount() const { return m_unread; }

signals:
    // After every publish, whether or not the list changed.
    void liveMessagesChanged();
    // Only when the count changed.
    void unreadCountChanged();

private:
    void loadPrefs();
    QCoro::Task<> refreshSingleFlight(qint64 revision);
    QCoro::Task<> fetchAppMessages(qint64 revision);
    void saveIds(const char *key, const QList<qint64> &ids);
    bool addId(QList<qint64> &ids, QSet<qint64> &set, qint64 id);
    void publish();
    qint64 nowS() const;

    Fetch m_fetch;
    std::optional<qint64> m_revision;
    QList<AppMessage> m_messages;
    QList<qint64> m_readOrder;
    QSet<qint64> m_readIds;
    QList<qint64> m_shownOrder;
    QSet<qint64> m_shownIds;
    bool m_started = false;
    bool m_inFlight = false;
    std::optional<OneShot<bool>> m_waiter;
    std::optional<qint64> m_coolDownUntil;
    // Counts stops, so a reply from before one is dropped even when a new
    // session started meanwhile.
    quint64 m_session = 0;
    std::unique_ptr<Timer> m_firstFetch;
    QList<AppMessage> m_live;
    int m_unread = 0;
};

inline Replaceable<AppMessageCoordinator *> &installedAppMessageCoordinator()
{
    return processWideSlot<AppMessageCoordinator *>();
}
// The installed coordinator, else the process's own, made on first use.
AppMessageCoordinator &appMessageCoordinator();

} // namespace bw
