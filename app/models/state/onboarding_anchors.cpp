/*
 * Keeps a process-wide map from name to QPointer: destroyed items and unknown names both read as
 * null, and registering a name again replaces its item.
 */
#include "models/state/onboarding_anchors.h"

#include <QHash>
#include <QPointer>

namespace bw {
namespace {

QHash<QString, QPointer<QObject>> &anchors()
{
    static QHash<QString, QPointer<QObject>> all;
    return all;
}

} // namespace

void registerOnboardingAnchor(const QString &name, QObject *item)
{
    anchors().insert(name, item);
}

QObject *onboardingAnchor(const QString &name)
{
    return anchors().value(name).data();
}

} // namespace bw
