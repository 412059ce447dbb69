/*
 * Turns provider values into the texts, flags and chart points that QML binds to, and turns QML's
 * calls into setting writes or controller actions. The constructor subscribes to the sources. Mode
 * and TUN changes are folded into member fields by remode() and retun() before their signal goes
 * out, while the switch, traffic, detection and address getters read the container afresh on each
 * call. A stored direct mode is shown as rule at once but corrected only when QML reports a drawn
 * frame. Enum values cross to QML as names, and a name that matches nothing changes no setting.
 */
#include "pages/dashboard/dashboard_cards_model.h"

#include "core/core_recovery_view.h"
#include "models/state/account_session.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "models/state/settings_switches.h"
#include "models/values/enum_support.h"
#include "shell/app_controller_actions.h"
#include "system_proxy/settlement_flags.h"

#include <QPointF>

namespace bw {
namespace {

// The speed chart shows the newest samples the list keeps for it.
constexpr qsizetype kSpeedSamples = 30;

// The member's identifier is the very text QML sees, so renaming an enum member changes the
// strings QML compares against.
template <class E>
QString nameOf(E e)
{
    const std::string_view name = memberName(e);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// The way back from nameOf(); empty when no member has that name. latin has to be a named local
// because the string_view only points into its buffer.
template <class E>
std::optional<E> byName(const QString &name)
{
    const QByteArray latin = name.toLatin1();
    return memberByName<E>(std::string_view(latin.constData(), size_t(latin.size())));
}

// Takes "#" plus six or eight characters, read as hex. Six get full alpha: "#112233" gives
// 0xFF112233, while "#80112233" keeps its own alpha and gives 0x80112233.
std::optional<quint32> parseHexColour(const QString &text)
{
    if (!text.startsWith(QLatin1Char('#')) || (text.size() != 7 && text.size() != 9))
        return std::nullopt;
    bool ok = false;
    const quint32 value = text.mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return text.size() == 7 ? (0xFF000000u | value) : value;
}

// The names are part of the QML interface and are spelled out by hand, so a new SettingsSwitch
// stays out of setSwitch()'s reach until it has a line here.
std::optional<SettingsSwitch> switchByName(const QString &name)
{
    if (name == QLatin1String("tun"))
        return SettingsSwitch::tun;
    if (name == QLatin1String("systemProxy"))
        return SettingsSwitch::systemProxy;
    if (name == QLatin1String("autoSetSystemDns"))
        return SettingsSwitch::autoSetSystemDns;
    if (name == QLatin1String("vpnEnable"))
        return SettingsSwitch::vpnEnable;
    if (name == QLatin1String("vpnSystemProxy"))
        return SettingsSwitch::vpnSystemProxy;
    return std::nullopt;
}

} // namespace

DashboardCardsModel::DashboardCardsModel(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container)
{
    m_subscriptions.push_back(container.listen(
        patchClashConfigProvider.select([](const ClashConfig &c) { return c.mode; }),
        [this](Mode, Mode next) { remode(next); }));
    // One generic listener serves sources of different value types. It can ignore its arguments
    // because retun() reads all of its inputs again.
    auto tun = [this](auto, auto) { retun(); };
    m_subscriptions.push_back(container.listen(
        patchClashConfigProvider.select([](const ClashConfig &c) { return c.tun; }), tun));
    m_subscriptions.push_back(container.listen(realTunEnableProvider, tun));
    m_subscriptions.push_back(container.listen(coreStatusProvider, tun));
    m_subscriptions.push_back(container.listen(isStartProvider, tun));
    m_subscriptions.push_back(container.listen(initProvider, tun));
    m_subscriptions.push_back(container.listen(applyPreparingProvider, tun));
    m_subscriptions.push_back(container.listen(systemProxyUnconfirmedProvider, tun));
    // These two report through Qt signals instead of providers. With this as the receiver, Qt
    // drops the connections when the model is destroyed.
    connect(&coreRecoveryView(), &CoreRecoveryView::changed, this, &DashboardCardsModel::retun);
    connect(&accountSession(), &AccountSession::changed, this, &DashboardCardsModel::retun);
    m_subscriptions.push_back(container.listen(
        networkSettingProvider, [this](const NetworkProps &, const NetworkProps &) { emit switchesChanged(); }));
    m_subscriptions.push_back(container.listen(
        vpnSettingProvider, [this](const VpnProps &, const VpnProps &) { emit switchesChanged(); }));
    m_subscriptions.push_back(
        container.listen(trafficsProvider, [this](const auto &, const auto &) { emit trafficChanged(); }));
    m_subscriptions.push_back(
        container.listen(totalTrafficProvider, [this](const Traffic &, const Traffic &) { emit totalChanged(); }));
    m_subscriptions.push_back(container.listen(
        networkDetectionProvider, [this](const auto &, const auto &) { emit detectionChanged(); }));
    m_subscriptions.push_back(
        container.listen(localIpProvider, [this](const auto &, const auto &) { emit localIpChanged(); }));
    // The first fill: without it the fields would keep their defaults, rule and off, until one of
    // the listeners ran.
    remode(container.read(patchClashConfigProvider).mode);
    retun();
}

DashboardCardsModel::~DashboardCardsModel() = default;

// Both fields are set before the single signal, so whoever reads on modeChanged sees a matching
// pair. Stored direct gives a shown rule with a correction pending; any other stored mode clears a
// correction that had not run yet.
void DashboardCardsModel::remode(Mode stored)
{
    m_shownMode = shownProxyMode(stored);
    m_correctionPending = stored == Mode::direct;
    emit modeChanged();
}

// Recomputes the card from all its sources whichever of them changed, and emits even when the
// outcome is the same as before.
void DashboardCardsModel::retun()
{
    const ClashConfig &config = m_container.read(patchClashConfigProvider);
    m_tunSetting = config.tun.enable;
    m_tunState = tunCardState(m_tunSetting, m_container.read(coreStatusProvider),
                              m_container.read(applyPreparingProvider), m_container.read(initProvider),
                              m_container.read(isStartProvider), m_container.read(systemProxyUnconfirmedProvider),
                              coreRecoveryView().snapshot(), m_container.read(realTunEnableProvider));
    const std::optional<UserInfo> user = accountSession().currentUser();
    // With nobody signed in the plan is not looked at and the card reads as not metered.
    m_metered = user.has_value() && accountSession().planSummaryOf(user).trafficMetered;
    emit tunChanged();
}

QString DashboardCardsModel::mode() const
{
    return nameOf(m_shownMode);
}

QString DashboardCardsModel::tunState() const
{
    return nameOf(m_tunState);
}

bool DashboardCardsModel::systemProxy() const
{
    return readSettingsSwitch(m_container, SettingsSwitch::systemProxy);
}

bool DashboardCardsModel::autoSetSystemDns() const
{
    return readSettingsSwitch(m_container, SettingsSwitch::autoSetSystemDns);
}

bool DashboardCardsModel::vpnEnable() const
{
    return readSettingsSwitch(m_container, SettingsSwitch::vpnEnable);
}

bool DashboardCardsModel::vpnSystemProxy() const
{
    return readSettingsSwitch(m_container, SettingsSwitch::vpnSystemProxy);
}

QString DashboardCardsModel::tunStack() const
{
    return nameOf(m_container.read(patchClashConfigProvider).tun.stack);
}

// The newest sample is the last one. An empty list is formatted as a default Traffic, so the card
// has a text before the first sample arrives.
QString DashboardCardsModel::speedText() const
{
    const BoundedList<Traffic> samples = m_container.read(trafficsProvider);
    return formatSpeed(samples.isEmpty() ? Traffic() : samples.last());
}

QVariantList DashboardCardsModel::speedPoints() const
{
    const BoundedList<Traffic> samples = m_container.read(trafficsProvider);
    QList<Traffic> newest;
    // With 45 samples from is 15, so indices 15 to 44 are taken; with 10 samples the clamp gives 0
    // instead of -20. The copy stays oldest first, the order networkSpeedPoints() needs.
    const qsizetype from = qMax<qsizetype>(0, samples.size() - kSpeedSamples);
    for (qsizetype i = from; i < samples.size(); ++i)
        newest.append(samples.at(i));
    QVariantList points;
    // The two leading points come on top of the samples, so 30 samples give QML 32 points.
    for (const QPointF &p : networkSpeedPoints(newest))
        points.append(QVariant::fromValue(p));
    return points;
}

// Handed over as a double, QML's number type, which holds whole numbers exactly up to 2^53.
double DashboardCardsModel::uploadTotal() const
{
    return m_container.read(totalTrafficProvider).up.toDouble();
}

double DashboardCardsModel::downloadTotal() const
{
    return m_container.read(totalTrafficProvider).down.toDouble();
}

bool DashboardCardsModel::detectionLoading() const
{
    return m_container.read(networkDetectionProvider).isLoading;
}

bool DashboardCardsModel::detectionHasInfo() const
{
    return m_container.read(networkDetectionProvider).ipInfo.has_value();
}

QString DashboardCardsModel::detectionIp() const
{
    const std::optional<IpInfo> info = m_container.read(networkDetectionProvider).ipInfo;
    return info ? info->ip : QString();
}

QString DashboardCardsModel::detectionFlag() const
{
    const std::optional<IpInfo> info = m_container.read(networkDetectionProvider).ipInfo;
    return info ? countryFlagEmoji(info->countryCode) : QString();
}

// The optional carries three states: unset, set but empty, and an address. localIp() gives an
// empty text for the first two, so QML needs this state to tell them apart.
QString DashboardCardsModel::localIpState() const
{
    const std::optional<QString> ip = m_container.read(localIpProvider);
    if (!ip)
        return QStringLiteral("loading");
    return ip->isEmpty() ? QStringLiteral("none") : QStringLiteral("ip");
}

QString DashboardCardsModel::localIp() const
{
    return m_container.read(localIpProvider).value_or(QString());
}

// The choice is compared with the shown mode, not the stored one: while direct is stored, choosing
// rule returns here and the write is left to frameDrawn().
void DashboardCardsModel::chooseMode(const QString &name)
{
    const std::optional<Mode> mode = byName<Mode>(name);
    if (!mode || !offeredModes().contains(*mode) || *mode == m_shownMode)
        return;
    appControllerActions().changeMode(*mode);
}

void DashboardCardsModel::frameDrawn()
{
    if (!m_correctionPending)
        return;
    // Dropped before the change is requested, so another frame, or a call that comes back in
    // during changeMode(), does not request it twice. remode() raises it again if direct is stored
    // once more.
    m_correctionPending = false;
    emit modeChanged();
    appControllerActions().changeMode(Mode::rule);
}

// Emits nothing itself: the cards are told by the constructor's listeners when the written setting
// changes.
void DashboardCardsModel::setSwitch(const QString &name, bool value)
{
    if (const std::optional<SettingsSwitch> which = switchByName(name))
        writeSettingsSwitch(m_container, *which, value);
}

void DashboardCardsModel::setTunStack(const QString &name)
{
    const std::optional<TunStack> stack = byName<TunStack>(name);
    if (!stack)
        return;
    // The edit is made on a copy of the current config, so every field other than tun.stack keeps
    // its value.
    updateNotifierValue(m_container, patchClashConfigProvider, [stack](const ClashConfig &old) {
        ClashConfig next = old;
        next.tun.stack = *stack;
        return std::optional<ClashConfig>(std::move(next));
    });
}

QString DashboardCardsModel::accentColour(const QString &name, const QString &primaryContainer,
                                          const QString &secondaryContainer, bool dark) const
{
    // A colour that cannot be parsed counts as opaque black, so the caller still gets a valid
    // colour.
    const quint32 colour =
        modeAccentColour(globalState().scaleRecord().get(), name, parseHexColour(primaryContainer).value_or(0xFF000000u),
                         parseHexColour(secondaryContainer).value_or(0xFF000000u), dark);
    // Padding to eight digits keeps the alpha in its place: 0x0A112233 must read "#0A112233", as
    // "#A112233" would not be a valid colour.
    return QStringLiteral("#%1").arg(colour, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace bw
