/*
 * Backs the dashboard page in QML with values copied from the providers, the hero, the account
 * session and the latency monitor. The constructor wires each source to a small refresh function,
 * which pulls the current state, stores it and emits the signal its properties notify with. The
 * page acts back through the invokables: a tap goes to the hero, a finished frame feeds the
 * latency monitor, and the start-up run is launched with a check on the page's life. Text metrics
 * are not stored but worked out on each call from the current text scale.
 */
#include "pages/dashboard/dashboard_view_model.h"

#include "models/records/enums.h"
#include "models/state/account_session.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/onboarding_anchors.h"
#include "models/state/settings_providers.h"
#include "pages/dashboard/dashboard_startup.h"
#include "pages/dashboard/memory_card_item.h"
#include "pages/dashboard/port_conflict_guide.h"

#include <QFont>
#include <QFontMetricsF>
#include <QQmlEngine>

namespace bw {
namespace {

// The theme's text styles by the names of the measured heights.
QFont styleFont(const QString &name, double s)
{
    // A name that matches no branch keeps size 14 and normal weight. With s = 1.25, the small
    // label gives 12 - 1 = 11, then 13.75, which rounds to 14 pixels.
    QFont font;
    double size = 14;
    if (name == QLatin1String(kBodySmallHeight) || name == QLatin1String(kLabelSmallHeight))
        size = 12 - (name == QLatin1String(kLabelSmallHeight) ? 1 : 0);
    else if (name == QLatin1String(kTitleMediumHeight))
        size = 16;
    // QFont takes whole pixel sizes above zero, so a tiny scale is held at 1.
    font.setPixelSize(qMax(1, qRound(size * s)));
    if (name == QLatin1String(kTitleMediumHeight) || name == QLatin1String(kLabelSmallHeight))
        font.setWeight(QFont::Medium);
    return font;
}

} // namespace

// A hero passed in stays with its owner and must live as long as this object. The three refresh
// calls at the end fill the fields that no immediate listener has set.
DashboardViewModel::DashboardViewModel(ProviderContainer &container, ConnectHero *hero, QObject *parent)
    : QObject(parent), m_container(container)
{
    if (hero == nullptr) {
        m_ownHero = std::make_unique<ProviderConnectHero>(container);
        hero = m_ownHero.get();
    }
    m_hero = hero;
    connect(hero, &ConnectHero::changed, this, &DashboardViewModel::restate);
    connect(&accountSession(), &AccountSession::changed, this, &DashboardViewModel::retitle);
    connect(&currentProxyLatencyMonitor(), &CurrentProxyLatencyMonitor::changed, this, &DashboardViewModel::reline);
    m_subscriptions.push_back(container.listen(
        profilesProvider,
        [this](const QList<Profile> &, const QList<Profile> &next) {
            // Only the step between empty and non-empty counts: going from 2 profiles to 3 emits
            // nothing. The field starts false, so an empty list on the immediate call is silent
            // too.
            if (m_hasProfiles != !next.isEmpty()) {
                m_hasProfiles = !next.isEmpty();
                emit hasProfilesChanged();
            }
        },
        {.fireImmediately = true}));
    m_subscriptions.push_back(container.listen(
        runTimeProvider,
        [this](const std::optional<qint64> &, const std::optional<qint64> &next) {
            // The formatted text is compared, not the raw time, so bindings wake only when the
            // visible string differs.
            const QString text = formatRunTime(next);
            if (text != m_runTime) {
                m_runTime = text;
                emit runTimeChanged();
            }
        },
        {.fireImmediately = true}));
    // The select narrows the listener to the mode; other config edits do not reach reline, which
    // reads the mode again itself.
    m_subscriptions.push_back(container.listen(
        patchClashConfigProvider.select([](const ClashConfig &c) { return c.mode; }),
        [this](Mode, Mode) { reline(); }));
    // Kept alive while the page shows, so every frame hands the monitor the
    // same selections until they change.
    m_subscriptions.push_back(container.listen(selectedMapProvider, [](const auto &, const auto &) {}));
    m_cards = std::make_unique<DashboardCardsModel>(container);
    retitle();
    restate();
    reline();
}

DashboardViewModel::~DashboardViewModel() = default;

void DashboardViewModel::retitle()
{
    const QString next = dashboardTitle(accountSession().currentUser());
    if (next != m_title) {
        m_title = next;
        emit titleChanged();
    }
}

// The look is derived from the status just read, so both are replaced before the one signal that
// covers them. Nothing is compared here: every change of the hero reaches QML.
void DashboardViewModel::restate()
{
    m_status = m_hero->status();
    m_look = connectLook(m_status.state);
    emit heroChanged();
}

void DashboardViewModel::reline()
{
    m_direct = m_container.read(patchClashConfigProvider).mode == Mode::direct;
    m_latency = currentProxyLatencyMonitor().current();
    m_latencyLook = latencyLook(m_latency);
    emit lineChanged();
}

QString DashboardViewModel::state() const
{
    // A string_view need not end in a null character, so its length is passed along.
    const std::string_view name = memberName(m_status.state);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QString DashboardViewModel::icon() const
{
    // The installed icon font names its glyphs; the look's code points are
    // the newer ones it lacks.
    if (!m_look.icon)
        return {};
    // One code point maps to the error glyph and every other one to the power glyph; an empty name
    // means the look has no icon.
    return *m_look.icon == 0xF00C1u ? QStringLiteral("error_outline") : QStringLiteral("power_settings_new");
}

bool DashboardViewModel::lineShown() const
{
    // A name made only of spaces counts as no name.
    return !m_direct && !m_latency.proxyName.trimmed().isEmpty();
}

QString DashboardViewModel::latencyKind() const
{
    // There is no default branch, so a compiler can warn when a new kind is not handled here.
    switch (m_latencyLook.kind) {
    case LatencyLook::Kind::checking:
        return QStringLiteral("checking");
    case LatencyLook::Kind::delay:
        return QStringLiteral("delay");
    case LatencyLook::Kind::unstable:
        return QStringLiteral("unstable");
    case LatencyLook::Kind::none:
        break;
    }
    return QStringLiteral("none");
}

// If the monitor announces a change because of these inputs, it comes back through reline.
void DashboardViewModel::feedLatencyMonitor()
{
    currentProxyLatencyMonitor().updateInputs(m_container.read(groupsProvider),
                                              m_container.read(patchClashConfigProvider).mode,
                                              m_container.read(selectedMapProvider));
}

// The run outlives this call, so it gets weak pointers to both the page and this object; as soon
// as either is gone, the check answers false. The returned task is dropped on purpose, since a
// QCoro task starts at once and continues without its handle.
void DashboardViewModel::startUp(QObject *page)
{
    const QPointer<QObject> shown(page);
    const QPointer<DashboardViewModel> self(this);
    runDashboardStartup(m_container, [shown, self] { return !shown.isNull() && !self.isNull(); });
}

void DashboardViewModel::registerAnchor(const QString &name, QObject *item)
{
    registerOnboardingAnchor(name, item);
}

double DashboardViewModel::textScale() const
{
    // Before a measurer is set, text counts as unscaled.
    const std::shared_ptr<TextMeasurer> &measurer = globalState().textMeasurer();
    return measurer ? measurer->textScale : 1.0;
}

double DashboardViewModel::scaledTextFactor(double n) const
{
    // The bw:: prefix is needed: the member of the same name would hide the free function.
    return bw::scaledTextFactor(n, textScale());
}

double DashboardViewModel::textScaleFactor(double n) const
{
    // The free function takes the scale first here, the reverse of scaledTextFactor above.
    return bw::textScaleFactor(textScale(), n);
}

double DashboardViewModel::cardWidthForColumns(int n) const
{
    return bw::cardWidthForColumns(textScale(), n);
}

double DashboardViewModel::defaultCardPadding() const
{
    return bw::defaultCardPadding(textScale());
}

double DashboardViewModel::measureLineHeight(const QString &name) const
{
    // The lambda borrows s and name by reference, so it is valid only during this call.
    const double s = textScale();
    return bw::measureLineHeight(globalState().textMeasurer().get(), name,
                                 [&] { return QFontMetricsF(styleFont(name, s)).height(); });
}

void registerDashboardQmlTypes()
{
    // The static initialiser runs once per process, so repeated calls register nothing twice.
    static const bool registered = [] {
        // QML may name these two types and read their properties but not create them; the two
        // below can be created from QML.
        qmlRegisterUncreatableType<DashboardViewModel>("Brindlewave", 1, 0, "DashboardViewModel",
                                                       QStringLiteral("made by the application"));
        qmlRegisterUncreatableType<DashboardCardsModel>("Brindlewave", 1, 0, "DashboardCardsModel",
                                                        QStringLiteral("made by the application"));
        qmlRegisterType<MemoryCardSampler>("Brindlewave", 1, 0, "MemoryCardSampler");
        qmlRegisterType<PortConflictGuideModel>("Brindlewave", 1, 0, "PortConflictGuideModel");
        return true;
    }();
    (void)registered;
}

} // namespace bw
