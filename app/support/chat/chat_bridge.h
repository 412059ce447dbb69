#pragma once

// What passes between the app and the chat page: the page's configuration,
// the script the app injects into each loaded chat page, the commands it
// runs there, the escaping of every text put into a command, and the reading
// of the page's bridge messages.
//
// The page talks to the app through one object, window.vornellSupport, with
// one call, postMessage(json): json is {"t": type, "p": payload}. The host
// applies the known types (ready, heartbeat, unread, message_received,
// chat_closed, diag, load_error) and ignores any other.

#include "models/records/account_records.h"
#include "platform/js_literal.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

namespace bw {

inline const QString kChatUserAgent = QStringLiteral(
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Mobile "
    "Safari/537.36");
inline const QString kChatBridgeObjectName = QStringLiteral("vornellSupport");

inline const QString kChatOpenScript = QStringLiteral(
    "try{$crisp.push(['do','chat:show']);$crisp.push(['do','chat:open']);if(window.vornellEnsureChatVisible){"
    "vornellEnsureChatVisible();setTimeout(vornellEnsureChatVisible,300);}if(window.vornellEnsureFit){"
    "vornellEnsureFit();setTimeout(vornellEnsureFit,300);}}catch(e){}");
inline const QString kChatCloseScript = QStringLiteral("try{$crisp.push(['do','chat:close']);}catch(e){}");
inline const QString kChatClearStorageScript =
    QStringLiteral("try{localStorage.clear();sessionStorage.clear();}catch(e){}");

// The longest "diag" text that reaches the log; the rest is cut.
inline constexpr int kChatDiagLogLimit = 600;
// Bridge messages longer than this are dropped unread.
inline constexpr int kChatBridgeMessageLimit = 64 * 1024;

using ChatSessionPairs = QList<std::pair<QString, QString>>;
// "user_id", "account_email", "plan" (each only when not empty), then "site".
// Signed out: only "site".
ChatSessionPairs chatIdentityPairs(const std::optional<UserInfo> &user);
// "try{$crisp.push(['set','session:data',[[...]]]);}catch(e){}".
QString buildSessionDataScript(const ChatSessionPairs &pairs);
// The script injected once per loaded chat page, with the identity's session
// data command inside.
QString buildHookScript(const ChatSessionPairs &pairs);

struct ChatBridgeMessage
{
    QString type;
    // Null when the page sent none.
    QVariant payload;
};
// Reads one postMessage text; nothing when it is not a JSON object with a
// text "t", or is too long.
std::optional<ChatBridgeMessage> readChatBridgeMessage(const QByteArray &json);

// The unread count an "unread" payload gives: a number truncated toward zero,
// never below 0; anything else gives 0.
int unreadCountFromPayload(const QVariant &payload);
// A payload as one log line: text as is, else its JSON; line breaks become
// spaces and the result is cut to limit characters.
QString chatPayloadLogText(const QVariant &payload, int limit = kChatDiagLogLimit);

} // namespace bw
