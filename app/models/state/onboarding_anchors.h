#pragma once

// The items the onboarding tour points at, registered by name by the pages
// that show them. An item that is gone reads as absent.
//
// A page that builds its anchors over several frames holds them while it
// builds, so the tour waits for the page instead of starting without it.

#include "platform/one_shot.h"

#include <QObject>
#include <QString>

namespace bw {

void registerOnboardingAnchor(const QString &name, QObject *item);
QObject *onboardingAnchor(const QString &name);

// One hold per page still building; each is let go once.
void holdOnboardingAnchors();
void releaseOnboardingAnchors();
// Settles once no page holds the anchors (at once when none does).
OneShot<bool> onboardingAnchorsBuilt();

} // namespace bw
