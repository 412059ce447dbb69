/*
 * Decides whether the first-run tour is due, turns the mounted dashboard controls into targets and
 * hands them to the installed overlay. Control runs from showOnboardingIfNeeded() through
 * startOnboardingTour() to one of the overlay's callbacks, which ends in release(). The shared
 * state is m_gate, pending while a tour shows; dialogs wait on it, so a started tour has to
 * complete it however it ends. The geometry functions keep no state and also serve the overlay
 * model.
 */
#include "support/tour/onboarding_tour.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace bw {
namespace {

void warnTour(const QString &text)
{
    // Logging must not throw here: the callers are catch blocks that may still have a gate to
    // release afterwards.
    try {
        appLog(text, LogLevel::warning);
    } catch (...) {
    }
}

OneShot<bool> done()
{
    OneShot<bool> shot;
    shot.complete(true);
    return shot;
}

} // namespace

int readOnboardingVersion()
{
    try {
        return int(preferences().getInt(QString::fromLatin1(kOnboardingVersionKey)).value_or(0));
    } catch (...) {
        return 0;
    }
}

void markOnboardingSeen()
{
    try {
        (void)preferences().setInt(QString::fromLatin1(kOnboardingVersionKey), 1);
    } catch (...) {
    }
}

const QList<OnboardingStep> &onboardingSteps()
{
    // The order is a contract: a target's position is its index here plus one, and
    // TourOverlayModel uses that number to find the anchor again.
    static const QList<OnboardingStep> steps{
        {QStringLiteral("tour_hero"), QStringLiteral("一键启动"),
         QStringLiteral("点击电源按钮即可连接到加密线路。连接成功后状态会变绿，你的网络流量将通过加密节点转发。"),
         TourShape::circle, QStringLiteral("onboarding_dashboard_connect_button")},
        {QStringLiteral("tour_tun"), QStringLiteral("增强模式（TUN）"),
         QStringLiteral("终端、Cursor、VS Code、游戏等应用无法走代理时，可开启增强模式接管全部网络流量。"),
         TourShape::roundedRect, QStringLiteral("onboarding_dashboard_tun")},
        {QStringLiteral("tour_actions"), QStringLiteral("常用入口"),
         QStringLiteral("这里集中了日常会用到的入口：购买套餐、使用帮助，以及邀请好友返利。更多设置和联系方式可在左侧「设置」中找到。"),
         TourShape::roundedRect, QStringLiteral("onboarding_dashboard_actions")},
    };
    return steps;
}

bool tourContentAbove(qreal top, qreal height, qreal windowHeight)
{
    return top + height / 2 > 0.55 * windowHeight;
}

AnchorLookup &onboardingAnchorLookup()
{
    // Starts as a callable that finds nothing rather than an empty function, since
    // buildOnboardingTargets() calls what it is given without testing it.
    static AnchorLookup lookup = [](const QString &) -> std::optional<AnchorPlace> { return std::nullopt; };
    return lookup;
}

QList<TourTarget> buildOnboardingTargets(const AnchorLookup &lookup)
{
    const QList<OnboardingStep> &steps = onboardingSteps();
    QList<TourTarget> targets;
    for (qsizetype k = 0; k < steps.size(); ++k) {
        const OnboardingStep &step = steps[k];
        const std::optional<AnchorPlace> place = lookup(step.anchor);
        if (!place)
            continue;
        TourTarget t;
        t.id = step.id;
        t.shape = step.shape;
        t.rect = place->rect;
        t.contentAbove = tourContentAbove(place->rect.top(), place->rect.height(), place->windowHeight);
        t.title = step.title;
        t.text = step.text;
        // Counted over the full list: with the second anchor missing, the two targets left read 1
        // / 3 and 3 / 3.
        t.position = int(k + 1);
        t.total = int(steps.size());
        t.isLast = k + 1 == steps.size();
        targets.append(t);
    }
    return targets;
}

QRectF tourHole(const QRectF &control, TourShape shape, qreal focusPadding)
{
    // With a padding of 6, an 80 by 48 control gets a 92 by 92 square as a circle and a 92 by 60
    // rectangle otherwise.
    if (shape == TourShape::circle) {
        const qreal side = std::max(control.width(), control.height()) + 2 * focusPadding;
        return QRectF(control.center().x() - side / 2, control.center().y() - side / 2, side, side);
    }
    return control.adjusted(-focusPadding, -focusPadding, focusPadding, focusPadding);
}

