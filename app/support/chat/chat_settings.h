#pragma once

// Where the support chat lives, chosen at deployment. Each value is an
// environment variable, else a preference, else the built-in value; the
// built-in values name the stand-in service's chat hosts (docs/standins.md),
// reached through the host map like the client API.
//
// | value          | environment                        | preference                  |
// |----------------|------------------------------------|-----------------------------|
// | embed URL      | BRINDLEWAVE_CHAT_EMBED_URL         | "support_chat_embed_url_v1" |
// | chat domain    | BRINDLEWAVE_CHAT_DOMAIN            | "support_chat_domain_v1"    |
// | loader URL     | BRINDLEWAVE_CHAT_LOADER_URL        | "support_chat_loader_url_v1"|
// | website id     | BRINDLEWAVE_CHAT_WEBSITE_ID        | "support_chat_website_id_v1"|
// | local page host| BRINDLEWAVE_CHAT_LOCAL_PAGE_HOST   | "support_chat_local_host_v1"|
//
// The embed URL is https with a host and an optional port ("https://host[:port]");
// its path "/chat/embed/" and "website_id" query are added here. An embed URL
// that is not https or has no host is refused and the built-in one is used.

#include <QString>
#include <QUrl>

namespace bw {

inline const QString kDefaultChatEmbedBase = QStringLiteral("https://go.chat.test");
inline const QString kDefaultChatDomain = QStringLiteral("chat.test");
inline const QString kDefaultChatLoaderUrl = QStringLiteral("https://client.chat.test/l.js");
inline const QString kDefaultChatWebsiteId = QStringLiteral("bw-website-0001");
inline const QString kDefaultChatLocalPageHost = QStringLiteral("support-page.local");

struct ChatSettings
{
    // "https://host[:port]" without a path.
    QString embedBase = kDefaultChatEmbedBase;
    QString chatDomain = kDefaultChatDomain;
    QString loaderUrl = kDefaultChatLoaderUrl;
    QString websiteId = kDefaultChatWebsiteId;
    QString localPageHost = kDefaultChatLocalPageHost;

    // embedBase + "/chat/embed/?website_id=" + websiteId.
    QUrl embedUrl() const;
    // The host is the chat domain or a subdomain of it ("." + domain); a host
    // that merely ends with the domain is outside. Case-insensitive.
    bool isChatHost(const QString &host) const;
    // An https page on a chat host: the only kind that gets the identity.
    bool isChatPage(const QUrl &url) const;
};

// The values in force now (environment, else preference, else built-in).
ChatSettings chatSettings();

} // namespace bw
