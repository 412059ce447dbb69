/*
 * Resolves the chat's settings and answers which hosts and URLs belong to the chat. Each value is
 * looked up in the environment, then in the stored preferences, then in the built-in defaults,
 * afresh on every chatSettings call.
 */
#include "support/chat/chat_settings.h"

#include "platform/preferences.h"

#include <QUrlQuery>

namespace bw {

namespace {

QString setting(const char *environment, const QString &preference, const QString &builtIn)
{
    // Trimmed before the test, so a variable holding only spaces counts as unset and the stored
    // preference is tried next.
    const QString fromEnvironment = qEnvironmentVariable(environment).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString stored = preferences().getString(preference).value_or(QString()).trimmed();
    return stored.isEmpty() ? builtIn : stored;
}

// Accepts a bare https origin, with a port if wanted. A path other than a single slash, a user
// name, a query or a fragment makes it unusable, since embedUrl supplies the path and query
// itself.
bool usableEmbedBase(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && (url.path().isEmpty() || url.path() == QLatin1String("/")) &&
           !url.hasQuery() && !url.hasFragment();
}

} // namespace

QUrl ChatSettings::embedUrl() const
{
    QUrl url(embedBase);
    url.setPath(QStringLiteral("/chat/embed/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("website_id"), websiteId);
    url.setQuery(query);
    return url;
}

bool ChatSettings::isChatHost(const QString &host) const
{
    const QString name = host.toLower();
    const QString domain = chatDomain.toLower();
    if (name.isEmpty() || domain.isEmpty())
        return false;
    // The added dot keeps the match on a label boundary: for the domain chat.test, go.chat.test
    // matches but mychat.test does not.
    return name == domain || name.endsWith(QLatin1Char('.') + domain);
}

bool ChatSettings::isChatPage(const QUrl &url) const
{
    // isChatHost looks at the name alone, so the scheme has to be tested here.
    return url.scheme() == QLatin1String("https") && isChatHost(url.host());
}

ChatSettings chatSettings()
{
    ChatSettings settings;
    const QString base = setting("BRINDLEWAVE_CHAT_EMBED_URL", QStringLiteral("support_chat_embed_url_v1"),
                                 kDefaultChatEmbedBase);
    // An unusable base falls straight back to the built-in one; a bad environment value does not
    // lead to a second look at the stored preference.
    settings.embedBase = usableEmbedBase(base) ? QUrl(base).adjusted(QUrl::StripTrailingSlash).toString()
                                               : kDefaultChatEmbedBase;
    settings.chatDomain =
        setting("BRINDLEWAVE_CHAT_DOMAIN", QStringLiteral("support_chat_domain_v1"), kDefaultChatDomain).toLower();
    settings.loaderUrl =
        setting("BRINDLEWAVE_CHAT_LOADER_URL", QStringLiteral("support_chat_loader_url_v1"), kDefaultChatLoaderUrl);
    settings.websiteId =
        setting("BRINDLEWAVE_CHAT_WEBSITE_ID", QStringLiteral("support_chat_website_id_v1"), kDefaultChatWebsiteId);
    settings.localPageHost = setting("BRINDLEWAVE_CHAT_LOCAL_PAGE_HOST", QStringLiteral("support_chat_local_host_v1"),
                                     kDefaultChatLocalPageHost)
                                 .toLower();
    return settings;
}

} // namespace bw
