#pragma once

// The first-run tour over the dashboard: three steps, each pointing at one
// dashboard control through its anchor, shown once per installation. While
// it runs, the dialogs that would open over it (the forced message popup,
// the permission wizard) wait through the tour's gate. The coach marks
// themselves (dim, cut-out, card, skip) are an overlay installed by the
// window; without one the tour fails open and is offered again next time.

#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr char kOnboardingVersionKey[] = "client_onboarding_version";

// The stored version; 0 when absent or when the store fails.
int readOnboardingVersion();
// Stores 1; a failing store is ignored.
void markOnboardingSeen();

enum class TourShape { circle, roundedRect };

struct OnboardingStep
{
    QString id;
    QString title;
    QString text;
    TourShape shape;
    QString anchor;
};
// The three steps, in their order.
const QList<OnboardingStep> &onboardingSteps();

// Whether the card goes above a control with this top edge and height: when
// its centre lies below 55 % of the window's height (at the line: below).
bool tourContentAbove(qreal top, qreal height, qreal windowHeight);

// Where an anchored control stands, in window coordinates.
struct AnchorPlace
{
    QRectF rect;
    qreal windowHeight = 0;
};
// None for an anchor that is not mounted: gone, off the window, hidden or
// without a size.
using AnchorLookup = std::function<std::optional<AnchorPlace>(const QString &anchor)>;
// The process's lookup: the window side sets it when it registers the tour's
// views (items are screens' business); until then no anchor is mounted.
AnchorLookup &onboardingAnchorLookup();

struct TourTarget
{
    QString id;
    TourShape shape = TourShape::roundedRect;
    QRectF rect;
    qreal radius = 16;
    qreal focusPadding = 6;
    bool contentAbove = false;
    qreal contentPadding = 16;
    // The card: its position in the full list of steps, so a missing step
    // leaves the others their numbers.
    QString title;
    QString text;
    int position = 0;
    int total = 0;
    bool isLast = false;
    bool operator==(const TourTarget &) const = default;
};
// One target per mounted anchor, in step order.
QList<TourTarget> buildOnboardingTargets(const AnchorLookup &lookup);

// The cut-out around a control: its padding on every side, or the circle
// (as a square) around its centre that takes in its longer side.
QRectF tourHole(const QRectF &control, TourShape shape, qreal focusPadding);

// A step's control on a page that scrolls, in window coordinates at the
// page's current scroll.
struct TourReveal
{
    QRectF control;
    TourShape shape = TourShape::roundedRect;
    qreal focusPadding = 6;
    qreal contentPadding = 16;
    qreal cardHeight = 0;
    // The page's visible part; the window's height; what the card keeps
    // clear of at the top (the skip control).
    QRectF viewport;
    qreal windowHeight = 0;
    qreal topClear = 0;
    qreal scroll = 0;
    qreal minScroll = 0;
    qreal maxScroll = 0;
};
// The scroll nearest the current one at which the cut-out lies inside the
// page's visible part and the card fits on its side between topClear and
// the window's bottom less the padding; failing that, the nearest at which
// the cut-out shows; failing that, the current one.
qreal tourRevealScroll(const TourReveal &r);

// "1 / 3".
QString tourCounterText(int position, int total);

struct CoachMarkSettings
{
    qreal shadowOpacity = 0.78;
    qreal defaultFocusPadding = 8;
    QString skipText = QStringLiteral("跳过引导");
    int focusMs = 320;
    int unfocusMs = 600;
    int pulseMs = 800;
    bool pulse = true;
};

// The window's coach marks. show() throws when it cannot show; afterwards
// exactly one of the callbacks runs, once: lost when the marks went from the
// window before the user finished or skipped them.
class CoachMarkOverlay
{
public:
    virtual ~CoachMarkOverlay() = default;
    virtual void show(const QList<TourTarget> &targets, const CoachMarkSettings &settings,
                      std::function<void()> finished, std::function<void()> skipped, std::function<void()> lost) = 0;
};
inline Replaceable<CoachMarkOverlay *> &installedCoachMarkOverlay() { return processWideSlot<CoachMarkOverlay *>(); }

class OnboardingTour
{
public:
    // Without a lookup of its own, the process's.
    explicit OnboardingTour(AnchorLookup lookup = {}) : m_lookup(std::move(lookup)) {}

    // Done when the tour is over, or at once when there is none to show (seen
    // already, no context, no anchor). A tour already showing is shared.
    // mounted: whether the caller's screen is still there.
    OneShot<bool> showOnboardingIfNeeded(const std::function<bool()> &mounted);
    // The pending gate while a tour shows, else one already done.
    OneShot<bool> waitForOnboardingGate() const;
    bool showing() const { return m_gate && !m_gate->isSettled(); }

private:
    void startOnboardingTour(OneShot<bool> completion);
    void release(OneShot<bool> completion);

    AnchorLookup m_lookup;
    std::optional<OneShot<bool>> m_gate;
};

// The process's tour, over the dashboard's anchors.
OnboardingTour &onboardingTour();
// The gate of the process's tour, as the dashboard waits on it.
QCoro::Task<> passOnboardingGate();

} // namespace bw
