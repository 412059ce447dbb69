#include "pages/home/dns_reset.h"

#include "l10n/message_lookup.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"

namespace bw {

Dns defaultDnsSettings() { return Dns(); }

void resetDnsToDefaults(ProviderContainer &container, std::function<void(bool)> done)
{
    const LocalizedTexts texts = currentLocalizedTexts();
    globalState().showMessage(
        texts.text(QStringLiteral("resetTip")),
        [&container, done = std::move(done)](std::optional<bool> yes) {
            const bool confirmed = yes.value_or(false);
            if (confirmed)
                updateNotifierValue(container, patchClashConfigProvider, [](const ClashConfig &old) {
                    ClashConfig next = old;
                    next.dns = defaultDnsSettings();
                    return std::optional<ClashConfig>(next);
                });
            if (done)
                done(confirmed);
        },
        texts.text(QStringLiteral("reset")));
}

} // namespace bw
