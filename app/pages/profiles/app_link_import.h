#pragma once

// A profile offered by an app link: the user confirms the address, and the
// import is the one the profiles page offers. Signed-in users get their lines
// from the service, so links are ignored for them and a direct import is
// refused with a hint.

#include "platform/state/provider_container.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace bw {

class ProfilesActions;

// The confirmation's title and rich-text body; the address is escaped, so
// whatever markup it carries shows as text.
QString appLinkDialogTitle();
QString appLinkDialogBody(const QString &url, quint32 primaryArgb);

void toProfilesPage(ProviderContainer &container);
void showManagedProfileHint();

// Back to the root route and the profiles page, then the page's import of
// url; signed in, only the hint.
QCoro::Task<void> importProfileFromUrl(ProviderContainer &container, ProfilesActions &actions, QString url);
// The handler of an install-config link.
QCoro::Task<void> handleAppLink(ProviderContainer &container, ProfilesActions &actions, QString url);

// Subscribes the app-link handler (replacing an earlier subscription); both
// must outlive it or cancelAppLinksSubscription must come first.
void registerAppLinks(ProviderContainer &container, ProfilesActions &actions);
void cancelAppLinksSubscription();

} // namespace bw
