/*
 * Collects the chat's addresses and website id from environment variables, with built-in values
 * for those that are unset or empty. The environment is read again on each call.
 */
#include "support/chat/chat_page_settings.h"

#include <QUrl>
#include <QUrlQuery>

namespace bw {

namespace {

QString setting(const char *name, const char *fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

ChatPageSettings chatPageSettings()
{
    ChatPageSettings s;
    s.websiteId = setting("BRINDLEWAVE_CHAT_WEBSITE_ID", "bw-support-0001");
    s.chatDomain = setting("BRINDLEWAVE_CHAT_DOMAIN", "chat.brindlewave.test");
    QUrl embed(setting("BRINDLEWAVE_CHAT_EMBED_URL", "https://go.chat.brindlewave.test/chat/embed/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("website_id"), s.websiteId);
    // Replaces any query the configured URL already had, so website_id is the one item left.
    embed.setQuery(query);
    s.embedUrl = embed.toString(QUrl::FullyEncoded);
    s.loaderUrl = setting("BRINDLEWAVE_CHAT_LOADER_URL", "https://client.chat.brindlewave.test/l.js");
    return s;
}

} // namespace bw
