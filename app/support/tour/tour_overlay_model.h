#pragma once

// The coach marks as the window draws them: the tour layer on the root
// overlay reads the current target and card from here, and its controls
// advance or skip. While a layer is attached this is the installed
// coach-mark overlay; without one, showing throws and the tour fails open.

#include "support/tour/onboarding_tour.h"

#include <QObject>
#include <QRectF>

#include <optional>

namespace bw {

class TourOverlayModel final : public QObject
    , public CoachMarkOverlay
{
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QRectF targetRect READ targetRect NOTIFY changed)
    Q_PROPERTY(QRectF hole READ hole NOTIFY changed)
    Q_PROPERTY(bool circle READ circle NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius NOTIFY changed)
    Q_PROPERTY(qreal focusPadding READ focusPadding NOTIFY changed)
    Q_PROPERTY(bool contentAbove READ contentAbove NOTIFY changed)
    Q_PROPERTY(qreal contentPadding READ contentPadding NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    Q_PROPERTY(bool isLast READ isLast NOTIFY changed)
    Q_PROPERTY(qreal shadowOpacity READ shadowOpacity NOTIFY changed)
    Q_PROPERTY(QString skipText READ skipText NOTIFY changed)
    Q_PROPERTY(int focusMs READ focusMs NOTIFY changed)
    Q_PROPERTY(int pulseMs READ pulseMs NOTIFY changed)
    Q_PROPERTY(bool pulse READ pulse NOTIFY changed)

public:
    explicit TourOverlayModel(QObject *parent = nullptr) : QObject(parent) {}
    ~TourOverlayModel() override;

    void show(const QList<TourTarget> &targets, const CoachMarkSettings &settings, std::function<void()> finished,
              std::function<void()> skipped, std::function<void()> lost) override;

    // The layer's lifetime: attached, this model is the installed overlay.
    Q_INVOKABLE void attachLayer();
    Q_INVOKABLE void detachLayer();
    // The card's button, a click on the control or on the backdrop: the next
    // target, or the finish after the last.
    Q_INVOKABLE void next();
    Q_INVOKABLE void skip();
    // The current control's place again: the page may still be laying out
    // (a card above it appearing) after the tour began.
    Q_INVOKABLE void followAnchor();
    // Scrolls the page that holds the current control, as little as it
    // takes, so the control shows within the page and a card cardHeight
    // high fits on its side inside the window (below topClear at the top);
    // then follows the control.
    Q_INVOKABLE void reveal(qreal cardHeight, qreal topClear);

    bool active() const { return m_index < m_targets.size(); }
    QRectF targetRect() const { return current().rect; }
    QRectF hole() const { return tourHole(current().rect, current().shape, focusPadding()); }
    bool circle() const { return current().shape == TourShape::circle; }
    qreal radius() const { return current().radius; }
    qreal focusPadding() const { return active() ? current().focusPadding : m_settings.defaultFocusPadding; }
    bool contentAbove() const { return current().contentAbove; }
    qreal contentPadding() const { return current().contentPadding; }
    QString title() const { return current().title; }
    QString text() const { return current().text; }
    QString counter() const { return active() ? tourCounterText(current().position, current().total) : QString(); }
    bool isLast() const { return current().isLast; }
    qreal shadowOpacity() const { return m_settings.shadowOpacity; }
    QString skipText() const { return m_settings.skipText; }
    int focusMs() const { return m_settings.focusMs; }
    int pulseMs() const { return m_settings.pulseMs; }
    bool pulse() const { return m_settings.pulse; }

signals:
    void changed();

private:
    const TourTarget &current() const;
    // The current step's anchored item, or none.
    QObject *currentAnchor() const;
    // Reads the current control's place; whether it moved.
    bool refreshCurrent();
    enum class Ending { finished, skipped, lost };
    void end(Ending ending);

    QList<TourTarget> m_targets;
    qsizetype m_index = 0;
    CoachMarkSettings m_settings;
    std::function<void()> m_finished;
    std::function<void()> m_skipped;
    std::function<void()> m_lost;
    int m_layers = 0;
    std::optional<ScopedOverride<CoachMarkOverlay *>> m_installed;
};

// Where an anchored item stands: none when it is gone, off a window, hidden
// or without a size.
std::optional<AnchorPlace> placeOfOnboardingAnchor(const QString &anchor);

// The process's one overlay model, shared by every tour layer.
TourOverlayModel &tourOverlayModel();
// Registers the layer's model and gives the tour its anchor lookup.
void registerTourQmlTypes();

} // namespace bw