qreal tourRevealScroll(const TourReveal &r)
{
    // Scrolling down moves the control up: at scroll 130 on a page now at 100, it sits 30 higher
    // than r.control.
    const auto holeAt = [&r](qreal scroll) {
        return tourHole(r.control.translated(0, r.scroll - scroll), r.shape, r.focusPadding);
    };
    const auto within = [&holeAt](qreal scroll, const QRectF &view) {
        const QRectF hole = holeAt(scroll);
        return hole.top() >= view.top() && hole.bottom() <= view.bottom();
    };
    const auto shows = [&r, &within](qreal scroll) { return within(scroll, r.viewport); };
    // Where the page allows, the cut-out keeps clear of the page's edges.
    const QRectF roomy = r.viewport.adjusted(0, 8, 0, -8);
    // The side is chosen anew for each candidate, because scrolling can carry the control's centre
    // across the line in tourContentAbove(). Above a cut-out whose top is at 400, with padding 16,
    // a card 150 high starts at 234, which must not be less than topClear.
    const auto cardFits = [&r, &holeAt, &within, &roomy](qreal scroll) {
        if (!within(scroll, roomy))
            return false;
        const QRectF control = r.control.translated(0, r.scroll - scroll);
        const QRectF hole = holeAt(scroll);
        if (tourContentAbove(control.top(), control.height(), r.windowHeight))
            return hole.top() - r.contentPadding - r.cardHeight >= r.topClear;
        return hole.bottom() + r.contentPadding + r.cardHeight <= r.windowHeight - r.contentPadding;
    };
    // Whole pixels outwards from where the page stands: the first that
    // holds moves the page least.
    const auto nearest = [&r](const auto &holds) -> std::optional<qreal> {
        // The extra step reaches an end that is not a whole pixel away: from 100 with a maximum of
        // 250.5, the reach is 150.5 and d = 151 is clamped to 250.5. At equal distance the smaller
        // scroll is tried first.
        const qreal reach = std::max(r.scroll - r.minScroll, r.maxScroll - r.scroll);
        for (qreal d = 0; d <= reach + 1; ++d)
            for (const qreal scroll : {r.scroll - d, r.scroll + d}) {
                const qreal s = std::clamp(scroll, r.minScroll, std::max(r.minScroll, r.maxScroll));
                if (holds(s))
                    return s;
            }
        return std::nullopt;
    };
    if (const std::optional<qreal> s = nearest(cardFits))
        return *s;
    return nearest(shows).value_or(r.scroll);
}

QString tourCounterText(int position, int total)
{
    return QStringLiteral("%1 / %2").arg(position).arg(total);
}

OneShot<bool> OnboardingTour::showOnboardingIfNeeded(const std::function<bool()> &mounted)
{
    if (showing())
        return *m_gate;
    try {
        if (readOnboardingVersion() > 0)
            return done();
        if (mounted && !mounted())
            return done();
        OneShot<bool> completion;
        // Set before the start, so that a tour that ends at once finds its own gate in release()
        // and clears it.
        m_gate = completion;
        startOnboardingTour(completion);
        return completion;
    } catch (...) {
        warnTour(QStringLiteral("[onboarding_tour] showIfNeeded threw ") + exceptionText(std::current_exception()) +
                 QStringLiteral("\n (fail-open; releasing gate so subsequent dialogs do not wait forever)"));
        if (m_gate)
            release(*m_gate);
        return done();
    }
}

OneShot<bool> OnboardingTour::waitForOnboardingGate() const
{
    return showing() ? *m_gate : done();
}

void OnboardingTour::startOnboardingTour(OneShot<bool> completion)
{
    const QList<TourTarget> targets = buildOnboardingTargets(m_lookup ? m_lookup : onboardingAnchorLookup());
    if (targets.isEmpty()) {
        // Not marked seen: the next home tries again.
        release(completion);
        return;
    }
    try {
        CoachMarkOverlay *overlay = installedCoachMarkOverlay().current();
        if (overlay == nullptr)
            throw std::runtime_error("no coach-mark overlay on the window");
        // Finishing and skipping both count as seen. The mark is written before the gate opens, so
        // code let through by the gate can already read it.
        const auto finish = [this, completion] {
            markOnboardingSeen();
            release(completion);
        };
        // Gone unseen: the gate opens, and the next home offers the tour again.
        const auto lost = [this, completion] { release(completion); };
        overlay->show(targets, CoachMarkSettings{}, finish, finish, lost);
    } catch (...) {
        warnTour(QStringLiteral("[onboarding_tour] coach.show threw ") + exceptionText(std::current_exception()) +
                 QStringLiteral("\n (library overlay race; tour skipped this launch, will retry next cold start since "
                                "version marker NOT written)"));
        release(completion);
    }
}

void OnboardingTour::release(OneShot<bool> completion)
{
    // Only this tour's own gate is cleared, so a late callback cannot drop a newer one. Clearing
    // precedes completing, so code run by the completion finds showing() false.
    if (m_gate && m_gate->sameAs(completion))
        m_gate.reset();
    completion.complete(true);
}

OnboardingTour &onboardingTour()
{
    static OnboardingTour tour;
    return tour;
}

QCoro::Task<> passOnboardingGate()
{
    (void)co_await onboardingTour().waitForOnboardingGate();
}

} // namespace bw
