#include "support/tour/tour_overlay_model.h"

#include "models/state/onboarding_anchors.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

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

TourOverlayModel::~TourOverlayModel() = default;

const TourTarget &TourOverlayModel::current() const
{
    static const TourTarget none;
    return active() ? m_targets[m_index] : none;
}

void TourOverlayModel::show(const QList<TourTarget> &targets, const CoachMarkSettings &settings,
                            std::function<void()> finished, std::function<void()> skipped,
                            std::function<void()> lost)
{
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
    if (!active())
        return;
    TourTarget &target = m_targets[m_index];
    const QList<OnboardingStep> &steps = onboardingSteps();
    const AnchorLookup &lookup = onboardingAnchorLookup();
    if (!lookup || target.position < 1 || target.position > steps.size())
        return;
    const std::optional<AnchorPlace> place = lookup(steps[target.position - 1].anchor);
    if (!place || place->rect == target.rect)
        return;
    target.rect = place->rect;
    target.contentAbove = tourContentAbove(place->rect.top(), place->rect.height(), place->windowHeight);
    emit changed();
}

void TourOverlayModel::end(Ending ending)
{
    m_targets.clear();
    m_index = 0;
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
        // One model for every engine of the process: an instance singleton
        // serves only the first engine that asks for it, and a second window
        // (a test, a restart of the root) would read null.
        qmlRegisterSingletonType<TourOverlayModel>("Brindlewave", 1, 0, "OnboardingTourOverlay",
                                                   [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                       TourOverlayModel *model = &tourOverlayModel();
                                                       QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
                                                       return model;
                                                   });
        onboardingAnchorLookup() = placeOfOnboardingAnchor;
        return true;
    }();
    (void)registered;
}

} // namespace bw
