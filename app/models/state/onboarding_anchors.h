#pragma once

// The items the onboarding tour points at, registered by name by the pages
// that show them. An item that is gone reads as absent.

#include <QObject>
#include <QString>

namespace bw {

void registerOnboardingAnchor(const QString &name, QObject *item);
QObject *onboardingAnchor(const QString &name);

} // namespace bw
