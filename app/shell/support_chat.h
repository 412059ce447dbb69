#pragma once

// The one way into the support chat: "在线客服" in the settings, the
// diagnosis page and the recovery dialog's "联系客服" all call
// openSupportChat. The chat host (app/support) installs itself behind it;
// until then the service's website opens instead. Also the small rules the
// host keeps: the fallback overlay opened at most once, the signed-in user's
// data pushed into the chat page once per user, the idle teardown and the
// crash-burst window of the web view fuse.

#include "models/records/account_records.h"
#include "platform/replaceable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace bw {

class Timer;

class SupportChatHost
{
public:
    virtual ~SupportChatHost() = default;
    // The realtime chat first, else the fallback overlay, else the browser.
    virtual void openCrispOverlay(QObject *context) = 0;
};
inline Replaceable<SupportChatHost *> &installedSupportChatHost() { return processWideSlot<SupportChatHost *>(); }

// Through the installed host; without one, the website in the browser (or on
// the clipboard). context may be null. What the host throws reaches the
// caller.
QCoro::Task<void> openSupportChat(QObject *context);

// The site word the chat data carries.
inline const QString kSupportSiteWord = QStringLiteral("brindlewave");

// What the fallback chat view is told of the user.
struct SupportChatIdentity
{
    QString websiteId;
    std::optional<QString> email;
    std::optional<QString> userId;
    // The part of the e-mail before the first "@" (all of it without one).
    std::optional<QString> nickname;
    std::optional<QString> plan;
    QString site = kSupportSiteWord;
    bool operator==(const SupportChatIdentity &) const = default;
};
SupportChatIdentity supportChatIdentity(const std::optional<UserInfo> &user, const QString &websiteId);

// The fallback overlay: one entry however often it opens; a later open
// cancels a pending timer and only shows the entry again.
class SupportOverlayController
{
public:
    struct Overlay
    {
        virtual ~Overlay() = default;
        // Builds the chat view with identity into the context's root overlay.
        virtual void insert(QObject *context, const SupportChatIdentity &identity) = 0;
        virtual void rebuild() = 0;
    };
    void open(QObject *context, Overlay &overlay, const SupportChatIdentity &identity);
    void setPendingTimer(std::unique_ptr<Timer> timer);
    bool visible() const { return m_visible; }
    bool hasEntry() const { return m_hasEntry; }

private:
    bool m_hasEntry = false;
    bool m_visible = false;
    std::unique_ptr<Timer> m_pendingTimer;
};

// "user_id", then "account_email" and "plan" when not empty, then "site".
QList<std::pair<QString, QString>> supportSessionData(const UserInfo &user);
// The chat page's script that sets the session data, texts escaped for a
// single-quoted script string.
QString supportSessionDataScript(const QList<std::pair<QString, QString>> &pairs);

// Pushes each user's data once: a second panel open for the same user gives
// nothing, another user gives a push.
class SupportIdentityPusher
{
public:
    // The script to run now, or nothing.
    std::optional<QString> scriptFor(const std::optional<UserInfo> &user, bool pageReady);

private:
    QString m_lastPushed;
};

inline constexpr qint64 kSupportIdleTeardownUs = 900'000'000;
inline constexpr qint64 kSupportCrashWindowMs = 86'400'000;
// Whether the idle tick tears the hidden chat host down.
bool shouldTearDownIdleChat(bool panelOpen, qint64 idleUs);
// Whether a crash at crashAtMs counts as recent at nowMs (24 h inclusive);
// both are milliseconds since the Unix epoch.
bool isWithinCrashBurst(qint64 crashAtMs, qint64 nowMs);

} // namespace bw
