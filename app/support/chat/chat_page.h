#pragma once

// The customer-service page's local HTML page: the live chat's loader opened
// full-window, with its launcher and branding hidden, reporting "crisp_ready"
// or "crisp_error" back through the title and the console.
//
// The page runs remote script, so it is written where nobody else can put
// or swap a file: a 0700 folder of ours, the file created exclusively at
// 0600. The page's web view loads only that one file URL, and its local
// content may fetch the remote loader but no other local file.

#include "platform/expected.h"
#include "shell/support_chat.h"
#include "support/chat/chat_settings.h"

#include <QString>
#include <QUrl>

namespace bw {

inline const QString kChatPageReady = QStringLiteral("crisp_ready");
inline const QString kChatPageError = QStringLiteral("crisp_error");
struct ChatPageTheme
{
    QString name;
    QString background;
};
ChatPageTheme chatPageTheme(bool dark);

QString buildChatPageHtml(const ChatPageTheme &theme, const SupportChatIdentity &identity, const QString &loaderUrl);

// The private folder the page files live in, made (0700) when missing.
Expected<QString, QString> chatPageDir();
// "crisp_chat_<nowMs>.html" in that folder, created exclusively at 0600 with
// html; the file's path, or the error's text.
Expected<QString, QString> writeChatPageFile(const QString &html, qint64 nowMs);

// The page web view's navigation rule: nothing, the page's own file, the
// socket and inline schemes, and the chat's domain with its subdomains load
// in place; everything else is cancelled, and a web address goes to the
// browser.
enum class PageNavigation { Allow, Cancel, OpenInBrowser };
PageNavigation decidePageNavigation(const QUrl &url, const ChatSettings &settings, const QString &pageFile);

} // namespace bw
