#pragma once

// Keeps the catalogues on the language the app settings name: each change of
// the stored `locale` loads the locale it resolves to at once, so every open
// screen (which binds to L10n.revision) and Qt's own texts redraw in it.

#include "platform/state/provider_container.h"

namespace bw {

class LanguageFollower final
{
public:
    explicit LanguageFollower(ProviderContainer &container);
    LanguageFollower(const LanguageFollower &) = delete;
    LanguageFollower &operator=(const LanguageFollower &) = delete;

private:
    Subscription m_subscription;
};

} // namespace bw
