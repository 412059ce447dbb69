/*
 * Hands each new stored locale, or none, to applyLanguageSetting, together with the system's
 * interface languages as they are when the change arrives.
 */
#include "settings/language_follower.h"

#include "l10n/message_lookup.h"
#include "models/state/settings_providers.h"

#include <QLocale>

namespace bw {

LanguageFollower::LanguageFollower(ProviderContainer &container)
{
    const auto onlyLocale = appSettingProvider.select([](const AppSettingProps &p) { return p.locale; });
    m_subscription = container.listen(onlyLocale, [](const std::optional<QString> &, const std::optional<QString> &next) {
        applyLanguageSetting(next, QLocale::system().uiLanguages());
    });
}

} // namespace bw
