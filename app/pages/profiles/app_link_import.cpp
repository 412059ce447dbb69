/*
 * Turns an address that arrives as an app link into a profile import, once the user has agreed.
 * registerAppLinks() ties the link service to handleAppLink(), which asks and then passes the
 * address to importProfileFromUrl(). Both of these check the sign-in state, because the user can
 * sign in while the question is open. The container and actions are used after suspension points,
 * so they must outlive an import that is under way.
 */
#include "pages/profiles/app_link_import.h"

#include "l10n/message_lookup.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "pages/profiles/profiles_actions.h"
#include "platform/one_shot.h"
#include "shell/app_links_service.h"
#include "shell/shop_navigation.h"

namespace bw {

namespace {

quint32 themePrimary(ProviderContainer &container)
{
    const ThemeMode mode = container.read(themeSettingProvider).themeMode;
    Brightness b = mode == ThemeMode::dark ? Brightness::dark : Brightness::light;
    // The system mode has no brightness of its own and takes the platform's current one.
    if (mode == ThemeMode::system)
        b = container.read(systemBrightnessProvider);
    return container.read(genColorSchemeProvider(ColorSchemeKey{b})).primary;
}

} // namespace

QString appLinkDialogTitle()
{
    return localizedText("addProfile");
}

QString appLinkDialogBody(const QString &url, quint32 primaryArgb)
{
    // The mask drops the alpha byte and the padding keeps six digits: 0xFF0A0B0C becomes
    // "#0a0b0c".
    const QString colour = QStringLiteral("#%1").arg(primaryArgb & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
    // The question asks about the address, so the address ends it; a
    // locale whose question already carries its mark keeps that one.
    const QString question = localizedText("doYouWantToPass");
    const bool marked = question.endsWith(QLatin1Char('?')) || question.endsWith(QChar(0xFF1F));
    // A question without its own mark gets one after the address: the full-width form for Chinese
    // and Japanese, "?" otherwise.
    const QString mark = marked ? QString() : currentLocaleName().startsWith(QLatin1String("zh")) || currentLocaleName().startsWith(QLatin1String("ja")) ? QStringLiteral("\uFF1F") : QStringLiteral("?");
    return question.toHtmlEscaped() + QStringLiteral("<span style=\"text-decoration: underline; color: ") + colour +
           QStringLiteral(";\">&nbsp;") + url.toHtmlEscaped() + QStringLiteral("</span>") + mark;
}

void toProfilesPage(ProviderContainer &container)
{
    container.set(currentPageLabelProvider, PageLabel::profiles);
}

void showManagedProfileHint()
{
    globalState().showNotifier(QString::fromUtf8(kManagedImportRefusal));
}

QCoro::Task<void> importProfileFromUrl(ProviderContainer &container, ProfilesActions &actions, QString url)
{
    if (actions.signedIn()) {
        showManagedProfileHint();
        co_return;
    }
    // The import shows on the profiles page itself, not under whatever
    // route was open when the link came.
    if (QObject *root = globalState().navigator(); root != nullptr && root->property("depth").toInt() > 1) {
        try {
            popToFirstOf(root)();
        } catch (...) {
            appLog(QStringLiteral("[app-link] closing the open routes failed: ") +
                       exceptionText(std::current_exception()),
                   LogLevel::warning);
        }
    }
    toProfilesPage(container);
    co_await actions.importProfileFromUrl(std::move(url));
}

QCoro::Task<void> handleAppLink(ProviderContainer &container, ProfilesActions &actions, QString url)
{
    // A link is dropped silently here, without the hint that a direct import shows.
    if (actions.signedIn())
        co_return;
    OneShot<std::optional<bool>> answered;
    globalState().showMessage(
        appLinkDialogBody(url, themePrimary(container)),
        [answered](std::optional<bool> answer) mutable { answered.complete(answer); }, appLinkDialogTitle());
    const std::optional<bool> answer = co_await answered;
    // A dialog dismissed without an answer gives nullopt, which also differs from true and so
    // counts as a no.
    if (answer != true)
        co_return;
    co_await importProfileFromUrl(container, actions, std::move(url));
}

void registerAppLinks(ProviderContainer &container, ProfilesActions &actions)
{
    ProviderContainer *c = &container;
    ProfilesActions *a = &actions;
    auto listening = appLinksService().initAppLinksListen(
        [c, a](const QString &url) { auto handling = handleAppLink(*c, *a, url); });
}

void cancelAppLinksSubscription()
{
    appLinksService().cancelAppLinksSubscription();
}

} // namespace bw
