/*
 * Feeds the tour layer in QML with the current target and turns its clicks into the callbacks
 * given to show(). A layer attaches first, which installs the model as the coach-mark overlay;
 * show() then stores the targets, next() walks them, and finishing, skipping or losing the last
 * layer goes through end(). The QML properties share one changed() signal, emitted after the state
 * has been altered. Places are in scene coordinates and are read again as the page moves.
 */
#include "support/tour/tour_overlay_model.h"

#include "models/state/onboarding_anchors.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <stdexcept>

namespace bw {

std::optional<AnchorPlace> placeOfOnboardingAnchor(const QString &anchor)
{
    auto *item = qobject_cast<QQuickItem *>(onboardingAnchor(anchor));
    if (item == nullptr || item->window() == nullptr || !item->isVisible() || item->width() <= 0 ||
        item->height() <= 0)
        return std::nullopt;
    const QPointF topLeft = item->mapToScene(QPointF(0, 0));
    return AnchorPlace{QRectF(topLeft, QSizeF(item->width(), item->height())), qreal(item->window()->height())};
}

namespace {

// The nearest view above the item that scrolls it up and down (the page's
// Flickable, not a pager that only moves sideways).
QQuickItem *verticalScroller(QQuickItem *item)
{
    // The type is tested by class name because QQuickFlickable has no public C++ header. A
    // Flickable whose content is no taller than itself is passed over, and the walk goes on to the
    // next parent.
    for (QQuickItem *up = item->parentItem(); up != nullptr; up = up->parentItem())
        if (up->inherits("QQuickFlickable") && up->property("contentHeight").toReal() > up->height())
            return up;
    return nullptr;
}

} // namespace

TourOverlayModel::~TourOverlayModel() = default;

const TourTarget &TourOverlayModel::current() const
{
    // Bindings read this while no tour shows too, so it falls back to a default target instead of
    // indexing an empty list.
    static const TourTarget none;
    return active() ? m_targets[m_index] : none;
}

void TourOverlayModel::show(const QList<TourTarget> &targets, const CoachMarkSettings &settings,
                            std::function<void()> finished, std::function<void()> skipped,
                            std::function<void()> lost)
{
    // Both checks come before any member is touched, so a refused call leaves a running tour and
    // its callbacks as they were.
    if (m_layers == 0)
        throw std::runtime_error("the tour layer is not on the window");
    if (active())
        throw std::runtime_error("a tour is already showing");
    m_targets = targets;
    m_index = 0;
    m_settings = settings;
    m_finished = std::move(finished);
    m_skipped = std::move(skipped);
    m_lost = std::move(lost);
    emit changed();
}

void TourOverlayModel::attachLayer()
{
    if (m_layers++ == 0)
        m_installed.emplace(installedCoachMarkOverlay(), this);
}

void TourOverlayModel::detachLayer()
{
    // Testing for zero first keeps a surplus detach from driving the count negative; with two
    // layers, the first detach only lowers it to 1.
    if (m_layers == 0 || --m_layers > 0)
        return;
    m_installed.reset();
    // A tour whose layer went was not seen to its end.
    if (active())
        end(Ending::lost);
}

void TourOverlayModel::next()
{
    if (!active())
        return;
    if (++m_index < m_targets.size()) {
        // The page may have scrolled for the step before: the place read
        // when the tour began is stale.
        (void)refreshCurrent();
        emit changed();
        return;
    }
    end(Ending::finished);
}

void TourOverlayModel::skip()
{
    if (active())
        end(Ending::skipped);
}

void TourOverlayModel::followAnchor()
{
    if (refreshCurrent())
        emit changed();
}

bool TourOverlayModel::refreshCurrent()
{
    if (!active())
        return false;
    TourTarget &target = m_targets[m_index];
    const QList<OnboardingStep> &steps = onboardingSteps();
    const AnchorLookup &lookup = onboardingAnchorLookup();
    if (!lookup || target.position < 1 || target.position > steps.size())
        return false;
    // The step is found by position, not by m_index, as unmounted steps are left out of the
    // targets: with the second one absent, index 1 has position 3 and so steps[2].
    const std::optional<AnchorPlace> place = lookup(steps[target.position - 1].anchor);
    if (!place || place->rect == target.rect)
        return false;
    target.rect = place->rect;
    target.contentAbove = tourContentAbove(place->rect.top(), place->rect.height(), place->windowHeight);
    return true;
}

QObject *TourOverlayModel::currentAnchor() const
{
    const QList<OnboardingStep> &steps = onboardingSteps();
    const int position = current().position;
    if (!active() || position < 1 || position > steps.size())
        return nullptr;
    return onboardingAnchor(steps[position - 1].anchor);
}

void TourOverlayModel::reveal(qreal cardHeight, qreal topClear)
{
    auto *item = qobject_cast<QQuickItem *>(currentAnchor());
    QQuickItem *page = item != nullptr && item->window() != nullptr ? verticalScroller(item) : nullptr;
    if (page != nullptr) {
        TourReveal r;
        r.control = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        r.shape = current().shape;
        r.focusPadding = focusPadding();
        r.contentPadding = contentPadding();
        r.cardHeight = cardHeight;
        r.viewport = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        r.windowHeight = item->window()->height();
        r.topClear = topClear;
        r.scroll = page->property("contentY").toReal();
        r.minScroll = page->property("originY").toReal();
        // With originY 0, contentHeight 1400 and a view 600 high, the range is 0 to 800; the floor
        // of 0 keeps the maximum from falling below the minimum.
        r.maxScroll = r.minScroll + std::max<qreal>(0, page->property("contentHeight").toReal() - page->height());
        const qreal to = tourRevealScroll(r);
        if (to != r.scroll)
            page->setProperty("contentY", to);
    }
    // Runs without a scrolling page as well, so the target's place is read again either way; after
    // a scroll it picks up the control's new position.
    followAnchor();
}

void TourOverlayModel::end(Ending ending)
{
    m_targets.clear();
    m_index = 0;
    // The callback is copied out and the state cleared before it runs: a callback that starts
    // another tour then finds the model inactive, and its new targets are not wiped afterwards.
    std::function<void()> callback =
        ending == Ending::finished ? m_finished : ending == Ending::skipped ? m_skipped : m_lost;
    m_finished = {};
    m_skipped = {};
    m_lost = {};
    emit changed();
    if (callback)
        callback();
}

TourOverlayModel &tourOverlayModel()
{
    static auto *model = new TourOverlayModel;
    return *model;
}

void registerTourQmlTypes()
{
    static const bool registered = [] {
        // A singleton type rather than an instance: an instance serves only
        // the first engine, and each window test makes its own. The model
        // is the process's, so no engine may delete it.
        qmlRegisterSingletonType<TourOverlayModel>("Brindlewave", 1, 0, "OnboardingTourOverlay",
                                                   [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                       QObject *model = &tourOverlayModel();
                                                       QQmlEngine::setObjectOwnership(model,
                                                                                      QQmlEngine::CppOwnership);
                                                       return model;
                                                   });
        // Until this assignment the tour finds no anchor, so it releases its gate without being
        // marked seen.
        onboardingAnchorLookup() = placeOfOnboardingAnchor;
        return true;
    }();
    (void)registered;
}

} // namespace bw
