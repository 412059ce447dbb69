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

struct AnchorHolds
{
    int count = 0;
    OneShot<bool> built;
};

AnchorHolds &anchorHolds()
{
    static AnchorHolds holds = [] {
        AnchorHolds made;
        made.built.complete(true);
        return made;
    }();
    return holds;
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

void holdOnboardingAnchors()
{
    AnchorHolds &holds = anchorHolds();
    if (holds.count++ == 0)
        holds.built = OneShot<bool>();
}

void releaseOnboardingAnchors()
{
    AnchorHolds &holds = anchorHolds();
    if (holds.count == 0)
        return;
    if (--holds.count == 0)
        holds.built.complete(true);
}

OneShot<bool> onboardingAnchorsBuilt()
{
    return anchorHolds().built;
}

} // namespace bw
